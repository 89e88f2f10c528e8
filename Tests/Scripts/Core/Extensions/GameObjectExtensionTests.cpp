/*
 * Checks the helpers for game objects, components and object references against an engine fixture,
 * where Step() advances frames and so brings deferred destruction to pass. Recorder makes the
 * order of lifecycle calls visible by writing to a shared log, while Base and Derived form a small
 * hierarchy for lookups by base type. The cases cover delayed destruction, configuring a component
 * before its creation step, finding or adding components, and telling a destroyed object from a
 * live one.
 */
#include "Scripts/Core/Extensions/GameObjectExtension.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Scene/GameObject.h"
#include "Engine/Reflection/TypeBuilder.h"
#include "Engine/Reflection/TypeRegistry.h"
#include "Scripts/Core/Extensions/ComponentExtensions.h"
#include "Scripts/Core/Extensions/ObjectExtensions.h"
#include "Tests/Support/EngineFixture.h"

namespace ExtensionTestTypes {

// Records its lifecycle steps and the value set before creation.
class Recorder : public Engine::Behaviour {
 public:
  // Shared by all Recorder instances; null turns logging off. It points at a test's local vector,
  // so the test must reset it before that vector goes away.
  static inline std::vector<std::string>* log = nullptr;
  int configured = 0;
  // Stays -1 until OnCreate runs, so it also tells whether creation took place.
  int configuredAtCreate = -1;
 protected:
  void OnCreate() override {
    configuredAtCreate = configured;
    if (log) log->push_back("create");
  }
  void OnEnable() override {
    if (log) log->push_back("enable");
  }
  void OnDisable() override {
    if (log) log->push_back("disable");
  }
};

class Base : public Engine::Behaviour {};
class Derived : public Base {};

}  // namespace ExtensionTestTypes

ENGINE_TYPE(ExtensionTestTypes::Base, type.Base<Engine::Behaviour>();)
ENGINE_TYPE(ExtensionTestTypes::Derived, type.Base<ExtensionTestTypes::Base>();)

namespace {

using namespace ExtensionTestTypes;
using Engine::GameObject;
using Engine::Ref;
using Game::Core::ComponentExtensions;
using Game::Core::GameObjectExtension;
using Game::Core::ObjectExtensions;
using GameObjectExtensions = TestSupport::EngineFixture;

TEST_F(GameObjectExtensions, DestroyIsDeferredToTheFrameEndOrTheDelay) {
  auto now = GameObject::Create("now");
  auto later = GameObject::Create("later");
  GameObjectExtension::Destroy(now);
  GameObjectExtension::Destroy(later, 1.0f);
  EXPECT_TRUE(now);  // still usable in this frame
  Step(1, 0.5f);
  EXPECT_FALSE(now);
  EXPECT_TRUE(later);
  // The first step ends at 0.5 s, short of the 1 s delay; these two more take the time past it.
  Step(2, 0.5f);
  EXPECT_FALSE(later);
  EXPECT_THROW(GameObjectExtension::Destroy(nullptr), Engine::MissingObjectError);
}

TEST_F(GameObjectExtensions, AddComponentWithInitRunsTheSetUpBeforeTheCreationStep) {
  std::vector<std::string> log;
  Recorder::log = &log;
  auto go = GameObject::Create("active");
  go->AddComponent<Recorder>();  // an existing component sees the disable and re-enable
  log.clear();

  // The order expected below: deactivating the object disables the existing component, init runs
  // on the new one, and reactivating enables the old component before the new one is created and
  // enabled.
  Ref<Recorder> added = GameObjectExtension::AddComponentWithInit<Recorder>(
      go,
      [&](const Ref<Recorder>& r) {
        log.push_back("init");
        r->configured = 42;
      },
      [&](const Ref<Recorder>&) { log.push_back("completed"); });
  // Stops logging while the vector still exists; a later OnDisable would otherwise write through a
  // dangling pointer.
  Recorder::log = nullptr;

  EXPECT_EQ(added->configuredAtCreate, 42);
  EXPECT_TRUE(go->IsActiveSelf());
  EXPECT_EQ(log, (std::vector<std::string>{"disable", "init", "enable", "create", "enable", "completed"}));
}

TEST_F(GameObjectExtensions, AddComponentWithInitOnAnInactiveObjectLeavesItInactive) {
  auto go = GameObject::Create("inactive");
  go->SetActive(false);
  // Starts true so that the false checked below proves the completion callback ran.
  bool createdAtCompletion = true;
  Ref<Recorder> added = GameObjectExtension::AddComponentWithInit<Recorder>(
      go, [](const Ref<Recorder>& r) { r->configured = 1; },
      [&](const Ref<Recorder>& r) { createdAtCompletion = r->IsCreated(); });
  EXPECT_FALSE(go->IsActiveSelf());
  EXPECT_FALSE(createdAtCompletion);
  go->SetActive(true);
  EXPECT_EQ(added->configuredAtCreate, 1);
}

TEST_F(GameObjectExtensions, GetOrAddComponentFindsDerivedTypesAndCountsQueuedOnesAsPresent) {
  auto go = GameObject::Create("go");
  auto derived = go->AddComponent<Derived>();
  EXPECT_EQ(GameObjectExtension::GetOrAddComponent<Base>(go), derived);
  EXPECT_EQ(GameObjectExtension::GetOrAddComponent(go, *Engine::TypeOf<Base>()), derived);

  Engine::Destroy(derived);  // queued: still present and alive until the frame ends
  EXPECT_EQ(GameObjectExtension::GetOrAddComponent<Base>(go), derived);
  EXPECT_TRUE(GameObjectExtension::HasComponent<Base>(go));
  Step();
  EXPECT_FALSE(GameObjectExtension::HasComponent<Base>(go));

  auto added = GameObjectExtension::GetOrAddComponent(go, *Engine::TypeOf<Derived>());
  EXPECT_TRUE(added.As<Derived>());
  EXPECT_EQ(GameObjectExtension::GetOrAddComponent<Derived>(go), added);
  // A single component shows that the last lookup returned the existing one and added none.
  EXPECT_EQ(go->GetComponents<Base>().size(), 1u);
}

TEST_F(GameObjectExtensions, ComponentShortcutsWorkOnTheComponentsObject) {
  auto go = GameObject::Create("go");
  Ref<Engine::Transform> t = go->GetTransform();
  EXPECT_FALSE(ComponentExtensions::HasComponent<Base>(t));
  auto first = ComponentExtensions::GetOrAddComponent<Base>(t);
  EXPECT_EQ(ComponentExtensions::GetOrAddComponent<Base>(t), first);
  EXPECT_TRUE(ComponentExtensions::HasComponent<Base>(t));
  // AddComponent does not settle for an existing component, so a second Base appears beside the
  // first.
  auto second = ComponentExtensions::AddComponent<Base>(first);
  EXPECT_NE(second, first);
  EXPECT_EQ(go->GetComponents<Base>().size(), 2u);
}

TEST_F(GameObjectExtensions, IsNullIsTheDestroyedObjectTest) {
  auto go = GameObject::Create("go");
  Ref<GameObject> held = go;
  EXPECT_FALSE(ObjectExtensions::IsNull(held));
  Engine::DestroyImmediate(go);
  // The reference is still set although its object is destroyed: IsPresent() reports the former,
  // IsNull() the latter. An empty reference counts as null too.
  EXPECT_TRUE(held.IsPresent());
  EXPECT_TRUE(ObjectExtensions::IsNull(held));
  EXPECT_TRUE(ObjectExtensions::IsNull(Ref<GameObject>()));
}

}  // namespace
