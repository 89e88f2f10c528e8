// The waits (ListenWait, ListenAsync) and the shortcuts on engine objects.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Engine/Scene/Behaviour.h"
#include "Engine/Core/Errors.h"
#include "Engine/Scene/GameObject.h"
#include "Engine/Core/Routine.h"
#include "Platform/Tasks/Task.h"
#include "Scripts/Core/Events/EventExtensions.h"
#include "Scripts/Core/Events/EventManager.h"
#include "Tests/Scripts/Core/Events/EventTestSupport.h"
#include "Tests/Support/EngineFixture.h"

namespace Game::Core::Events {
namespace {

using Engine::Object;
using Engine::Ref;
using Platform::Tasks::Task;
using Tests::Ping;
using Tests::Token;

// Adds nothing of its own; the routine test needs a component on a game object to call
// StartCoroutine on.
class Host : public Engine::Behaviour {};

class EventWaitsTest : public TestSupport::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    // Registrations live in the bus, not in the fixture, so one left by an earlier test would
    // change what Raise returns and what Test_IsLeaking reports here.
    EventManager::Clear();
  }
};

// One kind of wait, seen through what it has received.
class AnyWait {
 public:
  static AnyWait Make(bool task) {
    AnyWait w;
    // Just one of the two members is filled. First() tells the kinds apart by whether m_Wait is
    // null, so the task kind must leave it unset.
    if (task) w.m_Task = EventManager::ListenAsync<Ping>();
    else w.m_Wait = EventManager::ListenWait<Ping>();
    return w;
  }
  // The first message received, if any.
  std::optional<int> First() const {
    if (m_Wait) return m_Wait->First() ? std::optional<int>(m_Wait->First()->value) : std::nullopt;
    // The result is read only once the task is done; until then the answer is nullopt, as it is
    // for a ListenWait without messages.
    return m_Task.IsDone() ? std::optional<int>(m_Task.Result().value) : std::nullopt;
  }

 private:
  std::shared_ptr<EventManager::YieldListener<Ping>> m_Wait;
  Task<Ping> m_Task;
};

// Each case raises Ping{1}, then Ping{2}, and looks at the first message the wait got. In the
// nested case the handler answers Ping{1} by raising Ping{10} and starts the wait while handling
// that one. Ping{10} is not delivered to it, but the emission of Ping{1} is still running and gets
// to the new slot afterwards, so the first message is 1, neither 10 nor 2.
TEST_F(EventWaitsTest, WaitStartedInsideAnEmissionOfItsTypeStartsWithTheNextMessage) {
  enum class Where { Before, InsideHandler, InsideNestedEmission };
  struct Case {
    const char* name;
    Where where;
    int expectedFirst;
  };
  const Case cases[] = {
      {"before the raise", Where::Before, 1},
      {"inside a handler", Where::InsideHandler, 2},
      // The nested emission passes it over; the enclosing one then reaches it.
      {"inside a nested emission", Where::InsideNestedEmission, 1},
  };
  for (bool task : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(task ? "ListenAsync, " : "ListenWait, ") + c.name);
      // Drops the previous round's handler, which captured that round's locals by reference,
      // before anything is raised again.
      EventManager::Clear();
      auto listener = Engine::MakeObject<Token>();
      std::optional<AnyWait> wait;
      if (c.where == Where::Before) wait = AnyWait::Make(task);
      EventManager::Listen<Object, Ping>(listener, [&](const Ping& p) {
        // Keeps the first wait. Without this, Ping{2} in the nested case would take the else
        // branch below and replace the wait with a new one that has received nothing.
        if (wait) return;
        if (c.where == Where::InsideHandler && p.value == 1) wait = AnyWait::Make(task);
        if (c.where == Where::InsideNestedEmission) {
          if (p.value == 1) EventManager::Raise(Ping{10});
          else wait = AnyWait::Make(task);
        }
      });
      EventManager::Raise(Ping{1});
      EventManager::Raise(Ping{2});
      ASSERT_TRUE(wait.has_value());
      std::optional<int> first = wait->First();
      ASSERT_TRUE(first.has_value());
      EXPECT_EQ(*first, c.expectedFirst);
    }
  }
}

