// The bus against the engine: the sweep's place in the frame loop, its
// per-frame run, and the active-only handlers.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "Engine/Scene/Behaviour.h"
#include "Engine/Core/Errors.h"
#include "Engine/Loop/FrameLoop.h"
#include "Engine/Scene/GameObject.h"
#include "Scripts/Core/Events/EventManager.h"
#include "Tests/Scripts/Core/Events/EventTestSupport.h"
#include "Tests/Support/EngineFixture.h"

namespace Game::Core::Events {
namespace {

using Engine::FrameSystem;
using Engine::FrameSystemId;
using Engine::Object;
using Engine::Ref;
using Tests::Ping;
using Tests::Token;
namespace Steps = Engine::FrameSteps;

// Adds no behaviour of its own. The tests need a component that can be disabled, or destroyed
// along with its object.
class Listener : public Engine::Behaviour {};

// Destroys `victim` from its LateUpdate.
class LateDestroyer : public Engine::Behaviour {
 public:
  Ref<Object> victim;

 protected:
  void LateUpdate() override {
    // Immediate destruction matters here: the victim must already be gone when the sweep runs
    // later in the same frame.
    if (victim) Engine::DestroyImmediate(victim);
  }
};

// Takes the direct children only, in order, so comparing two results shows additions, removals and
// moves within one group.
std::vector<std::string> Names(const FrameSystem& s) {
  std::vector<std::string> names;
  for (const FrameSystem& c : s.children) names.push_back(c.id.name);
  return names;
}

class EventEngineTest : public TestSupport::EngineFixture {};

// The loop is captured before and after the bus is first used, then compared group by group. The
// expected list for LateUpdate is the old list with one name inserted, and the other groups must
// be unchanged.
TEST_F(EventEngineTest, SweepIsInstalledRightAfterTheLateUpdateStepAndNothingElseMoves) {
  const FrameSystem before = Engine::FrameLoop::Current();
  EventManager::Raise(Ping{});  // first use sets the bus up
  const FrameSystem after = Engine::FrameLoop::Current();

  EXPECT_EQ(Names(after), Names(before));
  for (size_t i = 0; i < after.children.size(); ++i) {
    const FrameSystem& group = after.children[i];
    std::vector<std::string> expected = Names(before.children[i]);
    if (group.id == FrameSystemId::Of<Steps::LateUpdate>()) {
      auto at = std::find(expected.begin(), expected.end(), "RunBehaviourLateUpdate");
      ASSERT_NE(at, expected.end());
      // The sweep belongs directly behind the step that runs LateUpdate, so listeners destroyed
      // there lose their slots in the same frame.
      expected.insert(at + 1, "Game.Core.Events.EventManager+EventCleanupSystem");
    }
    EXPECT_EQ(Names(group), expected) << group.id.name;
  }
}

TEST_F(EventEngineTest, SweepRunsEveryFrameAfterTheBehavioursLateUpdate) {
  auto victim = Engine::MakeObject<Token>();
  EventManager::Listen<Object, Ping>(victim, [](const Ping&) {});
  auto destroyer = Engine::GameObject::Create("destroyer")->AddComponent<LateDestroyer>();
  destroyer->victim = victim;
  Step();  // starts the behaviour: its first LateUpdate runs in this frame
  // Destroyed in LateUpdate, swept by the same frame's sweep, no Raise needed.
  EXPECT_FALSE(victim);
  EXPECT_FALSE(EventManager::Test_IsLeaking());
  EXPECT_EQ(EventManagerTestPeer::SlotCount<Ping>(), 0u);
}

TEST_F(EventEngineTest, DeferredDestroyIsSweptByTheNextFrame) {
  auto go = Engine::GameObject::Create("listener");
  auto listener = go->AddComponent<Listener>();
  EventManager::Listen<Object, Ping>(listener, [](const Ping&) {});
  Engine::Destroy(go);
  Step();  // destroyed at the end of this frame, after the sweep
  EXPECT_FALSE(listener);
  // The object died after this frame's sweep had run, so its slot is still registered until the
  // sweep of the next frame.
  EXPECT_TRUE(EventManager::Test_IsLeaking());
  Step();
  EXPECT_FALSE(EventManager::Test_IsLeaking());
}

TEST_F(EventEngineTest, ExcludeInactivePassesOverInactiveListenersAndKeepsThem) {
  // Each case supplies its own way to make a listener and to switch it off, so one test body
  // covers components, scene objects and objects that have no active state.
  struct Case {
    const char* name;
    std::function<Ref<Object>(Ref<Engine::GameObject> go)> listener;  // made on an active object
    std::function<void(Ref<Engine::GameObject> go, bool active)> setActive;
    // False for a plain engine object: it cannot be inactive, so excludeInactive has no effect on
    // it.
    bool passedOver;  // when "inactive"
  };
  const Case cases[] = {
      {"behaviour disabled", [](auto go) { return Ref<Object>(go->template AddComponent<Listener>()); },
       [](auto go, bool on) { go->template GetComponent<Listener>()->SetEnabled(on); }, true},
      {"behaviour on an inactive parent", [](auto go) { return Ref<Object>(go->template AddComponent<Listener>()); },
       [](auto go, bool on) { go->GetTransform()->GetParent()->GetGameObject()->SetActive(on); }, true},
      {"scene object inactive", [](auto go) { return Ref<Object>(go); }, [](auto go, bool on) { go->SetActive(on); }, true},
      {"plain engine object", [](auto) { return Ref<Object>(Engine::MakeObject<Token>()); }, [](auto, bool) {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EventManager::Clear();
    auto parent = Engine::GameObject::Create("parent");
    auto go = Engine::GameObject::Create("child");
    // The parent is needed by the case that deactivates it while the child itself stays switched
    // on.
    go->GetTransform()->SetParent(parent->GetTransform());
    Ref<Object> listener = c.listener(go);
    int calls = 0;
    EventManager::Listen<Object, Ping>(listener, [&](const Ping&) { ++calls; }, /*once=*/true, /*excludeInactive=*/true);

    c.setActive(go, false);
    // Raise reports whether a handler ran. With the only listener passed over it returns false,
    // and the once slot is kept because it has not been used.
    EXPECT_EQ(EventManager::Raise(Ping{}), !c.passedOver);
    EXPECT_EQ(calls, c.passedOver ? 0 : 1);
    EXPECT_EQ(EventManagerTestPeer::SlotCount<Ping>(), c.passedOver ? 1u : 0u);

    // Active again: the once slot that was passed over runs once now.
    c.setActive(go, true);
    // A slot that was passed over runs in the first of these raises and is then removed, so the
    // second finds nothing. The plain object already used its slot above. Either way the total is
    // 1.
    EventManager::Raise(Ping{});
    EventManager::Raise(Ping{});
    EXPECT_EQ(calls, 1);
    Engine::DestroyImmediate(parent);
  }
}

// Each set-up failure needs a fresh process: a failed set-up is final.
struct SetUpFailure {
  const char* name;
  // Changes a copy of the default loop so that a piece the bus looks for is missing from its
  // place.
  std::function<void(FrameSystem& root)> edit;
  const char* message;
};

// GoogleTest finds this overload by argument lookup and prints the short case name in place of the
// raw bytes of the struct.
void PrintTo(const SetUpFailure& failure, std::ostream* os) { *os << failure.name; }

class EventSetUpFailureTest : public TestSupport::EngineFixture, public ::testing::WithParamInterface<SetUpFailure> {};

TEST_P(EventSetUpFailureTest, FailsWithTheMissingSystemAndStaysUnusable) {
  // The edited loop has to be in place before the first use of the bus, because that use performs
  // the set-up and fixes its result for the process.
  FrameSystem root = Engine::FrameLoop::Default();
  GetParam().edit(root);
  Engine::FrameLoop::Set(root);
  // The later use must fail with the same message as the first, so the bus has to remember the
  // failure instead of continuing half set up.
  for (int use = 0; use < 2; ++use) {
    SCOPED_TRACE(use == 0 ? "first use" : "later use");
    try {
      EventManager::Raise(Ping{});
      ADD_FAILURE() << "expected InvalidOperationError";
    } catch (const Engine::InvalidOperationError& e) {
      EXPECT_STREQ(e.what(), GetParam().message);
    }
  }
  // The frame loop was left as it was.
  EXPECT_EQ(Names(Engine::FrameLoop::Current()), Names(root));
  // Once the step exists, the bus still refuses: the failure is final.
  Engine::FrameLoop::Set(Engine::FrameLoop::Default());
  // A call other than Raise is tried here, which shows that the refusal covers more than the call
  // that first failed.
  EXPECT_THROW(EventManager::Clear(), Engine::InvalidOperationError);
}

// Returns an edit that removes the named child from the given group, or from the root itself when
// the group is null. The pointers are captured as they are, which works because the callers pass
// string literals.
auto RemoveChild(const char* group, const char* child) {
  return [=](FrameSystem& root) {
    FrameSystem* g = group ? Engine::FrameLoop::Find(root, FrameSystemId{group}) : &root;
    std::erase_if(g->children, [&](const FrameSystem& s) { return s.id.name == child; });
  };
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EventSetUpFailureTest,
    ::testing::Values(SetUpFailure{"NoLateUpdateGroup", RemoveChild(nullptr, "LateUpdate"),
                                   "SubSystem LateUpdate is not found in FrameLoop"},
                      SetUpFailure{"NoLateUpdateStep", RemoveChild("LateUpdate", "RunBehaviourLateUpdate"),
                                   "SubSystem RunBehaviourLateUpdate is not found in LateUpdate"},
                      SetUpFailure{"StepOnlyInAnotherGroup",
                                   [](FrameSystem& root) {
                                     // Moves the step from LateUpdate to Update. The name still
                                     // exists in the loop, so this fails only if the search stays
                                     // within the LateUpdate group.
                                     RemoveChild("LateUpdate", "RunBehaviourLateUpdate")(root);
                                     Engine::FrameLoop::Find(root, FrameSystemId{"Update"})
                                         ->children.push_back(FrameSystem{FrameSystemId{"RunBehaviourLateUpdate"}, {}, {}});
                                   },
                                   "SubSystem RunBehaviourLateUpdate is not found in LateUpdate"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace Game::Core::Events
