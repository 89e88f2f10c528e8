#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "Engine/Scene/GameObject.h"
#include "Engine/Core/Time.h"
#include "Tests/Support/EngineFixture.h"

using namespace Engine;

namespace {

// Adds nothing to Behaviour: the tests only need a concrete component to start routines on.
class Host : public Behaviour {};

class Routines : public TestSupport::EngineFixture {
 public:
  Ref<Host> host = GameObject::Create("host")->AddComponent<Host>();
  std::vector<std::string> trace;
  // Frames counted from the test's start (the count is process state).
  const int64_t firstFrame = Time::FrameCount();
  void Mark(const std::string& what) { trace.push_back(what + "@" + std::to_string(Time::FrameCount() - firstFrame)); }
};

TEST_F(Routines, WaitsUnderAFixedDeltaTime) {
  struct Case {
    const char* name;
    std::function<Routine(Routines*)> body;
    int expectedFrame;
  };
  // 0.1 s per frame.
  std::vector<Case> cases = {
      {"next frame", [](Routines* t) -> Routine { co_await NextFrame(); t->Mark("done"); }, 1},
      {"game seconds", [](Routines* t) -> Routine { co_await WaitForSeconds(0.35f); t->Mark("done"); }, 4},
      {"zero seconds still waits a frame", [](Routines* t) -> Routine { co_await WaitForSeconds(0); t->Mark("done"); }, 1},
      {"condition", [](Routines* t) -> Routine { co_await WaitUntil([s = Time::FrameCount()] { return Time::FrameCount() >= s + 3; }); t->Mark("done"); }, 3},
      {"end of frame", [](Routines* t) -> Routine { co_await EndOfFrame(); t->Mark("done"); }, 0},
  };
  for (auto& c : cases) {
    trace.clear();
    const auto start = Time::FrameCount() - firstFrame;
    host->StartCoroutine(c.body(this));
    for (int i = 0; i < 6 && trace.empty(); ++i) Step(1, 0.1f);
    ASSERT_EQ(trace.size(), 1u) << c.name;
    const auto frame = std::stoll(trace[0].substr(trace[0].find('@') + 1)) - start;
    // "end of frame" started outside a frame resumes at the end of the next one.
    EXPECT_EQ(frame, c.expectedFrame == 0 ? 1 : c.expectedFrame) << c.name;
  }
}

TEST_F(Routines, RealtimeWaitUsesTheRealClock) {
  bool done = false;
  // Read before the routine starts, so the elapsed time checked at the end cannot come out shorter
  // than the wait itself.
  const double start = Time::RealTime();
  host->StartCoroutine([](bool* d) -> Routine {
    co_await WaitForSecondsRealtime(0.05f);
    *d = true;
  }(&done));
  // With a scale of zero and a zero delta, game time stands still, so only the real clock can end
  // the wait. The loop gives up after five seconds to keep a broken wait from hanging the run.
  Time::SetScale(0.0f);
  while (!done && Time::RealTime() - start < 5.0) Step(1, 0.0f);
  EXPECT_TRUE(done);
  EXPECT_GE(Time::RealTime() - start, 0.05);
}

TEST_F(Routines, RunsUpToTheFirstWaitAtStartAndNestedRoutinesRunToTheirEnd) {
  auto inner = [](Routines* t) -> Routine {
    t->Mark("inner-start");
    co_await NextFrame();
    t->Mark("inner-end");
  };
  auto outer = [inner](Routines* t) -> Routine {
    t->Mark("outer-start");
    // Awaiting a routine runs it at once up to its own first wait, which is why "inner-start"
    // carries the same frame number as "outer-start".
    co_await inner(t);
    t->Mark("outer-after");
  };
  host->StartCoroutine(outer(this));
  EXPECT_EQ(trace, (std::vector<std::string>{"outer-start@0", "inner-start@0"}));
  Step();
  // The outer routine goes on in the frame in which the inner one ends: returning from a nested
  // routine costs no extra frame.
  EXPECT_EQ(trace, (std::vector<std::string>{"outer-start@0", "inner-start@0", "inner-end@1", "outer-after@1"}));
}

TEST_F(Routines, WaitingOnAStartedRoutineAndOnAnOperation) {
  // Derives from nothing: a shared pointer to a type with an IsDone method is enough for co_await.
  struct Op {
    bool done = false;
    bool IsDone() const { return done; }
  };
  auto op = std::make_shared<Op>();
  // Forms a chain: this routine waits for the operation, and the next one waits for this routine
  // through its handle.
  auto slow = host->StartCoroutine([](std::shared_ptr<Op> o) -> Routine { co_await o; }(op));
  bool after = false;
  host->StartCoroutine([](Coroutine c, bool* a) -> Routine {
    co_await c;
    *a = true;
  }(slow, &after));
  Step(3);
  EXPECT_FALSE(after);
  EXPECT_FALSE(slow.IsFinished());
  op->done = true;
  // Two frames leave room for the first routine to see the operation done and for the second to
  // see the first one finished, whichever of them is stepped first.
  Step(2);
  EXPECT_TRUE(slow.IsFinished());
  EXPECT_TRUE(after);
}

TEST_F(Routines, CustomYieldIsAskedEachFrame) {
  struct Countdown : CustomYield {
    int left = 3;
    // Counts its own calls: the three frames give 2 > 0, 1 > 0 and 0 > 0, so the third ends the
    // wait. An extra call at the co_await itself would end it a frame early and fail the check
    // after two steps.
    bool KeepWaiting() override { return --left > 0; }
  };
  auto y = std::make_shared<Countdown>();
  bool done = false;
  host->StartCoroutine([](std::shared_ptr<CustomYield> w, bool* d) -> Routine {
    co_await w;
    *d = true;
  }(y, &done));
  Step(2);
  EXPECT_FALSE(done);
  Step(1);
  EXPECT_TRUE(done);
}

TEST_F(Routines, EndOnDeactivationAndDestructionButNotOnDisable) {
  int ticks = 0;
  auto forever = [](int* n) -> Routine {
    for (;;) {
      ++*n;
      co_await NextFrame();
    }
  };
  auto c = host->StartCoroutine(forever(&ticks));
  host->SetEnabled(false);
  Step(2);
  // One tick comes from the start and two from the steps, so a disabled component still has its
  // routines stepped.
  EXPECT_EQ(ticks, 3);
  host->SetEnabled(true);
  host->GetGameObject()->SetActive(false);
  // Deactivation ends the routine inside SetActive, before another frame runs. Activating the
  // object again later does not revive it, so a new routine is started below.
  EXPECT_TRUE(c.IsFinished());
  Step(2);
  EXPECT_EQ(ticks, 3);
  EXPECT_THROW(host->StartCoroutine(forever(&ticks)), InvalidOperationError);

  host->GetGameObject()->SetActive(true);
  auto d = host->StartCoroutine(forever(&ticks));
  DestroyImmediate(host);
  EXPECT_TRUE(d.IsFinished());
  // The reference still names the destroyed component, and starting on it throws another error
  // type than starting on an inactive object.
  EXPECT_THROW(host->StartCoroutine(forever(&ticks)), MissingObjectError);
}

TEST_F(Routines, StopCoroutineFromInsideAndAnExceptionEndTheRoutine) {
  // Passed by address because the handle exists only once StartCoroutine returns, while the body
  // already runs to its first wait inside that call. The body reads it only after that wait, when
  // it has been assigned.
  Coroutine self;
  int steps = 0;
  self = host->StartCoroutine([](Host* h, Coroutine* me, int* n) -> Routine {
    for (;;) {
      ++*n;
      co_await NextFrame();
      h->StopCoroutine(*me);
    }
  }(host.Get(), &self, &steps));
  // The start makes the first count. In frame 1 the routine stops itself, loops, makes the second
  // count and ends at the wait; the two further frames must add nothing.
  Step(3);
  // A routine that stops itself runs on to its next wait, then ends there.
  EXPECT_EQ(steps, 2);
  EXPECT_TRUE(self.IsFinished());

  auto failing = host->StartCoroutine([]() -> Routine {
    co_await NextFrame();
    throw std::runtime_error("routine failed");
  }());
  // The exception does not leave Step: it ends the routine and its text goes to the error log.
  Step();
  EXPECT_TRUE(failing.IsFinished());
  EXPECT_TRUE(Logs().Contains(LogLevel::Error, "routine failed"));
}

// Waits first, so that the exception is thrown when the routine is resumed in a frame, not while
// it is being started. The pointer is kept across that wait, so the text must outlive it, as the
// string literals used here do.
Routine FailAfterAFrame(const char* what) {
  co_await NextFrame();
  throw std::runtime_error(what);
}

// A nested routine's exception reaches the frame awaiting it: caught there,
// the routine goes on; not caught, it ends the routine and is logged.
TEST_F(Routines, ANestedRoutinesExceptionReachesItsCaller) {
  bool caught = false;
  bool wentOn = false;
  auto catching = host->StartCoroutine([](bool* c, bool* on) -> Routine {
    try {
      co_await FailAfterAFrame("caught inside");
    } catch (const std::runtime_error& e) {
      *c = std::string(e.what()) == "caught inside";
    }
    // Shows that a routine can still wait after catching. The wait stands after the handler
    // because C++ forbids co_await inside one.
    co_await NextFrame();
    *on = true;
  }(&caught, &wentOn));
  auto passing = host->StartCoroutine([]() -> Routine {
    co_await FailAfterAFrame("passed up");
    ADD_FAILURE() << "the caller went on after an exception it did not catch";
  }());
  // The exceptions come in frame 1 and the catching routine resumes in frame 2, which leaves one
  // frame to spare.
  Step(3);
  EXPECT_TRUE(caught);
  EXPECT_TRUE(wentOn);
  EXPECT_TRUE(catching.IsFinished());
  EXPECT_TRUE(passing.IsFinished());
  EXPECT_TRUE(Logs().Contains(LogLevel::Error, "passed up"));
  EXPECT_FALSE(Logs().Contains(LogLevel::Error, "caught inside"));
}

// Ended routines leave the scheduler between frames while the others move
// up: every handle still stops its own routine, and the rest keep stepping.
TEST_F(Routines, HandlesKeepTheirRoutinesAsEndedOnesLeave) {
  constexpr int kCount = 6;
  int ticks[kCount] = {};
  std::vector<Coroutine> handles;
  for (int i = 0; i < kCount; ++i)
    handles.push_back(host->StartCoroutine([](int* n) -> Routine {
      for (;;) {
        ++*n;
        co_await NextFrame();
      }
    }(&ticks[i])));
  host->StopCoroutine(handles[0]);
  host->StopCoroutine(handles[2]);
  Step();
  host->StopCoroutine(handles[4]);  // listed at another place since the last frame
  Step(2);
  // Every routine counts once at its start. Routines 0 and 2 are stopped before the first step and
  // stay at 1, routine 4 gets one step and stays at 2, and the others get all three and reach 4.
  const int expected[kCount] = {1, 4, 1, 4, 2, 4};
  for (int i = 0; i < kCount; ++i) {
    EXPECT_EQ(ticks[i], expected[i]) << "routine " << i;
    EXPECT_EQ(handles[static_cast<size_t>(i)].IsFinished(), expected[i] != 4) << "routine " << i;
  }
}

TEST_F(Routines, StopAllCoroutinesFreesNestedFrames) {
  auto alive = std::make_shared<int>(0);
  std::weak_ptr<int> watch = alive;
  // Both frames hold a share of the integer, `keep` in the outer one and `k` in the nested one,
  // and the test moves its own share in. The weak pointer therefore expires only if both frames
  // are freed.
  host->StartCoroutine([](std::shared_ptr<int> keep) -> Routine {
    co_await [](std::shared_ptr<int> k) -> Routine {
      co_await WaitForSeconds(100);
      (void)k;
    }(keep);
  }(std::move(alive)));
  EXPECT_FALSE(watch.expired());
  host->StopAllCoroutines();
  EXPECT_TRUE(watch.expired());
}

// A handle kept after the routine has ended, its frames been freed and it
// has left the scheduler still reads its state, and a routine started later
// can wait on it.
TEST_F(Routines, AHandleOutlivesTheFramesOfItsRoutine) {
  // Has no wait, so it is over before StartCoroutine returns, whereas the next one is cut off
  // inside a nested wait.
  Coroutine ended = host->StartCoroutine([]() -> Routine { co_return; }());
  Coroutine stopped = host->StartCoroutine([]() -> Routine {
    co_await [](int depth) -> Routine { co_await WaitForSeconds(100.0f * static_cast<float>(depth)); }(1);
  }());
  host->StopCoroutine(stopped);
  EXPECT_TRUE(ended.IsFinished());
  EXPECT_TRUE(stopped.IsFinished());
  // Gives the scheduler frames in which to drop both routines before anything waits on their
  // handles.
  Step(2);
  bool resumed = false;
  host->StartCoroutine([](Coroutine a, Coroutine b, bool* r) -> Routine {
    co_await a;
    co_await b;
    *r = true;
  }(ended, stopped, &resumed));
  Step(3);
  EXPECT_TRUE(resumed);
}

}  // namespace

