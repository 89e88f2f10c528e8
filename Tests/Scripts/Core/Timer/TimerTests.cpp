/*
 * Steps the engine in fixed frames and checks what timers call back and report. Timer::Register
 * hands each timer to a TimerManager component, made on first use if the scene has none. A new
 * timer waits in a queue until the manager's next step, which takes it into its list and walks the
 * list in registration order. That two-stage path decides what a callback can still change in the
 * current frame and which timers the bulk calls reach, so the order of registering and stepping
 * matters in these tests.
 */
#include "Scripts/Core/Timer/Timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Engine/Core/Time.h"
#include "Engine/Scene/GameObject.h"
#include "Engine/Scene/SceneManager.h"
#include "Scripts/Core/Timer/TimerExtensions.h"
#include "Tests/Support/EngineFixture.h"

namespace {

using Game::Core::Timer;
using Engine::LogLevel;
using Engine::Time;

constexpr float kDt = 0.25f;  // exact in binary, so game times add up exactly

class Timers : public TestSupport::EngineFixture {
 protected:
  // Targets in these tests are multiples of kDt, so the loop lands on them exactly; another target
  // would be overshot by less than a frame. Game time must be running: at a time scale of 0 the
  // loop would not end.
  void StepTo(double gameTime) {
    while (Time::Now() < gameTime) Step(1, kDt);
  }
  static float Now() { return static_cast<float>(Time::Now()); }
};

// Registered at 10.0 for 2 s, the timer is due at 12.0. At 11.75 it reads 1.75 elapsed, and 1.75 /
// 2 = 0.875 complete.
TEST_F(Timers, CompletesInTheFirstManagerStepAtOrPastTheFireTime) {
  StepTo(10.0);
  std::vector<float> completedAt;
  auto timer = Timer::Register(2.0f, [&] { completedAt.push_back(Now()); });
  EXPECT_FLOAT_EQ(timer->GetTimeElapsed(), 0.0f);
  StepTo(11.75);
  EXPECT_TRUE(completedAt.empty());
  EXPECT_FLOAT_EQ(timer->GetTimeElapsed(), 1.75f);
  EXPECT_FLOAT_EQ(timer->GetTimeRemaining(), 0.25f);
  EXPECT_FLOAT_EQ(timer->GetRatioComplete(), 0.875f);
  EXPECT_FLOAT_EQ(timer->GetRatioRemaining(), 0.125f);
  Step(1, kDt);
  EXPECT_EQ(completedAt, (std::vector<float>{12.0f}));
  EXPECT_TRUE(timer->isCompleted());
  EXPECT_TRUE(timer->isDone());
  Step(8, kDt);
  EXPECT_EQ(completedAt.size(), 1u);
  EXPECT_FLOAT_EQ(timer->GetTimeElapsed(), 2.0f);
}

TEST_F(Timers, ProgressReceivesElapsedAndExactlyTheDurationOnTheExpiryFrame) {
  std::vector<float> progress;
  // The arguments after the completion callback are looped, real time and the progress callback.
  // The returned pointer is dropped: the manager keeps the timer alive.
  Timer::Register(1.0f, nullptr, false, false, [&](float e) { progress.push_back(e); });
  Step(5, kDt);
  EXPECT_EQ(progress, (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
}

TEST_F(Timers, TimersExpiringAmidTheListLeaveTheOthersInRegistrationOrder) {
  std::vector<int> order;
  // Due by frame: indexes 1 and 3 in the first, 0 and 4 in the second, 2 in the third. Index 0 is
  // cancelled in the first frame, so it never reaches the order list.
  const float durations[] = {0.5f, 0.25f, 0.75f, 0.25f, 0.5f};
  std::vector<std::shared_ptr<Timer>> timers;
  for (int i = 0; i < 5; ++i) timers.push_back(Timer::Register(durations[i], [&order, i] { order.push_back(i); }));
  // A looping timer late in the list cancels the first one from its callback,
  // after the walk has passed it.
  auto canceller = Timer::Register(0.25f, [&] { timers[0]->Cancel(); }, true);
  Step(1, kDt);
  EXPECT_EQ(order, (std::vector<int>{1, 3}));
  EXPECT_TRUE(timers[0]->isCancelled());
  Step(2, kDt);
  EXPECT_EQ(order, (std::vector<int>{1, 3, 4, 2}));
  canceller->Cancel();
}

// A timer registered inside a callback joins the walk in the next frame, even with a duration of
// 0. Otherwise a callback that registers another zero-duration timer could keep one step going
// without end.
TEST_F(Timers, ZeroDurationTimerRegisteredDuringThePassExpiresInTheNextFrame) {
  std::shared_ptr<Timer> inner;
  int innerDone = 0;
  int64_t registeredIn = 0;
  int64_t expiredIn = 0;
  Timer::Register(0.5f, [&] {
    registeredIn = Time::FrameCount();
    inner = Timer::Register(0.0f, [&] {
      ++innerDone;
      expiredIn = Time::FrameCount();
    });
  });
  Step(2, kDt);
  ASSERT_TRUE(inner);
  EXPECT_EQ(innerDone, 0);
  Step(1, kDt);
  EXPECT_EQ(innerDone, 1);
  EXPECT_EQ(expiredIn, registeredIn + 1);
  // Ratios of a zero duration read as expired.
  EXPECT_FLOAT_EQ(inner->GetRatioComplete(), 1.0f);
  EXPECT_FLOAT_EQ(inner->GetRatioRemaining(), 0.0f);
}

TEST_F(Timers, LoopingTimerRestartsAtTheExpiryFrameAndNeverCompletes) {
  std::vector<float> at;
  auto timer = Timer::Register(1.0f, [&] { at.push_back(Now()); }, true);
  // 0.75-second frames: fire times drift with the frames, not with the old fire time.
  Step(6, 0.75f);
  EXPECT_EQ(at, (std::vector<float>{1.5f, 3.0f, 4.5f}));
  EXPECT_FALSE(timer->isCompleted());
  EXPECT_FALSE(timer->isDone());
  // Clearing the flag lets the current round finish: due at 5.5, it calls back once more at 6.0
  // and then completes.
  timer->SetIsLooped(false);
  Step(2, 0.75f);
  EXPECT_TRUE(timer->isCompleted());
  EXPECT_EQ(at.size(), 4u);
}

// Paused after 1 s, held for 20 frames (5 s) and resumed at 6.0, the timer has 2 s left, so it is
// due near 8.0 instead of 3.0.
TEST_F(Timers, PauseFreezesElapsedAndShiftsTheFireTime) {
  std::vector<float> at;
  auto timer = Timer::Register(3.0f, [&] { at.push_back(Now()); });
  StepTo(1.0);
  timer->Pause();
  timer->Pause();  // ignored
  EXPECT_TRUE(timer->isPaused());
  for (int i = 0; i < 20; ++i) {
    Step(1, kDt);
    EXPECT_FLOAT_EQ(timer->GetTimeElapsed(), 1.0f);
  }
  ASSERT_FLOAT_EQ(Now(), 6.0f);
  Timer::Resume(timer);
  EXPECT_FALSE(timer->isPaused());
  StepTo(9.0);
  ASSERT_EQ(at.size(), 1u);
  EXPECT_NEAR(at[0], 8.0f, kDt + 1e-4f);  // about 2 seconds after the resume
}

// The old due time outranks the cancelled state in GetTimeElapsed: after a cancel at 1.0 it reads
// 1.0 up to 2.75, but the full duration from 3.0 on.
TEST_F(Timers, CancelFreezesElapsedUntilTheOldFireTimeAndNeverCompletes) {
  int done = 0;
  auto timer = Timer::Register(3.0f, [&] { ++done; });
  StepTo(1.0);
  Timer::Cancel(timer);
  EXPECT_TRUE(timer->isCancelled());
  EXPECT_TRUE(timer->isDone());
  StepTo(2.75);
  EXPECT_FLOAT_EQ(timer->GetTimeElapsed(), 1.0f);
  StepTo(3.0);
  EXPECT_FLOAT_EQ(timer->GetTimeElapsed(), 3.0f);
  Step(4, kDt);
  EXPECT_EQ(done, 0);
  // Cancel of a paused timer keeps the pause's elapsed value and clears the pause.
  auto paused = Timer::Register(3.0f, nullptr);
  Step(2, kDt);
  // Paused 0.5 s in and cancelled 0.5 s later: if the cancel recorded its own moment, elapsed
  // would read 1.0.
  paused->Pause();
  Step(2, kDt);
  paused->Cancel();
  EXPECT_FALSE(paused->isPaused());
  EXPECT_FLOAT_EQ(paused->GetTimeElapsed(), 0.5f);
  Timer::Cancel(nullptr);  // the static forms ignore a missing timer
  Timer::Pause(nullptr);
  Timer::Resume(nullptr);
}

TEST_F(Timers, OwnerDestroyedEndsTheTimerAndAnOwnerDeadAtRegistrationIsIgnored) {
  auto owner = Engine::GameObject::Create("owner");
  int ownedDone = 0;
  std::vector<float> ownedProgress;
  auto owned = TimerExtensions::RegisterTimer(owner, 1.0f, [&] { ++ownedDone; }, false,
                                              [&](float e) { ownedProgress.push_back(e); });
  Step(1, kDt);
  EXPECT_EQ(ownedProgress.size(), 1u);
  // This destruction is deferred, so the owned timer still gets one more progress call, which
  // makes the 2 counted below.
  Engine::Destroy(owner);
  Step(1, kDt);  // the owner dies at the end of this frame
  EXPECT_TRUE(owned->isDone());
  Step(8, kDt);
  EXPECT_EQ(ownedDone, 0);
  EXPECT_EQ(ownedProgress.size(), 2u);

  // An owner already destroyed: the timer runs ownerless.
  int ownerlessDone = 0;
  auto ownerless = TimerExtensions::RegisterTimer(owner, 0.5f, [&] { ++ownerlessDone; });
  Step(3, kDt);
  EXPECT_EQ(ownerlessDone, 1);
  EXPECT_TRUE(ownerless->isCompleted());
}

// The first step takes the live timer into the manager's list; the waiting one is still queued
// when the bulk calls run. Pause-all and resume-all go over the list only, while cancel-all also
// empties the queue.
TEST_F(Timers, CancelAllDropsWaitingTimersUncancelledAndPauseAllLeavesThemAlone) {
  int ran = 0;
  auto live = Timer::Register(1.0f, [&] { ++ran; });
  Step(1, kDt);
  auto waiting = Timer::Register(0.5f, [&] { ++ran; });
  Timer::PauseAllRegisteredTimers();
  EXPECT_TRUE(live->isPaused());
  EXPECT_FALSE(waiting->isPaused());
  Timer::ResumeAllRegisteredTimers();
  EXPECT_FALSE(live->isPaused());

  Timer::CancelAllRegisteredTimers();
  EXPECT_TRUE(live->isCancelled());
  EXPECT_FALSE(waiting->isCancelled());
  Step(10, kDt);
  EXPECT_EQ(ran, 0);
  EXPECT_FALSE(waiting->isDone());  // dropped: it never ran and never became done
}

// Cancel-all replaces the list that held the only lasting reference to the running timer. The step
// must hold its own reference during the call, or the closure would be freed before it increments
// the counter.
TEST_F(Timers, CancelAllFromACallbackCancelsTheRestAndTheRunningTimerOutlivesItsCallback) {
  int ran = 0;
  int laterProgress = 0;
  // The test keeps no reference to the first timer: only the manager's list does.
  Timer::Register(0.25f, [&] {
    Timer::CancelAllRegisteredTimers();
    ++ran;  // still inside the timer whose list was just replaced
  });
  auto later = Timer::Register(5.0f, nullptr, false, false, [&](float) { ++laterProgress; });
  Step(1, kDt);
  EXPECT_EQ(ran, 1);
  EXPECT_TRUE(later->isCancelled());
  EXPECT_EQ(laterProgress, 0);  // the walk ended with the replaced list
  Step(4, kDt);
  EXPECT_EQ(ran, 1);
  auto again = Timer::Register(0.25f, [&] { ++ran; });  // the manager goes on
  Step(1, kDt);
  EXPECT_EQ(ran, 2);
}

// The exception leaves the step before the timer is marked complete, so it stays listed and due,
// and calls back again in the next frame. Timers behind it miss their progress call for that
// frame.
TEST_F(Timers, ThrowingCallbackEndsTheStepAndItsTimerExpiresAgainNextFrame) {
  int throws = 0;
  int laterProgress = 0;
  auto thrower = Timer::Register(0.25f, [&] {
    if (++throws == 1) throw std::runtime_error("callback failed");
  });
  auto later = Timer::Register(5.0f, nullptr, false, false, [&](float) { ++laterProgress; });
  Step(1, kDt);
  EXPECT_EQ(throws, 1);
  EXPECT_EQ(laterProgress, 0);  // not advanced in the frame of the exception
  EXPECT_FALSE(thrower->isDone());
  EXPECT_TRUE(Logs().Contains(LogLevel::Error, "callback failed"));
  Step(1, kDt);
  EXPECT_EQ(throws, 2);
  EXPECT_TRUE(thrower->isCompleted());
  EXPECT_EQ(laterProgress, 1);
}

// Every change a callback can make during the manager's step. The list is
// A (0.25 s), B (5 s), C (0.25 s, the actor), D (5 s): A completes first in
// the frame, so the walk has closed up behind it when C calls back.
TEST_F(Timers, CallbacksMayChangeAnyTimerAndTheStepGoesOn) {
  // The callbacks capture this state by reference, so it must outlive the timers of its case.
  struct World {
    Engine::Ref<Engine::GameObject> ownerC, ownerD;
    std::shared_ptr<Timer> a, b, c, d, added;
    int bProgress = 0, dProgress = 0, cCompletions = 0, addedRuns = 0;
  };
  // The before step, which may be null, runs ahead of the frame, the action inside C's callback,
  // and the check after the frame.
  struct Case {
    const char* name;
    bool fromProgress;  // the action runs in C's progress callback, else in its completion
    std::function<void(World&)> before, action, check;
  };
  auto manager = [] { return Engine::SceneManager::FindFirst<Timer::TimerManager>(); };
  const Case cases[] = {
      {"pause all", false, nullptr, [](World&) { Timer::PauseAllRegisteredTimers(); },
       [&](World& w) {
         // The pause reaches both B, already walked in this frame, and D, still to come.
         EXPECT_TRUE(w.b->isPaused());
         EXPECT_TRUE(w.d->isPaused());
         EXPECT_EQ(w.dProgress, 0);  // reached paused: its start moves, nothing is called
         Step(8, kDt);
         EXPECT_EQ(w.bProgress, 1);
         EXPECT_FLOAT_EQ(w.d->GetTimeElapsed(), kDt);  // frozen where the pause found it
         Timer::ResumeAllRegisteredTimers();
         Step(1, kDt);
         EXPECT_EQ(w.dProgress, 1);
       }},
      {"resume all", false,
       [](World& w) {
         w.b->Pause();
         w.d->Pause();
       },
       [](World&) { Timer::ResumeAllRegisteredTimers(); },
       [](World& w) {
         EXPECT_FALSE(w.b->isPaused());
         EXPECT_EQ(w.bProgress, 0);  // walked past while still paused
         EXPECT_EQ(w.dProgress, 1);  // resumed before the walk reached it
       }},
      {"cancel all", false, nullptr,
       [](World& w) {
         // Registered first, so that cancel-all finds it in the queue.
         w.added = Timer::Register(0.0f, [&w] { ++w.addedRuns; });
         Timer::CancelAllRegisteredTimers();
       },
       [&](World& w) {
         EXPECT_TRUE(w.b->isCancelled());
         EXPECT_TRUE(w.d->isCancelled());
         EXPECT_EQ(w.dProgress, 0);  // the step ended with the cancelled list
         Step(2, kDt);
         EXPECT_EQ(w.addedRuns, 0);  // dropped while waiting
         EXPECT_FALSE(w.added->isDone());
       }},
      {"cancel a later timer", false, nullptr, [](World& w) { w.d->Cancel(); },
       [](World& w) {
         EXPECT_EQ(w.dProgress, 0);
         EXPECT_EQ(w.bProgress, 1);
       }},
      {"register during the walk", false, nullptr,
       [](World& w) { w.added = Timer::Register(0.0f, [&w] { ++w.addedRuns; }); },
       [&](World& w) {
         EXPECT_EQ(w.addedRuns, 0);
         EXPECT_EQ(w.dProgress, 1);
         Step(1, kDt);
         EXPECT_EQ(w.addedRuns, 1);
       }},
      {"destroy a later timer's owner", false, nullptr, [](World& w) { Engine::DestroyImmediate(w.ownerD); },
       [](World& w) {
         // DestroyImmediate acts inside the callback, so the owner is already gone when the walk
         // gets to D.
         EXPECT_TRUE(w.d->isDone());
         EXPECT_EQ(w.dProgress, 0);
       }},
      {"destroy its own owner", false, nullptr, [](World& w) { Engine::DestroyImmediate(w.ownerC); },
       [](World& w) {
         EXPECT_TRUE(w.c->isDone());
         EXPECT_EQ(w.dProgress, 1);
       }},
      {"cancel itself from its progress callback", true, nullptr, [](World& w) { w.c->Cancel(); },
       [](World& w) {
         // In the expiry frame progress is reported before completion, so this cancel still comes
         // in time.
         EXPECT_EQ(w.cCompletions, 0);  // a cancelled timer never completes
         EXPECT_EQ(w.dProgress, 1);
       }},
      {"loop itself", false, nullptr, [](World& w) { w.c->SetIsLooped(true); },
       [&](World& w) {
         // The loop flag is read after the callback: set there, it restarts C, which is due again
         // one frame later.
         EXPECT_FALSE(w.c->isCompleted());
         Step(1, kDt);
         EXPECT_EQ(w.cCompletions, 2);
       }},
      {"throw", false, nullptr, [](World&) { throw std::runtime_error("timer callback failed"); },
       [&](World& w) {
         EXPECT_EQ(w.dProgress, 0);  // the step ended at the exception
         EXPECT_FALSE(w.c->isDone());
         EXPECT_TRUE(Logs().Contains(LogLevel::Error, "timer callback failed"));
         Step(1, kDt);
         // C is still due and expires again. The action is skipped this time, so nothing throws
         // and D gets its turn.
         EXPECT_EQ(w.cCompletions, 2);
         EXPECT_EQ(w.dProgress, 1);
       }},
      // Last: the timers go with the manager.
      {"destroy the manager", false, nullptr,
       [&](World&) { Engine::DestroyImmediate(manager()->GetGameObject()); },
       [&](World& w) {
         // Register throws once the manager is destroyed, so a case placed after this one would
         // fail at its first registration.
         EXPECT_EQ(w.dProgress, 0);
         EXPECT_THROW(Timer::Register(1.0f, nullptr), Engine::InvalidOperationError);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    w.ownerC = Engine::GameObject::Create("C");
    w.ownerD = Engine::GameObject::Create("D");
    // The action runs on C's first completion only; the loop and throw cases complete C twice and
    // would otherwise repeat it.
    auto act = [&w, &c] {
      if (++w.cCompletions == 1 || c.fromProgress) c.action(w);
    };
    // Registration order is walk order, so A and B are reached before C, and D after it.
    w.a = Timer::Register(kDt, nullptr);
    w.b = Timer::Register(5.0f, nullptr, false, false, [&w](float) { ++w.bProgress; });
    if (c.fromProgress)
      w.c = TimerExtensions::RegisterTimer(
          w.ownerC, kDt, [&w] { ++w.cCompletions; }, false, [&](float) { c.action(w); });
    else
      w.c = TimerExtensions::RegisterTimer(w.ownerC, kDt, act);
    w.d = TimerExtensions::RegisterTimer(w.ownerD, 5.0f, nullptr, false, [&w](float) { ++w.dProgress; });
    if (c.before) c.before(w);
    Step(1, kDt);
    EXPECT_TRUE(w.a->isCompleted());
    c.check(w);
    // B and D run for 5 s and their callbacks refer to w, which ends with this pass, so they are
    // cancelled before the next case.
    if (manager()) Timer::CancelAllRegisteredTimers();
    Step(1, kDt);
  }
}

// The count is lowered before the tick callback gets it, so 3 ticks carry 2, 1 and 0. The tick
// that carries 0 is followed by completion, and the looped timer is cancelled.
TEST_F(Timers, RepeatTickerCountsDownThenCompletesAndCancels) {
  auto owner = Engine::GameObject::Create("ticker");
  std::vector<std::pair<float, int>> ticks;
  std::vector<float> completed;
  auto timer = TimerExtensions::RegisterTimer(
      owner, 1.0f, 3, [&](int left) { ticks.emplace_back(Now(), left); }, [&] { completed.push_back(Now()); });
  EXPECT_TRUE(timer->isLooped());
  StepTo(5.0);
  EXPECT_EQ(ticks, (std::vector<std::pair<float, int>>{{1.0f, 2}, {2.0f, 1}, {3.0f, 0}}));
  EXPECT_EQ(completed, (std::vector<float>{3.0f}));
  EXPECT_TRUE(timer->isCancelled());

  // A count of 0 ticks once with -1 and completes at the first expiry; a
  // missing tick callback is skipped.
  std::vector<int> once;
  int onceDone = 0;
  TimerExtensions::RegisterTimer(owner, 0.5f, 0, [&](int left) { once.push_back(left); }, [&] { ++onceDone; });
  int silentDone = 0;
  TimerExtensions::RegisterTimer(owner, 0.5f, 2, nullptr, [&] { ++silentDone; });
  // Eight frames make four intervals of 0.5 s: the ticker with count 0 must stop after its first,
  // the one with count 2 after its second.
  Step(8, kDt);
  EXPECT_EQ(once, (std::vector<int>{-1}));
  EXPECT_EQ(onceDone, 1);
  EXPECT_EQ(silentDone, 1);
}

// The owner is gone soon after the tick at 1.0, so the ticks due at 2.0 and 3.0 and the completion
// are lost.
TEST_F(Timers, RepeatTickerWhoseOwnerDiesEndsWithoutCompletion) {
  auto owner = Engine::GameObject::Create("ticker");
  int ticksSeen = 0;
  int done = 0;
  TimerExtensions::RegisterTimer(owner, 1.0f, 3, [&](int) { ++ticksSeen; }, [&] { ++done; });
  StepTo(1.0);
  Engine::Destroy(owner);
  StepTo(5.0);
  EXPECT_EQ(ticksSeen, 1);
  EXPECT_EQ(done, 0);
}

TEST_F(Timers, RealTimeRunsUnderTimeScaleZeroAndGameTimeDoesNot) {
  Time::SetScale(0.0f);
  int realDone = 0;
  int gameDone = 0;
  auto real = Timer::Register(0.05f, [&] { ++realDone; }, false, true);
  auto game = Timer::Register(0.05f, [&] { ++gameDone; });
  EXPECT_TRUE(real->usesRealTime());
  // The sleeps let real time pass; 0.05 s takes about 25 of them. The limit of 2000 turns a timer
  // that does not expire into a failure instead of a hang.
  for (int i = 0; i < 2000 && realDone == 0; ++i) {
    Step(1, kDt);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(realDone, 1);
  EXPECT_EQ(gameDone, 0);
  EXPECT_FLOAT_EQ(game->GetTimeElapsed(), 0.0f);
}

TEST_F(Timers, ManagerPlacedInASceneIsUsedAndNoSingletonObjectIsMade) {
  Engine::SceneManager::Load({"Level", [](Engine::Scene&) {
                                Engine::GameObject::Create("timers")->AddComponent<Timer::TimerManager>();
                              }});
  // The scene must be in place before the first Register, which would otherwise make a manager of
  // its own.
  Step(1, kDt);
  int done = 0;
  Timer::Register(0.25f, [&] { ++done; });
  Step(1, kDt);
  EXPECT_EQ(done, 1);
  auto managers = Engine::SceneManager::FindAll<Timer::TimerManager>();
  ASSERT_EQ(managers.size(), 1u);
  EXPECT_EQ(managers[0]->GetGameObject()->GetName(), "timers");
}

TEST_F(Timers, CreatedManagerIsASceneSingletonAndAfterItsDestructionRegisterRefuses) {
  Timer::Register(1.0f, nullptr);
  auto manager = Engine::SceneManager::FindFirst<Timer::TimerManager>();
  ASSERT_TRUE(manager);
  EXPECT_EQ(manager->GetGameObject()->GetName(), "(singleton) TimerManager");
  Engine::Destroy(manager->GetGameObject());
  // The destruction is deferred, so a frame has to pass before Register finds its manager gone. It
  // then throws instead of making a second one.
  Step(1, kDt);
  EXPECT_THROW(Timer::Register(1.0f, nullptr), Engine::InvalidOperationError);
}

}  // namespace
