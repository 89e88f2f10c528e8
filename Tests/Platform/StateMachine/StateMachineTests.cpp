/*
 * Runs a StateMachine on a test behaviour whose enter, exit and finally handlers are looked up in
 * the reflection registry by state name. The handlers and the fixture's Changed handler write into
 * one shared trace, each entry stamped with its frame, so a single list shows how calls and
 * announcements interleave. A test requests states, steps frames and compares the trace counted
 * from its own first frame. Further tests cover refused requests, routines that are stopped or
 * fail, and the lifetimes of machine and owner.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Engine/Scene/GameObject.h"
#include "Engine/Core/Time.h"
#include "Engine/Reflection/TypeBuilder.h"
#include "Platform/StateMachine/StateMachine.h"
#include "Tests/Support/EngineFixture.h"

using namespace Engine;
using Platform::StateMachine::StateMachine;

namespace Fsm {

// Load and Run have enter routines, Ask a plain enter, Done no handler at all.
enum class Phase { Load = 0, Ask = 1, Run = 2, Done = 3 };

// The handlers write their mark before they run a hook, so whatever the hook causes comes later in
// the trace. The hooks let a test make a request from inside a handler; an empty one is skipped.
class Owner : public Behaviour {
 public:
  // Borrowed from the fixture and not owned. Mark uses it without a null check, so it has to be
  // set before a handler can run.
  std::vector<std::string>* trace = nullptr;
  int loadFrames = 2;                   // frames Load_Enter waits
  std::function<void()> duringLoad;     // runs at the end of Load_Enter's routine
  std::function<void()> duringAsk;     // runs inside Ask_Enter
  std::function<void()> duringAskExit;  // runs inside Ask_Exit
  bool failLoad = false;

  // Produces entries such as "Ask_Enter@12". Relative splits them at the last '@', so the frame
  // number has to stay at the end.
  void Mark(const std::string& what) { trace->push_back(what + "@" + std::to_string(Time::FrameCount())); }

  Routine Load_Enter() {
    Mark("Load_Enter");
    // Each pass gives up one frame: with the default of 2, a routine begun in frame 0 leaves the
    // loop in frame 2.
    for (int i = 0; i < loadFrames; ++i) co_await NextFrame();
    Mark("Load_Enter end");
    // Thrown after the end mark and before the hook, so a failing routine still shows "Load_Enter
    // end" in the trace but makes no request of its own.
    if (failLoad) throw std::runtime_error("load failed");
    if (duringLoad) duringLoad();
  }
  void Ask_Enter() {
    Mark("Ask_Enter");
    if (duringAsk) duringAsk();
  }
  void Ask_Exit() {
    Mark("Ask_Exit");
    if (duringAskExit) duringAskExit();
  }
  void Ask_Finally() { Mark("Ask_Finally"); }
  Routine Run_Enter() {
    Mark("Run_Enter");
    co_return;  // ends inside StartCoroutine
  }
  // The wait puts one frame between leaving Run and entering the next state, which a plain exit
  // handler could not show.
  Routine Run_Exit() {
    Mark("Run_Exit");
    co_await NextFrame();
    Mark("Run_Exit end");
  }
  void Run_Finally() { Mark("Run_Finally"); }
  // Not a handler: handlers take no argument.
  void Done_Enter(const std::string&) { Mark("Done_Enter(text)"); }
};

// Deliberately has no ENGINE_TYPE entry below, so the registry cannot describe it and a machine on
// it is refused.
class Unregistered : public Behaviour {};

}  // namespace Fsm

// These names are what joins a state to its handlers: "Load" goes with the method registered as
// "Load_Enter". Done_Enter is registered as well, although it takes an argument, so the table can
// show that a matching name alone does not bind a method.
ENGINE_TYPE(Fsm::Phase,
  type.Value("Load", Self::Load).Value("Ask", Self::Ask).Value("Run", Self::Run).Value("Done", Self::Done);
)
ENGINE_TYPE(Fsm::Owner,
  type.Method("Load_Enter", &Self::Load_Enter)
      .Method("Ask_Enter", &Self::Ask_Enter)
      .Method("Ask_Exit", &Self::Ask_Exit)
      .Method("Ask_Finally", &Self::Ask_Finally)
      .Method("Run_Enter", &Self::Run_Enter)
      .Method("Run_Exit", &Self::Run_Exit)
      .Method("Run_Finally", &Self::Run_Finally)
      .Method("Done_Enter", &Self::Done_Enter);
)

namespace {

using Fsm::Phase;

const char* NameOf(Phase p) {
  switch (p) {
    case Phase::Load: return "Load";
    case Phase::Ask: return "Ask";
    case Phase::Run: return "Run";
    case Phase::Done: return "Done";
  }
  return "?";
}

// The members are public because the case lambdas reach them through a StateMachineTest reference;
// protected access from the class TEST_F derives would not allow that.
class StateMachineTest : public TestSupport::EngineFixture {
 public:
  std::vector<std::string> trace;
  Ref<Fsm::Owner> owner;
  std::unique_ptr<StateMachine<Phase>> fsm;
  // Frame count at the end of SetUp. Relative subtracts it, since the engine's counter need not be
  // zero when a test starts.
  int64_t start = 0;

  // Also called between table cases, so it has to rebuild everything: the trace is emptied, and
  // the new owner gets its trace pointer before the machine can call a handler.
  void SetUp() override {
    EngineFixture::SetUp();
    trace.clear();
    owner = GameObject::Create("owner")->AddComponent<Fsm::Owner>();
    owner->trace = &trace;
    fsm = std::make_unique<StateMachine<Phase>>(owner);
    fsm->Changed().Add([this](Phase p) { owner->Mark(std::string("Changed ") + NameOf(p)); });
    start = Time::FrameCount();
  }
  void TearDown() override {
    // The machine goes first, while the engine and the owner it works on still exist.
    fsm.reset();
    EngineFixture::TearDown();
  }
  // The trace with frame numbers counted from the test's start.
  std::vector<std::string> Relative() const {
    std::vector<std::string> out;
    for (const auto& t : trace) {
      size_t at = t.rfind('@');
      // The prefix keeps its '@', and only the number is replaced: with start at 57, "Load_Enter
      // end@59" becomes "Load_Enter end@2".
      out.push_back(t.substr(0, at + 1) + std::to_string(std::stoll(t.substr(at + 1)) - start));
    }
    return out;
  }
};

using Trace = std::vector<std::string>;

// Each case drives the machine for a few frames and checks the order (and
// frame) of handler calls and Changed events. A request held back by code
// outside the routine lands in the frame the transition ends (its checking
// routine runs after the transition's); one held back from inside the enter
// routine lands in the next frame.
TEST_F(StateMachineTest, FollowsItsTransitionRules) {
  struct Case {
    const char* name;
    std::function<void(StateMachineTest&)> act;  // runs before frame 0's end
    Trace expected;
  };
  // The longest trace ends in frame 3 while each case is stepped six frames, so a stray late call
  // would still be recorded and fail the comparison.
  const std::vector<Case> cases = {
      {"an enter routine announces its state when it has ended",
       [](StateMachineTest& t) { t.fsm->ChangeState(Phase::Load); },
       {"Load_Enter@0", "Load_Enter end@2", "Changed Load@2"}},
      {"a plain enter handler announces at once",
       [](StateMachineTest& t) { t.fsm->ChangeState(Phase::Ask); },
       {"Ask_Enter@0", "Changed Ask@0"}},
      {"a state without handlers is entered and announced at once",
       [](StateMachineTest& t) { t.fsm->ChangeState(Phase::Done); },
       {"Changed Done@0"}},
      {"a handler taking a text is not bound",
       [](StateMachineTest& t) {
         t.fsm->ChangeState(Phase::Done);
         EXPECT_EQ(t.fsm->State(), Phase::Done);
       },
       {"Changed Done@0"}},
      {"a request for the current state is ignored",
       [](StateMachineTest& t) {
         t.fsm->ChangeState(Phase::Ask);
         t.fsm->ChangeState(Phase::Ask);
       },
       {"Ask_Enter@0", "Changed Ask@0"}},
      {"a request during an enter routine waits for its end",
       [](StateMachineTest& t) {
         t.fsm->ChangeState(Phase::Load);
         t.fsm->ChangeState(Phase::Ask);
       },
       {"Load_Enter@0", "Load_Enter end@2", "Changed Load@2", "Ask_Enter@2", "Changed Ask@2"}},
      {"a newer held request replaces an older one",
       [](StateMachineTest& t) {
         t.fsm->ChangeState(Phase::Load);
         t.fsm->ChangeState(Phase::Ask);
         // There is room for one held request. Done overwrites Ask, so Ask is not entered at all.
         t.fsm->ChangeState(Phase::Done);
       },
       {"Load_Enter@0", "Load_Enter end@2", "Changed Load@2", "Changed Done@2"}},
      {"a request for the current state keeps the held one",
       [](StateMachineTest& t) {
         t.fsm->ChangeState(Phase::Load);
         t.fsm->ChangeState(Phase::Ask);
         // Load became current when its enter routine began, so this counts as a request for the
         // current state and leaves Ask held.
         t.fsm->ChangeState(Phase::Load);
       },
       {"Load_Enter@0", "Load_Enter end@2", "Changed Load@2", "Ask_Enter@2", "Changed Ask@2"}},
      {"a routine requesting its successor announces itself first",
       [](StateMachineTest& t) {
         t.owner->duringLoad = [&t] { t.fsm->ChangeState(Phase::Ask); };
         t.fsm->ChangeState(Phase::Load);
       },
       {"Load_Enter@0", "Load_Enter end@2", "Changed Load@2", "Ask_Enter@3", "Changed Ask@3"}},
      {"a plain handler's request is made at once and the later state announced",
       [](StateMachineTest& t) {
         // Ask_Enter runs inside ChangeState, so the hook must be set first. The inner call leaves
         // Ask and starts Load at once; the outer call then announces the state it finds, Load, in
         // frame 0, and the routine announces it again when it ends in frame 2.
         t.owner->duringAsk = [&t] { t.fsm->ChangeState(Phase::Load); };
         t.fsm->ChangeState(Phase::Ask);
       },
       {"Ask_Enter@0", "Ask_Exit@0", "Ask_Finally@0", "Load_Enter@0", "Changed Load@0", "Load_Enter end@2",
        "Changed Load@2"}},
      {"exit then finally run before the next state is entered",
       [](StateMachineTest& t) {
         t.fsm->ChangeState(Phase::Ask);
         t.fsm->ChangeState(Phase::Done);
       },
       {"Ask_Enter@0", "Changed Ask@0", "Ask_Exit@0", "Ask_Finally@0", "Changed Done@0"}},
      {"a request from a plain exit handler is held until the change is made",
       [](StateMachineTest& t) {
         // Ask_Exit runs while the change to Done is under way. Its request cannot overtake that
         // change: Done is announced in frame 0, and Load is entered in frame 1.
         t.owner->duringAskExit = [&t] { t.fsm->ChangeState(Phase::Load); };
         t.fsm->ChangeState(Phase::Ask);
         t.fsm->ChangeState(Phase::Done);
       },
       {"Ask_Enter@0", "Changed Ask@0", "Ask_Exit@0", "Ask_Finally@0", "Changed Done@0", "Load_Enter@1",
        "Load_Enter end@3", "Changed Load@3"}},
      {"an exit routine delays the next state",
       [](StateMachineTest& t) {
         t.fsm->ChangeState(Phase::Run);
         // Run_Enter has already ended inside the first call, so this request is not held. It
         // starts Run_Exit at once, and Ask has to wait until that routine and Run_Finally are
         // over.
         t.fsm->ChangeState(Phase::Ask);
       },
       {"Run_Enter@0", "Changed Run@0", "Run_Exit@0", "Run_Exit end@1", "Run_Finally@1", "Ask_Enter@1",
        "Changed Ask@1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The test framework has already run SetUp once before the body. Tearing down first gives each
    // case a new owner, machine and trace, and leaves one live set for the framework's final
    // TearDown.
    TearDown();
    SetUp();
    c.act(*this);
    Step(6);
    EXPECT_EQ(Relative(), c.expected);
    EXPECT_FALSE(fsm->IsInTransition());
    EXPECT_FALSE(fsm->HeldRequest().has_value());
  }
}

TEST_F(StateMachineTest, StateIsCurrentWhileItsEnterRoutineRuns) {
  // The state is an optional that stays empty until the first accepted request.
  EXPECT_FALSE(fsm->State().has_value());
  fsm->ChangeState(Phase::Load);
  EXPECT_EQ(fsm->State(), Phase::Load);
  EXPECT_TRUE(fsm->IsInTransition());
  fsm->ChangeState(Phase::Ask);
  EXPECT_EQ(fsm->HeldRequest(), Phase::Ask);
  EXPECT_EQ(fsm->State(), Phase::Load);
  // Two frames end Load_Enter. Ask has a plain enter handler, so making the held request starts no
  // further transition and the flag is false either way.
  Step(2);
  EXPECT_FALSE(fsm->IsInTransition());
  Step(1);
  EXPECT_EQ(fsm->State(), Phase::Ask);
  EXPECT_FALSE(fsm->HeldRequest().has_value());
}

TEST_F(StateMachineTest, AValueOutsideTheEnumerationThrows) {
  // The throw has to come before the state is stored or a handler is called, which the next two
  // checks confirm.
  EXPECT_THROW(fsm->ChangeState(static_cast<Phase>(42)), ArgumentOutOfRangeError);
  EXPECT_FALSE(fsm->State().has_value());
  EXPECT_TRUE(trace.empty());
}

TEST_F(StateMachineTest, RefusesOwnersAndStatesTheRegistryDoesNotKnow) {
  enum class Unknown { A };
  // The enumeration is local to this test and has no registry entry, so its values have no names
  // to find handlers by.
  EXPECT_THROW(StateMachine<Unknown>{owner}, InvalidOperationError);
  auto stranger = GameObject::Create("stranger")->AddComponent<Fsm::Unregistered>();
  EXPECT_THROW(StateMachine<Phase>{stranger}, InvalidOperationError);
  EXPECT_THROW(StateMachine<Phase>{Ref<Behaviour>()}, ArgumentNullError);
}

TEST_F(StateMachineTest, StoppedEnterRoutineEndsTheTransitionWithoutAnnouncing) {
  fsm->ChangeState(Phase::Load);
  fsm->ChangeState(Phase::Ask);  // held
  owner->GetGameObject()->SetActive(false);  // ends every routine on the owner
  // Checked without a step: stopping the routine ends the transition and drops the held request
  // within SetActive itself.
  EXPECT_FALSE(fsm->IsInTransition());
  EXPECT_FALSE(fsm->HeldRequest().has_value());
  owner->GetGameObject()->SetActive(true);
  fsm->ChangeState(Phase::Ask);  // made at once: nothing holds it back
  Step(3);
  // Load was entered but its routine did not reach its end, so there is no "Changed Load" entry.
  EXPECT_EQ(Relative(), (Trace{"Load_Enter@0", "Ask_Enter@0", "Changed Ask@0"}));
}

TEST_F(StateMachineTest, AFailingEnterRoutineIsLoggedAndReleasesHeldRequests) {
  owner->failLoad = true;
  fsm->ChangeState(Phase::Load);
  fsm->ChangeState(Phase::Ask);
  Step(4);
  EXPECT_TRUE(Logs().Contains(LogLevel::Error, "load failed"));
  // The failure suppresses "Changed Load", but the held request for Ask still goes through in the
  // frame the routine ended.
  EXPECT_EQ(Relative(), (Trace{"Load_Enter@0", "Load_Enter end@2", "Ask_Enter@2", "Changed Ask@2"}));
}

TEST_F(StateMachineTest, RoutineStateOnAnInactiveOwnerIsRefusedBeforeAnythingChanges) {
  fsm->ChangeState(Phase::Ask);
  owner->GetGameObject()->SetActive(false);
  // Load needs a routine, which an inactive owner cannot run. The refusal comes before Ask is
  // left, so neither Ask_Exit nor Ask_Finally appears in the trace.
  EXPECT_THROW(fsm->ChangeState(Phase::Load), InvalidOperationError);
  EXPECT_EQ(fsm->State(), Phase::Ask);
  EXPECT_EQ(Relative(), (Trace{"Ask_Enter@0", "Changed Ask@0"}));
}

TEST_F(StateMachineTest, DestroyingTheMachineStopsItsRoutines) {
  fsm->ChangeState(Phase::Load);
  fsm->ChangeState(Phase::Ask);
  fsm.reset();
  // Four frames are more than the two Load_Enter waits, so a surviving routine or held request
  // would show up here.
  Step(4);
  EXPECT_EQ(Relative(), (Trace{"Load_Enter@0"}));
}

TEST_F(StateMachineTest, UseAfterTheOwnerIsDestroyedThrows) {
  // TearDown resets the machine after this, so its destructor has to cope with a destroyed owner
  // as well.
  DestroyImmediate(owner->GetGameObject());
  EXPECT_THROW(fsm->ChangeState(Phase::Ask), MissingObjectError);
}

TEST_F(StateMachineTest, ChangedHandlersCanBeRemoved) {
  int calls = 0;
  // The fixture's own Changed handler stays attached; the handle picks out this one for removal.
  EventHandle h = fsm->Changed().Add([&](Phase) { ++calls; });
  fsm->ChangeState(Phase::Ask);
  EXPECT_TRUE(fsm->Changed().Remove(h));
  fsm->ChangeState(Phase::Done);
  EXPECT_EQ(calls, 1);
  EXPECT_THROW(fsm->Changed().Add(nullptr), ArgumentNullError);
}

TEST_F(StateMachineTest, RoutineMethodInvokedByNameRunsOnTheBehaviour) {
  // The machine takes no part here, so the trace holds the routine's two marks and no Changed
  // entry.
  owner->Invoke("Load_Enter", 0.0f);
  Step(4);
  EXPECT_EQ(Relative().size(), 2u);
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test that leaves the frame number open.
  EXPECT_EQ(Relative().back().rfind("Load_Enter end@", 0), 0u);
}

}  // namespace
