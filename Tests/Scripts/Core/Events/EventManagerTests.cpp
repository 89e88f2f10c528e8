// The bus's registry and emission: order, changes during an emission,
// removal, clearing, errors and handler identity.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Engine/Core/Errors.h"
#include "Engine/Core/Object.h"
#include "Engine/Scene/Behaviour.h"
#include "Engine/Scene/GameObject.h"
#include "Scripts/Core/Events/EventManager.h"
#include "Tests/Scripts/Core/Events/EventOtherFile.h"
#include "Tests/Scripts/Core/Events/EventTestSupport.h"
#include "Tests/Support/EngineFixture.h"

namespace Game::Core::Events {
namespace {

using Engine::Object;
using Engine::Ref;
using Tests::Other;
using Tests::Ping;
using Tests::Pong;
using Tests::Token;

class EventManagerTest : public TestSupport::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    EventManager::Clear();
  }

  // Listens on `listener` and records "<name>:<value>" for every Ping.
  void Record(const Ref<Object>& listener, const std::string& name, bool once = false, bool persistent = false) {
    // The name is copied into the handler because the slot outlives this call. The fixture is
    // captured by pointer, so the entries land in the calls list of the running test.
    EventManager::Listen<Object, Ping>(
        listener, [this, name](const Ping& p) { calls.push_back(name + ":" + std::to_string(p.value)); }, once, false,
        persistent);
  }

  std::vector<std::string> calls;
};

using Calls = std::vector<std::string>;

// Shares its name with the message type of EventOtherFile.cpp's unnamed
// namespace: the two are two types to the bus.
struct LocalMessage {
  int value = 0;
};

TEST_F(EventManagerTest, TypesOfOneNameInUnnamedNamespacesOfTwoFilesAreTwoTypes) {
  Ref<Object> here = Engine::GameObject::Create("here");
  Ref<Object> there = Engine::GameObject::Create("there");
  EventManager::Listen<Object, LocalMessage>(
      here, [this](const LocalMessage& m) { calls.push_back("here:" + std::to_string(m.value)); });

  // The other file's type has no listener yet: its raise finds no entry.
  EXPECT_FALSE(Tests::OtherFile::RaiseLocalMessage(1));
  EXPECT_TRUE(calls.empty());

  Tests::OtherFile::ListenLocalMessage(there, &calls);
  EXPECT_TRUE(Tests::OtherFile::RaiseLocalMessage(2));
  EXPECT_TRUE(EventManager::Raise(LocalMessage{3}));
  EXPECT_EQ(calls, (Calls{"other:2", "here:3"}));
}

TEST_F(EventManagerTest, RaiseOfAnUnknownTypeIsFalseAndCreatesNoEntry) {
  // Raising a type with no registrations must not create an entry for it. Otherwise each message
  // type ever raised would leave one behind.
  EXPECT_FALSE(EventManager::Raise(Ping{1}));
  EXPECT_EQ(EventManagerTestPeer::EntryCount(), 0u);

  auto a = Engine::MakeObject<Token>();
  Record(a, "a");
  EXPECT_TRUE(EventManager::Raise(Ping{2}));
  EXPECT_TRUE(EventManager::Unlisten<Ping>(a));
  // The emptied entry stays, and raising it runs nothing.
  EXPECT_EQ(EventManagerTestPeer::EntryCount(), 1u);
  EXPECT_EQ(EventManagerTestPeer::SlotCount<Ping>(), 0u);
  EXPECT_FALSE(EventManager::Raise(Ping{3}));
  EXPECT_EQ(calls, (Calls{"a:2"}));
}

// The late listener is registered while b runs, but a2 was registered before the emission began.
// The new slot goes to the end, so late comes after a2 and still receives the current message.
TEST_F(EventManagerTest, HandlersRunInRegistrationOrderAndOneAddedDuringTheEmissionRunsInIt) {
  auto a = Engine::MakeObject<Token>();
  auto b = Engine::MakeObject<Token>();
  auto late = Engine::MakeObject<Token>();
  Record(a, "a");
  EventManager::Listen<Object, Ping>(b, [&](const Ping& p) {
    calls.push_back("b:" + std::to_string(p.value));
    // The test on the value limits this to the first message. Without it, each later raise would
    // register another slot for the same listener.
    if (p.value == 1) Record(late, "late");
  });
  Record(a, "a2");  // the same listener twice is two slots

  EventManager::Raise(Ping{1});
  EXPECT_EQ(calls, (Calls{"a:1", "b:1", "a2:1", "late:1"}));
}