// Game code awaiting a task wait, resumed inside the emission that delivers
// its message; it then runs `change`.
Task<int> AwaitThenChange(std::function<void()> change) {
  Ping p = co_await EventManager::ListenAsync<Ping>();
  // Runs inside the Raise that completed the wait. `change` is a by-value parameter, so it lives
  // in the coroutine frame and outlasts the caller's temporary. An exception from it ends up in
  // this task and does not reach the raise.
  change();
  co_return p.value;
}

// Every change the code resumed by a task wait can make inside the emission
// that delivers the message: the wait's slot comes first, `later` after it.
TEST_F(EventWaitsTest, CodeResumedByATaskWaitMayChangeAnythingAndTheEmissionGoesOn) {
  struct World {
    Ref<Object> later;
    std::optional<Task<Ping>> again;
  };
  struct Case {
    const char* name;
    std::function<void(World&)> change;
    std::vector<std::string> expected;      // calls of `later` in the emission and in a raise of Ping{2}
    bool failed = false;                    // the awaiting code's task holds the error
  };
  // How the lists come about: "raise again" nests Ping{3} before `later` has had Ping{1}, hence 3,
  // 1, 2. After Clear(true) the running emission still delivers Ping{1} to `later`, but Ping{2}
  // finds no handler. Clear(false) and destroying the listener silence `later` at once, so even
  // Ping{1} is missing.
  const Case cases[] = {
      {"raise again", [](World&) { EventManager::Raise(Ping{3}); }, {"later:3", "later:1", "later:2"}},
      {"Clear(true)", [](World&) { EventManager::Clear(true); }, {"later:1"}},
      {"Clear(false)", [](World&) { EventManager::Clear(false); }, {}},
      {"wait again", [](World& w) { w.again = EventManager::ListenAsync<Ping>(); }, {"later:1", "later:2"}},
      {"destroy a later listener", [](World& w) { Engine::DestroyImmediate(w.later); }, {}},
      {"throw", [](World&) { throw std::runtime_error("awaiting code failed"); }, {"later:1", "later:2"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EventManager::Clear();
    std::vector<std::string> calls;
    World w{Engine::MakeObject<Token>(), std::nullopt};
    // The call runs the coroutine up to its co_await, which registers the wait. It must come
    // before the Listen below: otherwise `later` would get Ping{1} before `change` runs, and the
    // empty lists could not hold.
    Task<int> task = AwaitThenChange([&] { c.change(w); });
    EventManager::Listen<Object, Ping>(w.later, [&](const Ping& p) { calls.push_back("later:" + std::to_string(p.value)); });
    EventManager::Raise(Ping{1});
    ASSERT_TRUE(task.IsDone());
    if (c.failed) EXPECT_THROW(task.Result(), std::runtime_error);
    else EXPECT_EQ(task.Result(), 1);
    // Shows which registrations outlived the change.
    EventManager::Raise(Ping{2});
    EXPECT_EQ(calls, c.expected);
    if (w.again) {
      ASSERT_TRUE(w.again->IsDone());  // started with the next message, not the one being raised
      EXPECT_EQ(w.again->Result().value, 2);
    }
    // Neither the nested raise nor the exception may leave an emission counted as running. The
    // peer also gives 0 when the type has no entry.
    EXPECT_EQ(EventManagerTestPeer::InvocationCount<Ping>(), 0u);
  }
}

// Takes the shared pointer by value, so the suspended frame shares ownership of the wait. The two
// int pointers refer to the test's locals.
Engine::Routine AwaitWait(std::shared_ptr<EventManager::YieldListener<Ping>> wait, int* resumedAtFrame, int* frame) {
  co_await wait;
  *resumedAtFrame = *frame;
}

// Messages only collect when raised; the routine looks at them on a Step. Both pings arrive
// between the steps of frames 1 and 2, so it resumes once, in frame 2, with the two of them.
TEST_F(EventWaitsTest, RoutineResumesAtItsNextStepWithEveryMessageInOrder) {
  auto host = Engine::GameObject::Create("host")->AddComponent<Host>();
  auto wait = EventManager::ListenWait<Ping>();
  EXPECT_EQ(wait->First(), nullptr);
  // Before the first message there is no list at all, rather than an empty one.
  EXPECT_FALSE(wait->Messages().has_value());
  int frame = 0;
  int resumedAt = -1;
  host->StartCoroutine(AwaitWait(wait, &resumedAt, &frame));

  frame = 1;
  Step();
  EXPECT_EQ(resumedAt, -1);  // nothing arrived: keeps waiting

  // The wait's slot is the only one: it counts as a handler that ran.
  EXPECT_TRUE(EventManager::Raise(Ping{1}));
  EXPECT_TRUE(EventManager::Raise(Ping{2}));
  frame = 2;
  Step();
  EXPECT_EQ(resumedAt, 2);
  ASSERT_TRUE(wait->Messages().has_value());
  ASSERT_EQ(wait->Messages()->size(), 2u);
  EXPECT_EQ((*wait->Messages())[1].value, 2);
  EXPECT_EQ(wait->First()->value, 1);
  // The step that ended the wait unregistered it.
  EXPECT_FALSE(EventManager::Test_IsLeaking());
  EXPECT_FALSE(EventManager::Raise(Ping{3}));
}

// Dispose removes the registration but does not end the wait: KeepWaiting stays true, so a routine
// awaiting it would not resume.
TEST_F(EventWaitsTest, DisposedWaitKeepsWaitingAndHasNoRegistration) {
  auto wait = EventManager::ListenWait<Ping>();
  EXPECT_TRUE(EventManager::Test_IsLeaking());
  wait->Dispose();
  wait->Dispose();  // does nothing
  EXPECT_FALSE(EventManager::Test_IsLeaking());
  EXPECT_FALSE(EventManager::Raise(Ping{1}));
  EXPECT_TRUE(wait->KeepWaiting());
  EXPECT_TRUE(wait->KeepWaiting());
}

// Unlike a ListenWait, which is unregistered by a routine's step, the task wait completes and
// unregisters within the Raise itself.
TEST_F(EventWaitsTest, TaskWaitCompletesWithTheMessageAndLeavesNoRegistration) {
  Task<Ping> task = EventManager::ListenAsync<Ping>();
  EXPECT_FALSE(task.IsDone());
  EXPECT_TRUE(EventManager::Raise(Ping{5}));  // its handler counts as one that ran
  ASSERT_TRUE(task.IsDone());
  EXPECT_EQ(task.Result().value, 5);
  EXPECT_FALSE(EventManager::Test_IsLeaking());
  // SlotCount includes emptied slots, so 0 means the slot is really gone and not merely blanked.
  EXPECT_EQ(EventManagerTestPeer::SlotCount<Ping>(), 0u);
  EXPECT_FALSE(EventManager::Raise(Ping{6}));
}

// Placed as a local in a coroutine, it reports the end of the frame, whether the body ran to its
// end or the frame was destroyed while suspended.
struct FrameFreed {
  bool* freed;
  ~FrameFreed() { *freed = true; }
};

Task<int> AwaitShortcut(Ref<Object> o, bool* freed) {
  FrameFreed guard{freed};
  Ping p = co_await EventExtensions::ListenAsync<Ping>(o);
  co_return p.value;
}

TEST_F(EventWaitsTest, ClearedWaitsNeverCompleteAndTheirAwaitersAreFreed) {
  for (bool clearPersistent : {true, false}) {
    SCOPED_TRACE(clearPersistent ? "Clear()" : "Clear(false)");
    EventManager::Clear();
    auto wait = EventManager::ListenWait<Ping>();
    bool freed = false;
    Task<int> task = AwaitShortcut(Engine::MakeObject<Token>(), &freed);
    // The frame is suspended in its co_await here, so a later true can only come from the Clear.
    EXPECT_FALSE(freed);

    EventManager::Clear(clearPersistent);
    EXPECT_FALSE(EventManager::Raise(Ping{1}));
    EXPECT_FALSE(wait->Messages().has_value());
    EXPECT_TRUE(wait->KeepWaiting());
    EXPECT_FALSE(task.IsDone());
    // Nothing can complete the task any more: the waiting frames were freed.
    EXPECT_TRUE(freed);
  }
}

// The raise completes the bus's task, then the shortcut's, then AwaitShortcut's, all before it
// returns. Here `freed` is set because the body finished, not because a waiting frame was dropped.
TEST_F(EventWaitsTest, ShortcutTaskCompletesAfterTheBusTask) {
  bool freed = false;
  Task<int> task = AwaitShortcut(Engine::MakeObject<Token>(), &freed);
  EventManager::Raise(Ping{8});
  ASSERT_TRUE(task.IsDone());
  EXPECT_EQ(task.Result(), 8);
  EXPECT_TRUE(freed);
  EXPECT_FALSE(EventManager::Test_IsLeaking());
}

TEST_F(EventWaitsTest, ShortcutsOnADestroyedObject) {
  auto dead = Engine::MakeObject<Token>();
  Engine::DestroyImmediate(dead);
  int calls = 0;

  // Listen succeeds; its handler never runs.
  EventExtensions::Listen<Ping>(dead, [&](const Ping&) { ++calls; });
  // The object is ignored by Raise, ListenWait and ListenAsync.
  auto wait = EventExtensions::ListenWait<Ping>(dead);
  Task<Ping> task = EventExtensions::ListenAsync<Ping>(dead);
  // True although the dead object's handler does not run: the two waits count as handlers.
  EXPECT_TRUE(EventExtensions::Raise(dead, Ping{4}));
  EXPECT_EQ(calls, 0);
  ASSERT_NE(wait->First(), nullptr);
  EXPECT_EQ(wait->First()->value, 4);
  ASSERT_TRUE(task.IsDone());
  EXPECT_EQ(task.Result().value, 4);

  // Both ways of unregistering refuse a destroyed object, as if the listener were null.
  for (int which = 0; which < 2; ++which) {
    try {
      if (which == 0) EventExtensions::Unlisten<Ping>(dead);
      else EventExtensions::UnlistenAll(dead);
      ADD_FAILURE() << "expected ArgumentNullError";
    } catch (const Engine::ArgumentNullError& e) {
      EXPECT_EQ(e.ParamName(), "listener");
    }
  }
}

// `calls` ends at 1: the once handler runs for the first raise and is gone by the second, and the
// two later handlers are removed before anything is raised.
TEST_F(EventWaitsTest, ShortcutsUseTheObjectAsTheListener) {
  auto go = Engine::GameObject::Create("listener");
  int calls = 0;
  EventExtensions::Listen<Ping>(go, [&](const Ping&) { ++calls; }, /*once=*/true);
  EXPECT_TRUE(EventExtensions::Raise(go, Ping{}));
  EXPECT_FALSE(EventExtensions::Raise(go, Ping{}));
  EventExtensions::Listen<Ping>(go, [&](const Ping&) { ++calls; });
  EXPECT_TRUE(EventExtensions::Unlisten<Ping>(go));
  EventExtensions::Listen<Ping>(go, [&](const Ping&) { ++calls; });
  EXPECT_TRUE(EventExtensions::UnlistenAll(go));
  EXPECT_FALSE(EventManager::Raise(Ping{}));
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace Game::Core::Events
