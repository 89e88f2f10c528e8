// Changes made while the engine walks or destroys: each case is skipped,
// deferred or refused by a written rule.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Engine/App/Application.h"
#include "Engine/Core/Time.h"
#include "Engine/Scene/GameObject.h"
#include "Tests/Support/EngineFixture.h"

using namespace Engine;

namespace {

// Runs `onDestroy` from its destroy step, `onDisable` from OnDisable and
// `onUpdate` from Update.
class Hooks : public Behaviour {
 public:
  // Each may stay empty, in which case the hook does nothing.
  std::function<void(Hooks&)> onDestroy, onDisable, onUpdate;
  int updates = 0;

 protected:
  void Update() override {
    // Counted before the callback runs, so a callback sees 1 during the first update.
    ++updates;
    if (onUpdate) onUpdate(*this);
  }
  void OnDisable() override {
    if (onDisable) onDisable(*this);
  }
  void OnDestroy() override {
    if (onDestroy) onDestroy(*this);
  }
};

class Reentrancy : public TestSupport::EngineFixture {};

TEST_F(Reentrancy, ParentingOntoOrAddingToAnObjectBeingDestroyedIsRefused) {
  struct Case {
    const char* name;
    bool fromChild;   // the hook sits on a child of the object being destroyed
    bool onDisable;   // OnDisable rather than OnDestroy
    bool addComponent;  // add a component rather than parent a new object
  };
  const Case cases[] = {
      {"parent from its own destroy step", false, false, false},
      {"parent from its own OnDisable", false, true, false},
      {"parent from a child's destroy step", true, false, false},
      {"component from its own destroy step", false, false, true},
      {"component from a child's OnDisable", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<GameObject> dying = GameObject::Create("dying");
    // By default the hook sits on the dying object itself; for a child case it moves to an object
    // parented beneath it, which is destroyed along with it.
    Ref<GameObject> holder = dying;
    if (c.fromChild) {
      holder = GameObject::Create("child");
      holder->GetTransform()->SetParent(dying->GetTransform());
    }
    // Fresh for each case, so a message left from an earlier one cannot satisfy the check.
    std::string refused;
    Ref<GameObject> orphan = GameObject::Create("orphan");
    // Catches the refusal inside the hook, so the message can be inspected and the exception does
    // not leave the hook.
    auto attempt = [&](Hooks&) {
      try {
        if (c.addComponent)
          dying->AddComponent<Hooks>();
        else
          orphan->GetTransform()->SetParent(dying->GetTransform());
      } catch (const InvalidOperationError& e) {
        refused = e.what();
      }
    };
    auto hooks = holder->AddComponent<Hooks>();
    (c.onDisable ? hooks->onDisable : hooks->onDestroy) = attempt;
    DestroyImmediate(dying);
    // Also fails when the attempt was accepted or the hook never ran, since the text is then
    // empty.
    EXPECT_NE(refused.find("being destroyed"), std::string::npos) << refused;
    // Nothing was left behind: the orphan is a live root, the object gone.
    EXPECT_TRUE(orphan);
    // The refused SetParent must leave the orphan as it was, not half attached.
    EXPECT_FALSE(orphan->GetTransform()->GetParent().IsPresent());
    EXPECT_EQ(dying.Get(), nullptr);  // its memory went with the destroy step
    // Removes the survivor, so the next case does not begin with it in the scene.
    DestroyImmediate(orphan);
  }
}

TEST_F(Reentrancy, RunFrameInsideAFrameIsRefusedAndTheFrameGoesOn) {
  int routineSteps = 0;
  std::vector<std::string> refused;
  // Expects the call to throw and notes where it came from; an accepted frame would leave a gap in
  // the list.
  auto tryFrame = [&](const char* from) {
    try {
      Application::RunFrame(0.1f);
    } catch (const InvalidOperationError&) {
      refused.push_back(from);
    }
  };
  // The captures live in this lambda object and not in the routine, so the lambda has to exist for
  // as long as the routine can resume.
  auto body = [&]() -> Routine {
    for (;;) {
      ++routineSteps;
      tryFrame("routine");
      co_await NextFrame();
    }
  };
  auto hooks = GameObject::Create("runner")->AddComponent<Hooks>();
  hooks->onUpdate = [&](Hooks& self) {
    tryFrame("update");
    // Starts the routine once; without the condition, every update would add another one.
    if (self.updates == 1) self.StartCoroutine(body());
  };
  const int64_t frames = Time::FrameCount();
  Step(3);
  // The six refused calls must not advance the counter; only the three frames from Step count.
  EXPECT_EQ(Time::FrameCount(), frames + 3);
  EXPECT_EQ(hooks->updates, 3);
  EXPECT_EQ(routineSteps, 3);
  // Alternating entries show that each frame reached both Update and the routine after being
  // refused from inside.
  EXPECT_EQ(refused, (std::vector<std::string>{"update", "routine", "update", "routine", "update", "routine"}));
  EXPECT_FALSE(Application::IsInFrame());
}

TEST_F(Reentrancy, RoutinesStartedAndStoppedDuringTheWalkKeepTheWalkSound) {
  auto go = GameObject::Create("host");
  auto host = go->AddComponent<Hooks>();
  std::vector<int> resumed;
  std::vector<Coroutine> started;
  // Each routine started during the walk grows the list (moving its storage)
  // and stops the routine after it.
  auto waiter = [&](int id) -> Routine {
    // Waits first, so an id is recorded only when a later walk resumes the routine.
    co_await NextFrame();
    resumed.push_back(id);
  };
  auto spawner = [&]() -> Routine {
    co_await NextFrame();
    // A large number of starts from within a resumed routine, meant to change the list while the
    // engine is going through it.
    for (int i = 0; i < 200; ++i) started.push_back(host->StartCoroutine(waiter(100 + i)));
    // Stops the routine with id 100 before it has ever resumed.
    host->StopCoroutine(started.front());
    resumed.push_back(0);
  };
  host->StartCoroutine(spawner());
  Coroutine second = host->StartCoroutine(waiter(1));
  Step();
  // The routine with id 1 was already waiting and must still be reached after the list has grown.
  EXPECT_EQ(resumed, (std::vector<int>{0, 1}));  // the ones started during the walk wait
  resumed.clear();
  Step();
  // Ids 101 to 299 remain, each resumed once.
  EXPECT_EQ(resumed.size(), 199u);  // all but the stopped one
  EXPECT_TRUE(started.front().IsFinished());
}

TEST_F(Reentrancy, ABehaviourDestroyedDuringTheWalkIsSkippedFromThatMoment) {
  struct Case {
    const char* name;
    bool immediate;
    int expectedUpdates;  // of the victim in the frame it is destroyed
  };
  // Immediate destruction takes effect before the victim's turn, hence 0 updates; the queued form
  // lets it finish the frame, hence 1.
  const Case cases[] = {{"DestroyImmediate", true, 0}, {"Destroy (end of frame)", false, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Created before the victim, because the immediate case depends on the killer being updated
    // first.
    auto killer = GameObject::Create("killer")->AddComponent<Hooks>();
    auto victim = GameObject::Create("victim")->AddComponent<Hooks>();
    bool victimRoutineResumed = false;
    auto body = [&]() -> Routine {
      co_await NextFrame();
      victimRoutineResumed = true;
    };
    Step();  // both started, in this order
    // Started after the settling frame, so its wait ends in the very frame in which the victim is
    // destroyed.
    victim->StartCoroutine(body());
    int victimUpdates = 0;
    // Installed only now, so the update from the settling frame is not counted.
    victim->onUpdate = [&](Hooks&) { ++victimUpdates; };
    killer->onUpdate = [&](Hooks&) {
      if (c.immediate)
        DestroyImmediate(victim->GetGameObject());
      else
        Destroy(victim->GetGameObject());
      killer->onUpdate = nullptr;
    };
    Step();
    EXPECT_EQ(victimUpdates, c.expectedUpdates);
    // The routine follows the same rule as Update: it is dropped at once by DestroyImmediate and
    // still resumed under Destroy.
    EXPECT_EQ(victimRoutineResumed, !c.immediate);
    EXPECT_FALSE(victim);
    // Clears the scene for the next case; the victim is already gone.
    DestroyImmediate(killer->GetGameObject());
  }
}

TEST_F(Reentrancy, TeardownRunsForEveryDestroyedComponentCreatedOrNot) {
  struct Counting : Behaviour {
    // Points to counters owned by the test, so the counts can be read after the component is
    // destroyed. Both pointers must be set before destruction, as the hooks follow them unchecked.
    int* destroys = nullptr;
    int* teardowns = nullptr;
    void OnDestroy() override { ++*destroys; }
    void OnTeardown() override { ++*teardowns; }
  };
  struct Case {
    const char* name;
    bool active;
    int expectedDestroys;
  };
  // OnDestroy belongs only to components that were created, whereas OnTeardown runs for both.
  const Case cases[] = {{"created", true, 1}, {"never active", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int destroys = 0, teardowns = 0;
    auto parent = GameObject::Create("parent");
    // Switched before the child is attached, so in the inactive case the component is never
    // created.
    parent->SetActive(c.active);
    auto child = GameObject::Create("child");
    child->GetTransform()->SetParent(parent->GetTransform());
    auto counting = child->AddComponent<Counting>();
    counting->destroys = &destroys;
    counting->teardowns = &teardowns;
    EXPECT_EQ(counting->IsCreated(), c.active);
    // Destroys the parent, not the child, so the component is reached through the hierarchy.
    DestroyImmediate(parent);
    EXPECT_EQ(destroys, c.expectedDestroys);
    EXPECT_EQ(teardowns, 1);
  }
}

}  // namespace