TEST_F(EventManagerTest, ListensThatMoveTheListDuringTheEmissionRunEverySlotOnceInOrder) {
  // Each added slot grows the list past its room again and again; the walk
  // goes on from its place in the moved list, from the first slot, a middle
  // one and the last one, and also after a nested raise that adds more. An
  // earlier raise has found every listener alive, as in a running game.
  for (const int adder : {0, 1, 2}) {
    SCOPED_TRACE(adder);
    EventManager::Clear();
    calls.clear();
    auto owner = Engine::MakeObject<Token>();
    std::vector<Ref<Object>> added;
    for (int i = 0; i < 3; ++i) {
      EventManager::Listen<Object, Ping>(owner, [this, i, adder, &added](const Ping& p) {
        calls.push_back("s" + std::to_string(i) + ":" + std::to_string(p.value));
        if (i != adder || p.value != 1) return;
        for (int k = 0; k < 40; ++k) {
          added.push_back(Engine::MakeObject<Token>());
          Record(added.back(), "a" + std::to_string(k));
          if (k == 20) EventManager::Raise(Ping{2});
        }
      });
    }
    EXPECT_TRUE(EventManager::Raise(Ping{0}));
    calls.clear();
    EXPECT_TRUE(EventManager::Raise(Ping{1}));
    Calls expected{"s0:1", "s1:1", "s2:1"};
    // The nested raise runs the three and the 21 added so far.
    Calls nested{"s0:2", "s1:2", "s2:2"};
    for (int k = 0; k <= 20; ++k) nested.push_back("a" + std::to_string(k) + ":2");
    expected.insert(expected.begin() + adder + 1, nested.begin(), nested.end());
    for (int k = 0; k < 40; ++k) expected.push_back("a" + std::to_string(k) + ":1");
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(EventManagerTestPeer::SlotCount<Ping>(), 43u);
  }
}

// Removing a once slot before its handler runs would hide it from nested raises. Here message 1
// raises 2, which raises 3, and the depth limit stops it there.
TEST_F(EventManagerTest, OnceSlotGoesOnlyAfterItsHandlerReturned) {
  auto a = Engine::MakeObject<Token>();
  int depth = 0;
  EventManager::Listen<Object, Ping>(
      a,
      [&](const Ping& p) {
        calls.push_back("once:" + std::to_string(p.value));
        // Still registered while it runs: a nested raise calls it again.
        if (++depth < 3) EventManager::Raise(Ping{p.value + 1});
      },
      /*once=*/true);
  EXPECT_TRUE(EventManager::Raise(Ping{1}));
  // The nested emissions called it; the outer ones do not call it again.
  EXPECT_EQ(calls, (Calls{"once:1", "once:2", "once:3"}));
  // The handler has used up its slot, so nothing runs and Raise returns false.
  EXPECT_FALSE(EventManager::Raise(Ping{9}));
  EXPECT_EQ(EventManagerTestPeer::SlotCount<Ping>(), 0u);
}

// Two ways of removal are crossed with two histories. The cases with an earlier raise make sure
// that having once found the listener alive does not lead to a call after it dies.
TEST_F(EventManagerTest, DestroyedListenerIsNeverCalledAndItsSlotGoesAtTheNextEmissionOrSweep) {
  struct Case {
    const char* name;
    bool sweep;   // else: removed by the next emission
    bool raised;  // the type was raised (and every listener found alive) before the destroy
  };
  for (const Case c : {Case{"next emission", false, false}, Case{"sweep", true, false},
                       Case{"next emission after a raise", false, true}, Case{"sweep after a raise", true, true}}) {
    SCOPED_TRACE(c.name);
    EventManager::Clear();
    calls.clear();
    auto dead = Engine::MakeObject<Token>();
    Record(dead, "dead");
    if (c.raised) {
      EXPECT_TRUE(EventManager::Raise(Ping{0}));
      calls.clear();
    }
    Engine::DestroyImmediate(dead);
    // A destroyed object still has a non-null reference. IsPresent sees only the reference, while
    // the plain bool test used elsewhere also asks whether the object is alive.
    EXPECT_TRUE(dead.IsPresent());
    EXPECT_TRUE(EventManager::Test_IsLeaking());  // a plain null test: still there
    if (c.sweep) {
      EventManager::RemoveUnusedHandlers();
    } else {
      // The emission meets the slot but runs no handler, so the result is false even though an
      // entry existed. The dead slot is removed on the way.
      EXPECT_FALSE(EventManager::Raise(Ping{1}));
    }
    EXPECT_FALSE(EventManager::Test_IsLeaking());
    EXPECT_EQ(EventManagerTestPeer::SlotCount<Ping>(), 0u);
    EXPECT_TRUE(calls.empty());
  }
}

