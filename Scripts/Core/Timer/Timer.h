// Game::Core::Timer: an owner-bound timer. It waits `duration` seconds of game
// time (scaled, fixed within a frame) or real time (unaffected by the time
// scale), may report its elapsed time every frame, calls its completion at
// each expiry, may loop, and can be paused, resumed and cancelled. A timer
// with an owner ends by itself once the owner is destroyed (the engine's
// destroyed-object test); an owner that is missing or already destroyed at
// registration leaves the timer ownerless.
//
//   auto t = Timer::Register(2.0f, [] { ... });
//   auto tick = target->RegisterTimer(...);          // see TimerExtensions
//
// Timer::TimerManager (a scene singleton) advances every live timer once per
// frame. A new timer joins at the start of the manager's next per-frame step:
// later in the same frame when the manager has not stepped yet, else in the
// next frame; a timer registered by a callback during the step joins in the
// next frame. Done timers (completed, cancelled, owner destroyed) leave the
// manager's list at the end of the step in which they are found done; the
// Timer object stays readable by whoever holds it.
//
// Elapsed time: `duration` once completed or once the world time reaches the
// fire time (start + duration, also for a cancelled or paused timer), else
// the value frozen by Cancel, else the value frozen by Pause, else world time
// minus start. While paused, the start moves forward with the time spent.
// A timer of duration 0 reports ratios as for an expired timer: complete 1,
// remaining 0 (no division by zero).
//
// Callbacks are not guarded: an exception from one ends that frame's step
// (later timers are not advanced, none is removed) and reaches the engine's
// log; a timer whose completion threw expires again in the next frame.
//
// Changes made inside a callback (progress or completion) during the step:
//   - Register: the new timer joins in the next frame.
//   - Pause, Resume, Cancel of any timer, and PauseAllRegisteredTimers /
//     ResumeAllRegisteredTimers: at once, on every live timer, walked or
//     not; the step goes on and advances the rest as they now stand (a
//     paused one only moves its start).
//   - CancelAllRegisteredTimers: cancels every live timer and drops the
//     waiting ones; the step ends after that callback.
//   - A timer cancelled, or whose owner is destroyed, by its own progress
//     callback calls no completion in that advance.
//   - SetIsLooped inside a timer's own completion decides that expiry: the
//     flag is read after the completion returns.
//   - Destroying an owner: its timer is done at once and is not advanced
//     again; destroying the manager ends the step after that callback (its
//     timers are gone with it).
// The running timer stays alive through its callbacks whatever they do.
//
// Register throws Engine::InvalidOperationError when no manager can be had
// (the manager was destroyed and the singleton base yields none).
//
// Threads: main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Engine/Core/Object.h"
#include "Scripts/Core/Common/SingletonObject.h"

namespace Game::Core {

class Timer {
 public:
  class TimerManager;

  static std::shared_ptr<Timer> Register(float duration, std::function<void()> onComplete, bool isLooped = false,
                                         bool useRealTime = false, std::function<void(float)> onUpdate = {},
                                         Engine::Ref<Engine::Object> autoDestroyOwner = {});
  // The static forms do nothing for a null timer.
  static void Cancel(const std::shared_ptr<Timer>& timer);
  static void Pause(const std::shared_ptr<Timer>& timer);
  static void Resume(const std::shared_ptr<Timer>& timer);
  // The manager's CancelAllTimers / PauseAllTimers / ResumeAllTimers, when a
  // manager exists and is alive.
  static void CancelAllRegisteredTimers();
  static void PauseAllRegisteredTimers();
  static void ResumeAllRegisteredTimers();

  float duration() const noexcept { return m_duration; }
  bool isLooped() const noexcept { return m_isLooped; }
  void SetIsLooped(bool value) noexcept { m_isLooped = value; }
  bool isCompleted() const noexcept { return m_isCompleted; }
  bool usesRealTime() const noexcept { return m_usesRealTime; }
  bool isPaused() const noexcept { return _timeElapsedBeforePause.has_value(); }
  bool isCancelled() const noexcept { return _timeElapsedBeforeCancel.has_value(); }
  bool isDone() const noexcept { return m_isCompleted || isCancelled() || isOwnerDestroyed(); }