namespace {

Routine WaitOnACapturingPredicate(std::shared_ptr<int> kept, bool* go) {
  // The predicate is named first and moved into the wait, so the capturing lambda is not a
  // temporary of the co_await operand.
  auto ready = [kept, go] { return *go && *kept == 7; };
  co_await WaitUntil(std::move(ready));
  EXPECT_EQ(*kept, 7);
}

TEST_F(Routines, APredicateKeepsWhatItCapturesUntilTheRoutineEnds) {
  auto kept = std::make_shared<int>(7);
  bool go = false;
  auto c = host->StartCoroutine(WaitOnACapturingPredicate(kept, &go));
  Step();
  EXPECT_GE(kept.use_count(), 2);
  go = true;
  Step();
  EXPECT_TRUE(c.IsFinished());
  // The count is back to the test's own share, so both the parameter and the predicate's copy went
  // with the routine.
  EXPECT_EQ(kept.use_count(), 1);
}

// The natural form: the capturing predicate written inside the co_await
// operand. A compiler that destroys that temporary twice (g++ 12) drops the
// shared count once too often: the object is freed while the routine and
// the test still hold it (a use after free under the address sanitizer).
Routine WaitOnAPredicateWrittenInTheWait(std::shared_ptr<int> kept, bool* go) {
  co_await WaitUntil([kept, go] { return *go && *kept == 7; });
  EXPECT_EQ(*kept, 7);
  // A use count is never negative, so this condition is false and the wait does not hold the
  // routine back. It puts a second capturing predicate through the same kind of expression.
  co_await WaitWhile([kept] { return *kept == 7 && kept.use_count() < 0; });
}

TEST_F(Routines, APredicateWrittenInsideTheWaitKeepsWhatItCaptures) {
  auto kept = std::make_shared<int>(7);
  bool go = false;
  auto c = host->StartCoroutine(WaitOnAPredicateWrittenInTheWait(kept, &go));
  Step();
  EXPECT_GE(kept.use_count(), 3);  // the test, the routine's parameter, the predicate
  go = true;
  Step(3);
  EXPECT_TRUE(c.IsFinished());
  // Exactly one share must be left: a predicate that leaked would leave more.
  EXPECT_EQ(kept.use_count(), 1);
  EXPECT_EQ(*kept, 7);
}

}  // namespace