TEST_F(EventManagerTest, ListenerDestroyedByAnEarlierHandlerIsSkippedInTheSameEmission) {
  // Also after raises that found every listener alive, and with a listener
  // registered after those raises.
  for (const int raisedBefore : {0, 1, 3}) {
    SCOPED_TRACE(raisedBefore);
    EventManager::Clear();
    calls.clear();
    auto a = Engine::MakeObject<Token>();
    auto b = Engine::MakeObject<Token>();
    auto c = Engine::MakeObject<Token>();
    EventManager::Listen<Object, Ping>(a, [&](const Ping& p) {
      calls.push_back("a");
      // The warm-up raises carry 0, so b stays alive until the message with value 1.
      if (p.value == 1) Engine::DestroyImmediate(b);
    });
    Record(b, "b");
    for (int i = 0; i < raisedBefore; ++i) EXPECT_TRUE(EventManager::Raise(Ping{0}));
    // Registered after the warm-up raises, so the final emission mixes slots that have been
    // visited before with one that has not.
    Record(c, "c");
    calls.clear();
    EXPECT_TRUE(EventManager::Raise(Ping{1}));
    EXPECT_EQ(calls, (Calls{"a", "c:1"}));
    // The slots of a and c remain. The slot of b went with the emission that skipped it.
    EXPECT_EQ(EventManagerTestPeer::SlotCount<Ping>(), 2u);
  }
}

// What runs a change: a member handler of a behaviour whose scene object is
// the listener, as EventExtensions::Listen(gameObject, ...) registers it. The
// handler goes on reading the behaviour's state after the change; the bus
// holds the listener, not the behaviour, whose memory goes with its object's
// destruction once no hold is open.
class ChangingListener : public Engine::Behaviour {
 public:
  std::function<void()> change;
  Calls* calls = nullptr;
  bool* keptDuringTheHandler = nullptr;
  const Ref<ChangingListener>* self = nullptr;
  std::string name = "first";

  void OnPing(const Ping&) {
    calls->push_back(name);
    if (!change) return;
    auto run = std::move(change);
    change = nullptr;
    run();
    // Still inside the object, which the change may have destroyed.
    *keptDuringTheHandler = self->Get() != nullptr && name == "first";
  }
};

