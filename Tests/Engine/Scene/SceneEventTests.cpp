// Scene events: every change a listener can make while the event is raised.
#include "Engine/Scene/SceneEvent.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Engine/Reflection/TypeBuilder.h"
#include "Engine/Scene/GameObject.h"
#include "Tests/Support/EngineFixture.h"

namespace SceneEventTest {

// The object that owns the event, as a button owns its click.
class Owner : public Engine::Behaviour {
 public:
  Engine::SceneEvent onHit;
};

// A stored listener: "Act" runs `action` once, "Note" records its name.
class Target : public Engine::Behaviour {
 public:
  std::function<void()> action;
  std::vector<std::string>* calls = nullptr;
  void Act() {
    calls->push_back(GetName());
    if (!action) return;
    auto run = std::move(action);
    action = nullptr;
    run();
  }
  void Note() { calls->push_back(GetName()); }
};

}  // namespace SceneEventTest

ENGINE_TYPE(SceneEventTest::Owner, type.Base<Engine::Behaviour>();)
ENGINE_TYPE(SceneEventTest::Target, type.Base<Engine::Behaviour>().Method("Act", &Self::Act).Method("Note", &Self::Note);)

namespace {

using SceneEventTest::Owner;
using SceneEventTest::Target;
using Calls = std::vector<std::string>;

class SceneEvents : public TestSupport::EngineFixture {};

// Stored listeners `actor` (runs the change) and `later`, then the run-time
// handler `runtime`; raised outside a frame, as a widget's input does.
TEST_F(SceneEvents, ListenersMayChangeAnythingDuringARaiseAndTheRaiseGoesOn) {
  struct World {
    Engine::Ref<Owner> owner;
    Engine::Ref<Target> actor, later;
    Calls* calls;
  };
  struct Case {
    const char* name;
    std::function<void(World&)> change;
    Calls expected;      // calls of the raise that changes
    Calls expectedNext;  // calls of the next raise, when the owner lives
    bool throws = false;
  };
  const Case cases[] = {
      // Its memory stays until the raise returns: the run-time handlers still run.
      {"destroy the owner", [](World& w) { Engine::DestroyImmediate(w.owner->GetGameObject()); },
       {"actor", "later", "runtime"}, {}},
      {"destroy a later listener", [](World& w) { Engine::DestroyImmediate(w.later->GetGameObject()); },
       {"actor", "runtime"}, {"actor", "runtime"}},
      {"clear the stored listeners", [](World& w) { w.owner->onHit.StoredListeners().clear(); },
       {"actor", "later", "runtime"}, {"runtime"}},
      {"remove every run-time handler", [](World& w) { w.owner->onHit.RemoveAllListeners(); },
       {"actor", "later"}, {"actor", "later"}},
      // The run-time handlers are raised after the stored listeners: it runs in this raise.
      {"add a run-time handler",
       [](World& w) { w.owner->onHit.AddListener([calls = w.calls] { calls->push_back("added"); }); },
       {"actor", "later", "runtime", "added"}, {"actor", "later", "runtime", "added"}},
      {"raise again", [](World& w) { w.owner->onHit.Invoke(); },
       {"actor", "actor", "later", "runtime", "later", "runtime"}, {"actor", "later", "runtime"}},
      {"throw", [](World&) { throw std::runtime_error("listener failed"); }, {"actor"},
       {"actor", "later", "runtime"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Calls calls;
    World w{Engine::GameObject::Create("owner")->AddComponent<Owner>(),
            Engine::GameObject::Create("actor")->AddComponent<Target>(),
            Engine::GameObject::Create("later")->AddComponent<Target>(), &calls};
    w.actor->calls = w.later->calls = &calls;
    w.actor->action = [&w, &c] { c.change(w); };
    w.owner->onHit.StoredListeners() = {{w.actor, "Act"}, {w.later, "Note"}};
    w.owner->onHit.AddListener([&calls] { calls.push_back("runtime"); });
    bool threw = false;
    try {
      w.owner->onHit.Invoke();
    } catch (const std::runtime_error&) {
      threw = true;
    }
    EXPECT_EQ(threw, c.throws);
    EXPECT_EQ(calls, c.expected);
    calls.clear();
    if (w.owner) w.owner->onHit.Invoke();
    EXPECT_EQ(calls, c.expectedNext);
    for (const Engine::Ref<Engine::Behaviour>& b : {Engine::Ref<Engine::Behaviour>(w.owner), Engine::Ref<Engine::Behaviour>(w.actor), Engine::Ref<Engine::Behaviour>(w.later)})
      if (b) Engine::DestroyImmediate(b->GetGameObject());
  }
}

}  // namespace
