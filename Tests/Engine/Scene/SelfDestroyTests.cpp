#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Engine/Core/Event.h"
#include "Engine/Scene/GameObject.h"
#include "Tests/Support/EngineFixture.h"

using namespace Engine;

namespace {

enum class Caller { Update, LateUpdate, Routine, OnEnable, OnDisable, EventHandler };

Event<> g_Bus;
// What the behaviour saw of itself right after its destroy call.
int g_Runs = 0;
bool g_SawDestroyed = false;

// Destroys its own scene object at once from the hook named by `caller`, then
// goes on using its own members, as game code does.
class SelfDestroyer : public Behaviour {
 public:
  Caller caller = Caller::Update;
  bool armed = false;

 protected:
  void OnEnable() override {
    if (caller == Caller::OnEnable && armed) DestroyAndGoOn();
  }
  void OnStart() override {
    if (caller == Caller::Routine) StartCoroutine(Body());
    if (caller == Caller::EventHandler) m_Handle = g_Bus.Add([this] { DestroyAndGoOn(); });
  }
  void Update() override {
    if (caller == Caller::Update) DestroyAndGoOn();
  }
  void LateUpdate() override {
    if (caller == Caller::LateUpdate) DestroyAndGoOn();
  }
  void OnDisable() override {
    if (caller == Caller::OnDisable && armed) DestroyAndGoOn();
    if (m_Handle.IsValid()) g_Bus.Remove(m_Handle);
  }

 private:
  Routine Body() {
    co_await NextFrame();
    DestroyAndGoOn();
    m_Trail.push_back("after the destroy");
  }
  void DestroyAndGoOn() {
    armed = false;
    DestroyImmediate(GetGameObject());
    // The memory is still this object's: it reads as destroyed at once.
    m_Trail.assign(64, "still here");
    ++g_Runs;
    g_SawDestroyed = IsDestroyed() && !IsAlive(GetGameObject()) && m_Trail.size() == 64;
  }
  std::vector<std::string> m_Trail;
  EventHandle m_Handle;
};

class SelfDestroy : public TestSupport::EngineFixture {};

TEST_F(SelfDestroy, AnObjectDestroyingItselfKeepsItsMemoryUntilTheFramesDestroyPassAndReadsDestroyedAtOnce) {
  struct Case {
    const char* name;
    Caller caller;
  };
  const Case cases[] = {
      {"Update", Caller::Update},       {"LateUpdate", Caller::LateUpdate}, {"routine", Caller::Routine},
      {"OnEnable", Caller::OnEnable},   {"OnDisable", Caller::OnDisable},   {"event handler", Caller::EventHandler},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_Runs = 0;
    g_SawDestroyed = false;
    std::weak_ptr<Object> memory;
    {
      auto go = GameObject::Create(c.name);
      if (c.caller == Caller::OnEnable) go->SetActive(false);
      auto b = go->AddComponent<SelfDestroyer>();
      b->caller = c.caller;
      b->armed = true;
      memory = b.Shared();
    }
    // Only the engine holds the behaviour now.
    Step();  // started: Update, LateUpdate and the routine's first wait
    switch (c.caller) {
      case Caller::Routine: Step(); break;
      case Caller::OnEnable: {
        auto found = std::dynamic_pointer_cast<Behaviour>(memory.lock());
        ASSERT_TRUE(found);
        auto owner = found->GetGameObject();
        found.reset();
        owner->SetActive(true);
        break;
      }
      case Caller::OnDisable: {
        auto owner = std::dynamic_pointer_cast<Behaviour>(memory.lock())->GetGameObject();
        owner->SetActive(false);
        break;
      }
      case Caller::EventHandler: g_Bus.Invoke(); break;
      default: break;
    }
    EXPECT_EQ(g_Runs, 1);
    EXPECT_TRUE(g_SawDestroyed);
    Step();  // the destroy pass of a frame lets the memory go
    EXPECT_TRUE(memory.expired());
  }
}

}  // namespace