TEST_F(EventManagerTest, ChangesFromInsideAHandlerApplyToTheRestOfTheEmission) {
  // Three listeners: `first` runs the change once, `mid` and `last` follow
  // it. `last` is persistent. Raised outside a frame.
  struct World {
    Ref<ChangingListener> first;
    Ref<Object> mid, last;
    Ref<Engine::GameObject> firstObject;
    Calls* calls;
  };
  struct Case {
    const char* name;
    std::function<void(World&)> change;
    Calls expected;             // calls of the emission that changes
    size_t slotsAfter;          // slots of Ping once it has ended
    Calls expectedNextRaise;    // calls of the next Raise
    bool throws = false;        // the change throws: it reaches the caller of Raise
  };
  const Case cases[] = {
      {"Unlisten of a later listener", [](World& w) { EventManager::Unlisten<Ping>(w.mid); },
       {"first", "last"}, 2, {"first", "last"}},
      {"Unlisten of itself", [](World& w) { EventManager::Unlisten<Ping>(w.firstObject); },
       {"first", "mid", "last"}, 2, {"mid", "last"}},
      {"Clear(false)", [](World&) { EventManager::Clear(false); }, {"first", "last"}, 1, {"last"}},
      // The running emission goes on over its detached entry.
      {"Clear(true)", [](World&) { EventManager::Clear(true); }, {"first", "mid", "last"}, 0, {}},
      // Its memory stays until the raise returns; its slot goes at the next one.
      {"DestroyImmediate of its own object", [](World& w) { Engine::DestroyImmediate(w.firstObject); },
       {"first", "mid", "last"}, 3, {"mid", "last"}},
      {"DestroyImmediate of a later listener", [](World& w) { Engine::DestroyImmediate(w.mid); },
       {"first", "last"}, 2, {"first", "last"}},
      {"Listen during the emission",
       [](World& w) {
         auto added = Engine::MakeObject<Token>();
         EventManager::Listen<Object, Ping>(added, [calls = w.calls, added](const Ping&) { calls->push_back("added"); });
       },
       {"first", "mid", "last", "added"}, 4, {"first", "mid", "last", "added"}},
      {"nested Raise", [](World&) { EventManager::Raise(Ping{2}); },
       {"first", "first", "mid", "last", "mid", "last"}, 3, {"first", "mid", "last"}},
      {"throw", [](World&) { throw std::runtime_error("handler failed"); }, {"first"}, 3, {"first", "mid", "last"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EventManager::Clear();
    calls.clear();
    World w{Engine::GameObject::Create("first")->AddComponent<ChangingListener>(), Engine::MakeObject<Token>(),
            Engine::MakeObject<Token>(), {}, &calls};
    w.firstObject = w.first->GetGameObject();
    bool kept = false;
    w.first->calls = &calls;
    w.first->keptDuringTheHandler = &kept;
    w.first->self = &w.first;
    w.first->change = [&w, &c] { c.change(w); };
    EventManager::Listen<Engine::GameObject, Ping>(w.firstObject, {w.first.Get(), &ChangingListener::OnPing});
    EventManager::Listen<Object, Ping>(w.mid, [&](const Ping&) { calls.push_back("mid"); });
    EventManager::Listen<Object, Ping>(
        w.last, [&](const Ping&) { calls.push_back("last"); }, false, false, /*persistent=*/true);

    bool threw = false;
    try {
      EventManager::Raise(Ping{1});
    } catch (const std::runtime_error&) {
      threw = true;
    }
    EXPECT_EQ(threw, c.throws);
    EXPECT_EQ(kept, !c.throws);
    EXPECT_EQ(calls, c.expected);
    EXPECT_EQ(EventManagerTestPeer::SlotCount<Ping>(), c.slotsAfter);  // emptied slots are gone
    calls.clear();
    EventManager::Raise(Ping{2});
    EXPECT_EQ(calls, c.expectedNextRaise);
  }
}

// After the clear, the outer emission belongs to the old entry and b to a new one. That is why b
// receives 2 from the nested raise but never 1 from the outer one, and a is not called with 2.
TEST_F(EventManagerTest, ListenAfterClearInsideAHandlerStartsAFreshEntry) {
  auto a = Engine::MakeObject<Token>();
  auto b = Engine::MakeObject<Token>();
  EventManager::Listen<Object, Ping>(a, [&](const Ping& p) {
    calls.push_back("a:" + std::to_string(p.value));
    if (p.value == 1) {
      EventManager::Clear();
      Record(b, "b");
      EventManager::Raise(Ping{2});  // reaches only the fresh entry
    }
  });
  EventManager::Raise(Ping{1});
  EXPECT_EQ(calls, (Calls{"a:1", "b:2"}));
  calls.clear();
  EventManager::Raise(Ping{3});
  EXPECT_EQ(calls, (Calls{"b:3"}));
}

// Four kinds of registration are made beside the persistent one. Manual handles, waits and async
// tasks offer no persistent flag in these calls, and a partial clear removes them together with
// the plain listener.
TEST_F(EventManagerTest, ClearFalseKeepsExactlyThePersistentListenRegistrations) {
  auto a = Engine::MakeObject<Token>();
  auto b = Engine::MakeObject<Token>();
  Record(a, "plain");
  Record(b, "persistent", false, /*persistent=*/true);
  auto manual = EventManager::ListenManual<Ping>([&](const Ping&) { calls.push_back("manual"); });
  auto wait = EventManager::ListenWait<Ping>();
  auto task = EventManager::ListenAsync<Ping>();

  EventManager::Clear(false);
  EventManager::Raise(Ping{1});
  EXPECT_EQ(calls, (Calls{"persistent:1"}));
  // The wait and the task were unregistered before the raise, so neither receives a message. They
  // stay unfinished instead of ending with an error or an empty result.
  EXPECT_FALSE(wait->Messages().has_value());
  EXPECT_FALSE(task.IsDone());

  EventManager::Clear();
  EXPECT_FALSE(EventManager::Raise(Ping{2}));
  EXPECT_FALSE(EventManager::Test_IsLeaking());
  manual->Dispose();  // finds nothing, succeeds
}

TEST_F(EventManagerTest, UnlistenAllTakesEveryTypeOfThatListenerOnly) {
  auto a = Engine::MakeObject<Token>();
  auto other = Engine::MakeObject<Token>();
  int count = 0;
  EventManager::Listen<Object, Ping>(a, [&](const Ping&) { ++count; });
  EventManager::Listen<Object, Pong>(a, [&](const Pong&) { ++count; });
  EventManager::Listen<Object, Other>(a, [&](const Other&) { ++count; });
  // Adds 100 where the handlers of a add 1, so the sum shows who was called: 100 means the other
  // listener alone, 101 to 103 would mean that handlers of a were left over.
  EventManager::Listen<Object, Ping>(other, [&](const Ping&) { count += 100; });

  // One call covers three message types. The second call finds nothing for this listener, and its
  // false result shows that the first left no slot behind.
  EXPECT_TRUE(EventManager::UnlistenAll(a));
  EXPECT_FALSE(EventManager::UnlistenAll(a));
  EventManager::Raise(Ping{});
  EventManager::Raise(Pong{});
  EventManager::Raise(Other{});
  EXPECT_EQ(count, 100);
  // This listener is registered for Ping only. Asking to remove it from Pong is allowed and simply
  // reports that nothing was removed.
  EXPECT_FALSE(EventManager::Unlisten<Pong>(other));
}

TEST_F(EventManagerTest, BadListenersAndHandlersAreRefusedNamingTheParameter) {
  auto live = Engine::MakeObject<Token>();
  auto dead = Engine::MakeObject<Token>();
  // Registered while alive and destroyed afterwards, so the final count can prove that the refused
  // calls did not touch this slot.
  Record(dead, "dead");
  Engine::DestroyImmediate(dead);
  const Ref<Object> none;
  // An empty handler and an empty std::function are different arguments. The second has to become
  // a null handler on conversion, or it would be accepted here and fail when called.
  const EventManager::Handler<Ping> nullHandler;
  const std::function<void(const Ping&)> emptyFunction;

  struct Case {
    const char* name;
    std::function<void()> call;
    const char* param;
  };
  const Case cases[] = {
      {"Listen null listener", [&] { EventManager::Listen<Object, Ping>(none, [](const Ping&) {}); }, "listener"},
      // The listener is tested first.
      {"Listen null listener and handler", [&] { EventManager::Listen<Object, Ping>(none, nullHandler); }, "listener"},
      {"Listen null handler", [&] { EventManager::Listen<Object, Ping>(live, nullHandler); }, "handler"},
      {"Listen empty std::function", [&] { EventManager::Listen<Object, Ping>(live, emptyFunction); }, "handler"},
      {"ListenManual null handler", [&] { EventManager::ListenManual<Ping>(nullHandler); }, "handler"},
      {"Unlisten null", [&] { EventManager::Unlisten<Ping>(none); }, "listener"},
      {"Unlisten destroyed", [&] { EventManager::Unlisten<Ping>(dead); }, "listener"},
      {"UnlistenAll null", [&] { EventManager::UnlistenAll(none); }, "listener"},
      {"UnlistenAll destroyed", [&] { EventManager::UnlistenAll(dead); }, "listener"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.call();
      // Reached only if the call did not throw. Without it a missing refusal would pass unnoticed.
      ADD_FAILURE() << "expected ArgumentNullError";
    } catch (const Engine::ArgumentNullError& e) {
      EXPECT_EQ(e.ParamName(), c.param);
    }
  }
  // Nothing was registered or removed: the destroyed listener's slot is
  // still there for the sweep to take.
  EXPECT_EQ(EventManagerTestPeer::SlotCount<Ping>(), 1u);
  EventManager::RemoveUnusedHandlers();
  EXPECT_EQ(EventManagerTestPeer::SlotCount<Ping>(), 0u);
}

// Unlisten refuses a destroyed listener but Listen accepts one, since the reference is still
// non-null. The liveness test comes at emission time, so the handler does not run and Raise
// returns false.
TEST_F(EventManagerTest, ListenWithADestroyedButPresentListenerSucceedsAndNeverRuns) {
  auto dead = Engine::MakeObject<Token>();
  Engine::DestroyImmediate(dead);
  EXPECT_NO_THROW(Record(dead, "dead"));
  EXPECT_FALSE(EventManager::Raise(Ping{1}));
  EXPECT_TRUE(calls.empty());
}

TEST_F(EventManagerTest, ManualHandleDisposesEveryEqualHandlerOnceAndIsInertAfterwards) {
  EXPECT_FALSE(EventManager::Test_IsLeaking());
  static int s_calls = 0;
  // The counter is static because a lambda that converts to a function pointer cannot capture. It
  // is reset here so that repeated runs in one process also start at 0.
  s_calls = 0;
  void (*count)(const Ping&) = [](const Ping&) { ++s_calls; };
  auto first = EventManager::ListenManual<Ping>(count);
  // The same function pointer gives an equal handler, but registering it twice still makes two
  // slots, so one raise counts 2.
  auto second = EventManager::ListenManual<Ping>(count);  // an equal handler
  EXPECT_TRUE(EventManager::Test_IsLeaking());
  EXPECT_EQ(first->MessageType(), &typeid(Ping));
  EXPECT_TRUE(static_cast<bool>(first->Handler()));
  EXPECT_TRUE(EventManager::Raise(Ping{}));
  EXPECT_EQ(s_calls, 2);

  // Removal goes by handler equality and not by registration, so this takes both slots. The handle
  // then drops its own type and handler, which is what makes a second Dispose do nothing.
  first->Dispose();
  EXPECT_EQ(first->MessageType(), nullptr);
  EXPECT_FALSE(static_cast<bool>(first->Handler()));
  EXPECT_FALSE(EventManager::Test_IsLeaking());  // the equal one went too
  EXPECT_FALSE(EventManager::Raise(Ping{}));

  // A later registration of the same function is not touched by the
  // disposed handle.
  auto third = EventManager::ListenManual<Ping>(count);
  first->Dispose();
  EXPECT_TRUE(EventManager::Raise(Ping{}));
  // Unlike the first handle, this one was never disposed and still holds its handler. It therefore
  // matches any equal registration that exists now.
  second->Dispose();  // its registration already went with `first`'s: takes `third`'s, equal
  EXPECT_FALSE(EventManager::Raise(Ping{}));
  third->Dispose();
  EXPECT_FALSE(EventManager::Test_IsLeaking());
}

// An exception from a handler reaches the caller of Raise and the remaining handlers are not
// called. The once slot is used up only by a handler that returns, so it survives the failure and
// runs again on the retry.
TEST_F(EventManagerTest, FailingHandlerStopsTheEmissionAndLeavesTheBusConsistent) {
  auto a = Engine::MakeObject<Token>();
  auto b = Engine::MakeObject<Token>();
  bool fail = true;
  EventManager::Listen<Object, Ping>(
      a,
      [&](const Ping&) {
        calls.push_back("once");
        if (fail) throw std::runtime_error("handler failed");
      },
      /*once=*/true);
  Record(b, "b");

  EXPECT_THROW(EventManager::Raise(Ping{1}), std::runtime_error);
  EXPECT_EQ(calls, (Calls{"once"}));
  // The count of running emissions must return to 0 on the exception path too. A leftover count
  // would make the bus treat later removals as if an emission were still running.
  EXPECT_EQ(EventManagerTestPeer::InvocationCount<Ping>(), 0u);
  EXPECT_EQ(EventManagerTestPeer::SlotCount<Ping>(), 2u);  // the failed Once slot stays

  fail = false;
  calls.clear();
  EXPECT_TRUE(EventManager::Raise(Ping{2}));
  EXPECT_EQ(calls, (Calls{"once", "b:2"}));
  // The once handler returned normally this time, so its slot is gone and the slot of b is left.
  EXPECT_EQ(EventManagerTestPeer::SlotCount<Ping>(), 1u);
}

// Message 1 unlistens b and raises 2, and the handler throws on 2. The exception passes through
// both emissions, and each has to lower the depth on its way out.
TEST_F(EventManagerTest, FailureInANestedEmissionRestoresBothDepths) {
  auto a = Engine::MakeObject<Token>();
  auto b = Engine::MakeObject<Token>();
  EventManager::Listen<Object, Ping>(a, [&](const Ping& p) {
    if (p.value == 1) {
      // The slot cannot be taken out while the outer emission is still walking over the slots, so
      // it is emptied and left in place.
      EventManager::Unlisten<Ping>(b);  // emptied: the outer emission is running
      EventManager::Raise(Ping{2});
    } else {
      throw std::runtime_error("nested failure");
    }
  });
  Record(b, "b");
  EXPECT_THROW(EventManager::Raise(Ping{1}), std::runtime_error);
  // Started at 0, the depth rose to 2 in the nested raise. Both levels must be given back, not
  // just the inner one.
  EXPECT_EQ(EventManagerTestPeer::InvocationCount<Ping>(), 0u);
  // The outermost emission still swept the emptied slot on its way out.
  EXPECT_EQ(EventManagerTestPeer::SlotCount<Ping>(), 1u);
  EXPECT_TRUE(calls.empty());
}

// Removing a slot while its handler runs must not destroy the handler, since the rest of the
// lambda would then use freed captures. The bus keeps it alive until the emission ends and then
// lets go.
TEST_F(EventManagerTest, HandlerThatUnregistersItselfKeepsItsStateUntilItReturns) {
  auto a = Engine::MakeObject<Token>();
  auto captured = std::make_shared<std::string>("still here");
  EventManager::Listen<Object, Ping>(a, [&, captured](const Ping&) {
    EventManager::UnlistenAll(a);
    EventManager::Clear();
    // The lambda (and `captured`) must still be alive here.
    calls.push_back(*captured);
  });
  // Watches the string without owning it, so the test can see the moment when the handler's copy
  // is destroyed.
  std::weak_ptr<std::string> watch = captured;
  // Gives up the test's own share. From here on the handler holds the last one, so the read inside
  // the lambda works only if the handler itself is still alive.
  captured.reset();
  EventManager::Raise(Ping{1});
  EXPECT_EQ(calls, (Calls{"still here"}));
  EXPECT_TRUE(watch.expired());  // released once the emission ended
}

TEST_F(EventManagerTest, HandlersAreEqualWhenTheyCallTheSameFunctionOnTheSameTarget) {
  struct Target {
    void On(const Ping&) {}
    void Also(const Ping&) {}
    void Const(const Ping&) const {}
  };
  Target t1, t2;
  using H = EventManager::Handler<Ping>;
  void (*f)(const Ping&) = [](const Ping&) {};
  void (*g)(const Ping&) = [](const Ping&) {};
  auto stateless = [](const Ping&) {};
  int state = 0;
  auto stateful = [&state](const Ping&) { ++state; };
  const H made(stateful);
  const H copy = made;

  struct Case {
    const char* name;
    H a, b;
    bool equal;
  };
  const Case cases[] = {
      {"same function pointer", H(f), H(f), true},
      {"different function pointers", H(f), H(g), false},
      {"same member on same target", H(&t1, &Target::On), H(&t1, &Target::On), true},
      {"same member on another target", H(&t1, &Target::On), H(&t2, &Target::On), false},
      {"another member on same target", H(&t1, &Target::On), H(&t1, &Target::Also), false},
      {"const member on same target", H(static_cast<const Target*>(&t1), &Target::Const),
       H(static_cast<const Target*>(&t1), &Target::Const), true},
      {"member named at compile time and the same one bound", EventManager::Member<&Target::On>(&t1),
       H(&t1, &Target::On), true},
      {"const member named at compile time and the same one bound",
       EventManager::Member<&Target::Const>(static_cast<const Target*>(&t1)),
       H(static_cast<const Target*>(&t1), &Target::Const), true},
      {"member named at compile time on another target", EventManager::Member<&Target::On>(&t2),
       H(&t1, &Target::On), false},
      {"member named at compile time on a null target", EventManager::Member<&Target::On>(static_cast<Target*>(nullptr)),
       H(), true},
      {"stateless lambda of one type", H(stateless), H(stateless), true},
      {"stateful lambda, same Handler copied", made, copy, true},
      {"stateful lambda, two Handlers", H(stateful), H(stateful), false},
      {"null and null", H(), H(nullptr), true},
      {"null and a function", H(), H(f), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.a == c.b, c.equal);
  }
}

// Handler kinds the bus stores in different ways: a function, callables
// small enough to sit in the slot, larger or mutable ones, member functions
// (virtual, of a second base) on their object. Each receives every message,
// keeps its own state between messages, and runs on the right object.
struct Shooter {
  virtual ~Shooter() = default;
  // Virtual, so a handler bound through Shooter has to dispatch to the override when the object is
  // a Sniper. The differing prefixes in the text show which version ran.
  virtual void On(const Ping& p) { seen.push_back("shooter:" + std::to_string(p.value)); }
  std::vector<std::string> seen;
};
struct Sniper : Shooter {
  void On(const Ping& p) override { seen.push_back("sniper:" + std::to_string(p.value)); }
};
struct Armour {
  void Absorb(const Ping& p) { absorbed += p.value; }
  void Report(const Ping& p) const noexcept { reports.push_back("armour:" + std::to_string(p.value)); }
  int absorbed = 0;
  // Mutable because Report is const and still has to record its call.
  mutable std::vector<std::string> reports;
};
// Armour is the second base, so its part starts at a different address from the Shooter part. A
// handler bound to an Armour member must adjust the object pointer, or the call would write into
// the wrong part.
struct Tank : Shooter, Armour {};

// Global because a plain function has no captures to record through. The test clears it before
// each case.
std::vector<std::string> g_functionCalls;
void RecordFunction(const Ping& p) { g_functionCalls.push_back("function:" + std::to_string(p.value)); }

TEST_F(EventManagerTest, EveryKindOfHandlerReceivesEachMessageWithItsOwnState) {
  using H = EventManager::Handler<Ping>;
  Sniper sniper;
  Tank tank;
  int64_t total = 0;
  int factor = 10;  // captured by value
  std::vector<std::string> seen;
  void (Tank::*absorb)(const Ping&) = &Armour::Absorb;  // a member of Tank's second base

  struct Case {
    const char* name;
    std::function<H()> make;
    std::function<std::vector<std::string>()> result;
    std::vector<std::string> expected;  // after Ping{1} and Ping{2}
  };
  const auto seenSoFar = [&] { return seen; };
  const Case cases[] = {
      {"function pointer", [] { return H(&RecordFunction); }, [] { return g_functionCalls; },
       {"function:1", "function:2"}},
      {"two captured words", [&] { return H([&total, factor](const Ping& p) { total += p.value * factor; }); },
       [&] { return std::vector<std::string>{std::to_string(total)}; }, {"30"}},
      {"three captured words",
       [&] { return H([&seen, &total, factor](const Ping& p) { seen.push_back(std::to_string(p.value * factor + total)); }); },
       seenSoFar, {"10", "20"}},
      {"mutable counter", [&] { return H([&seen, n = 0](const Ping&) mutable { seen.push_back(std::to_string(++n)); }); },
       seenSoFar, {"1", "2"}},
      {"std::function",
       [&] { return H(std::function<void(const Ping&)>([&](const Ping& p) { seen.push_back("f" + std::to_string(p.value)); })); },
       seenSoFar, {"f1", "f2"}},
      {"virtual member through the base", [&] { return H(static_cast<Shooter*>(&sniper), &Shooter::On); },
       [&] { return sniper.seen; }, {"sniper:1", "sniper:2"}},
      {"member of a second base", [&] { return H(&tank, absorb); },
       [&] { return std::vector<std::string>{std::to_string(tank.absorbed), std::to_string(tank.seen.size())}; },
       {"3", "0"}},
      {"member on the second base's part of the object", [&] { return H(static_cast<Armour*>(&tank), &Armour::Absorb); },
       [&] { return std::vector<std::string>{std::to_string(tank.absorbed), std::to_string(tank.seen.size())}; },
       {"3", "0"}},
      {"const noexcept member of a second base", [&] { return H(static_cast<const Armour*>(&tank), &Armour::Report); },
       [&] { return tank.reports; }, {"armour:1", "armour:2"}},
      {"virtual member named at compile time", [&] { return EventManager::Member<&Shooter::On>(static_cast<Shooter*>(&sniper)); },
       [&] { return sniper.seen; }, {"sniper:1", "sniper:2"}},
      {"member of a second base named at compile time", [&] { return EventManager::Member<&Armour::Absorb>(&tank); },
       [&] { return std::vector<std::string>{std::to_string(tank.absorbed), std::to_string(tank.seen.size())}; },
       {"3", "0"}},
      {"const noexcept member named at compile time",
       [&] { return EventManager::Member<&Armour::Report>(static_cast<const Tank*>(&tank)); }, [&] { return tank.reports; },
       {"armour:1", "armour:2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EventManager::Clear();
    g_functionCalls.clear();
    seen.clear();
    total = 0;
    tank.absorbed = 0;
    tank.reports.clear();
    sniper.seen.clear();
    auto listener = Engine::MakeObject<Token>();
    EventManager::Listen<Object, Ping>(listener, c.make());
    EXPECT_TRUE(EventManager::Raise(Ping{1}));
    EXPECT_TRUE(EventManager::Raise(Ping{2}));
    EXPECT_EQ(c.result(), c.expected);
  }
}

// A listener whose own member function is the handler, named at compile time.
class Counter : public Token {
 public:
  void OnPing(const Ping& p) { seen.push_back(p.value); }
  std::vector<int> seen;
};

TEST_F(EventManagerTest, ListenWithAMemberNamedAtCompileTimeCallsItOnTheListener) {
  auto counter = Engine::MakeObject<Counter>();
  auto once = Engine::MakeObject<Counter>();
  EventManager::Listen<&Counter::OnPing>(counter);
  EventManager::Listen<&Counter::OnPing>(once, /*once=*/true);
  EXPECT_TRUE(EventManager::Raise(Ping{1}));
  EXPECT_TRUE(EventManager::Raise(Ping{2}));
  EXPECT_EQ(counter->seen, (std::vector<int>{1, 2}));
  EXPECT_EQ(once->seen, (std::vector<int>{1}));

  // Unlisten by listener takes it as any other registration; a destroyed
  // listener is accepted and never runs; a null one is refused.
  EXPECT_TRUE(EventManager::Unlisten<Ping>(counter));
  auto dead = Engine::MakeObject<Counter>();
  Engine::DestroyImmediate(dead);
  EXPECT_NO_THROW(EventManager::Listen<&Counter::OnPing>(dead));
  EXPECT_FALSE(EventManager::Raise(Ping{3}));
  try {
    EventManager::Listen<&Counter::OnPing>(Ref<Counter>());
    ADD_FAILURE() << "expected ArgumentNullError";
  } catch (const Engine::ArgumentNullError& e) {
    EXPECT_EQ(e.ParamName(), "listener");
  }
  EXPECT_EQ(counter->seen, (std::vector<int>{1, 2}));
}

// Entries are looked up by the exact message type. A Derived message therefore does not reach a
// handler for Base, even though the handler could accept it as an argument.
TEST_F(EventManagerTest, MessageTypesMatchExactlyNeverByBaseType) {
  struct Base {
    int v = 0;
  };
  struct Derived : Base {};
  auto a = Engine::MakeObject<Token>();
  EventManager::Listen<Object, Base>(a, [&](const Base&) { calls.push_back("base"); });
  EXPECT_FALSE(EventManager::Raise(Derived{}));
  const Derived d;
  // The explicit template argument makes the lookup use Base, and the Derived object binds to the
  // Base reference. The caller decides the type, not the object's own class.
  EXPECT_TRUE(EventManager::Raise<Base>(d));  // the type named at the call
  EXPECT_EQ(calls, (Calls{"base"}));
}

}  // namespace
}  // namespace Game::Core::Events
