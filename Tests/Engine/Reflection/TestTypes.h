// Registered types shared by the data-layer tests (registered in TestTypes.cpp).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Engine/Scene/Behaviour.h"
#include "Engine/Math/Color.h"
#include "Engine/Assets/DataAsset.h"
#include "Engine/Scene/GameObject.h"
#include "Engine/Math/Quaternion.h"
#include "Engine/Assets/TextAsset.h"
#include "Engine/Reflection/TypeBuilder.h"
#include "Engine/Math/Vector2.h"
#include "Engine/Math/Vector3.h"

namespace DataTests {

// The numbers end up in written JSON, so changing one changes stored text: Offline is written as
// 1.
enum class Mode : int32_t { Editor = 0, Offline = 1, Host = 2 };

// Stays an aggregate: tests build it by position, as in Entry{"dev", true, Mode::Offline, 4}, so
// the member order matters.
struct Entry {
  std::string Name;
  bool Enabled = false;
  // The member has the same name as its enum, so the type is written with its namespace to keep
  // the two apart.
  DataTests::Mode Mode = DataTests::Mode::Host;
  int Count = 0;
};

// The defaults are mostly non-zero, so a test can tell a member that was left alone from one that
// was cleared.
struct Record {
  int a = 1;
  std::string text = "default";
  float f = 0.5f;
  bool flag = true;
  Mode mode = Mode::Offline;
  // An unset value is written as null, which differs from an empty text.
  std::optional<std::string> maybe;
  std::vector<int> numbers;
  std::vector<Entry> entries;
  Engine::Vector3 position{1, 2, 3};
  int hidden = 7;  // registered private: the JSON utility leaves it out
};

// One field of every kind a document stores.
class Everything : public Engine::Behaviour {
 public:
  int32_t i32 = 0;
  int64_t i64 = 0;
  uint8_t u8 = 0;
  float f = 0;
  double d = 0;
  bool b = false;
  std::string s;
  // Starts out set, unlike the empty optional in Record.
  std::optional<std::string> opt = "x";
  Mode mode = Mode::Editor;
  Engine::Vector2 v2;
  Engine::Vector3 v3;
  Engine::Quaternion q;
  Engine::Color c;
  std::vector<float> list;
  std::vector<Entry> records;
  std::shared_ptr<Entry> shared;
  Engine::Ref<Engine::GameObject> object;
  Engine::Ref<Engine::Transform> transform;
  Engine::Ref<Everything> component;
  std::vector<Engine::Ref<Engine::Transform>> transforms;
  Engine::Ref<Engine::TextAsset> text;
  int notSerialized = 0;
};

class Settings : public Engine::DataAsset {
 public:
  std::string version = "1.0.0";
  std::vector<Entry> entries;
  Engine::Ref<Engine::TextAsset> notes;
};

// Counts its hooks and takes calls by name.
class Counter : public Engine::Behaviour {
 public:
  // Shared by all instances, so the count outlives each component.
  static inline int s_Creates = 0;
  int value = 0;
  // Neither this nor lastText is registered; tests read them directly to see which calls arrived.
  int pokes = 0;
  std::string lastText;
  void Poke() { ++pokes; }
  void Say(const std::string& text) { lastText = text; }

 protected:
  void OnCreate() override { ++s_Creates; }
};

struct Interface {
  virtual ~Interface() = default;
  virtual void Run() = 0;
};

// The registration names only the interface; the Behaviour base is found without being listed.
class Implementation : public Engine::Behaviour, public Interface {
 public:
  void Run() override {}
};

// Gives a nested name to check: Inner is registered as DataTests.Outer+Inner.
struct Outer {
  struct Inner {
    int x = 0;
  };
};

// Registered as a definition with one parameter, not for a particular T.
template <class T>
struct Box {
  T value{};
};

}  // namespace DataTests