  // Cancel, Pause and Resume of a done timer are ignored, as are Pause of a
  // paused timer and Resume of a running one.
  void Cancel();
  void Pause();
  void Resume();
  float GetTimeElapsed() const;
  float GetTimeRemaining() const;
  float GetRatioComplete() const;
  float GetRatioRemaining() const;

  Timer(const Timer&) = delete;             // deleted on purpose
  Timer& operator=(const Timer&) = delete;  // deleted on purpose

 private:
  struct Token {};

 public:
  // Only Register makes timers (the token is private).
  Timer(Token, float duration, std::function<void()> onComplete, std::function<void(float)> onUpdate, bool isLooped,
        bool usesRealTime, Engine::Ref<Engine::Object> autoDestroyOwner);

 private:
  bool isOwnerDestroyed() const noexcept { return _hasAutoDestroyOwner && !m_Cold->_autoDestroyOwner; }
  float GetWorldTime() const;
  // Running on game time, with no owner and no progress callback: a frame's
  // advance only stamps the time and tests for expiry.
  bool IsPlainRunning() const noexcept { return m_FullAdvance == 0; }
  // Keeps m_FullAdvance in step with the flags and values it summarises.
  void SyncFullAdvance() noexcept {
    m_FullAdvance = static_cast<uint8_t>((m_usesRealTime || _hasAutoDestroyOwner || m_hasOnUpdate ? 1 : 0) |
                                         (m_isCompleted ? 2 : 0) | (_timeElapsedBeforeCancel ? 4 : 0) |
                                         (_timeElapsedBeforePause ? 8 : 0));
  }
  float GetFireTime() const noexcept { return _startTime + m_duration; }
  float GetTimeDelta() const { return GetWorldTime() - _lastUpdateTime; }
  // One per-frame advance, made by the manager with the frame's game time;
  // true when it called a callback.
  bool Update(float gameTime);

  // What every frame's advance reads comes first, in one cache line.
  float m_duration;
  float _startTime = 0.0f;
  float _lastUpdateTime = 0.0f;
  bool m_isLooped;
  bool m_isCompleted = false;
  bool m_usesRealTime;
  const bool _hasAutoDestroyOwner;  // an owner was passed and alive at registration
  const bool m_hasOnUpdate;
  uint8_t m_FullAdvance = 1;  // 0 when IsPlainRunning (see SyncFullAdvance)
  std::optional<float> _timeElapsedBeforeCancel;
  std::optional<float> _timeElapsedBeforePause;
  // What a frame's advance reads only for timers that need it.
  struct Cold {
    const std::function<void()> _onComplete;
    const std::function<void(float)> _onUpdate;
    const Engine::Ref<Engine::Object> _autoDestroyOwner;
  };
  const std::unique_ptr<const Cold> m_Cold;
};

// The component that advances every timer once per frame (its Update).
// CancelAllTimers cancels the live timers and drops both lists: timers still
// waiting to join are dropped without being cancelled (they never run and
// never become done). PauseAllTimers and ResumeAllTimers touch the live timers
// only, not the waiting ones.
class Timer::TimerManager : public SingletonObject<Timer::TimerManager> {
 public:
  TimerManager() = default;

  void RegisterTimer(std::shared_ptr<Timer> timer);
  void CancelAllTimers();
  void PauseAllTimers();
  void ResumeAllTimers();

 protected:
  void Update() override { UpdateAllTimers(); }

 private:
  void UpdateAllTimers();

  std::vector<std::shared_ptr<Timer>> _timers;
  std::vector<std::shared_ptr<Timer>> _timersToAdd;
  bool m_Updating = false;      // inside UpdateAllTimers
  bool m_ListReplaced = false;  // CancelAllTimers ran during this pass
  std::vector<std::vector<std::shared_ptr<Timer>>> _retired;  // lists replaced during the pass
};

}  // namespace Game::Core
