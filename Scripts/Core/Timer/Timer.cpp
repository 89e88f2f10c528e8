#include "Scripts/Core/Timer/Timer.h"

#include <algorithm>

#include "Engine/Core/Errors.h"
#include "Engine/Core/Time.h"
#include "Engine/Reflection/TypeBuilder.h"
#include "Engine/Scene/SceneManager.h"
#include "Scripts/Core/Timer/TimerExtensions.h"

namespace Game::Core {
namespace {
// The manager found or created by the first registration (looked up again
// only when it is missing or destroyed).
Engine::Ref<Timer::TimerManager> s_manager;
}  // namespace

Timer::Timer(Token, float duration, std::function<void()> onComplete, std::function<void(float)> onUpdate,
             bool isLooped, bool usesRealTime, Engine::Ref<Engine::Object> autoDestroyOwner)
    : m_duration(duration),
      m_isLooped(isLooped),
      m_usesRealTime(usesRealTime),
      _onComplete(std::move(onComplete)),
      _onUpdate(std::move(onUpdate)),
      _autoDestroyOwner(std::move(autoDestroyOwner)),
      _hasAutoDestroyOwner(static_cast<bool>(_autoDestroyOwner)) {
  _startTime = GetWorldTime();
  _lastUpdateTime = _startTime;
}

std::shared_ptr<Timer> Timer::Register(float duration, std::function<void()> onComplete, bool isLooped,
                                       bool useRealTime, std::function<void(float)> onUpdate,
                                       Engine::Ref<Engine::Object> autoDestroyOwner) {
  if (!s_manager) {
    s_manager = Engine::SceneManager::FindFirst<TimerManager>();
    if (!s_manager) s_manager = SingletonObject<TimerManager>::Instance();
    // No manager can be had: refuse rather than hand out a timer that never runs.
    if (!s_manager) throw Engine::InvalidOperationError("No timer manager is available: the timer cannot run.");
  }
  auto timer = std::make_shared<Timer>(Token{}, duration, std::move(onComplete), std::move(onUpdate), isLooped,
                                       useRealTime, std::move(autoDestroyOwner));
  s_manager->RegisterTimer(timer);
  return timer;
}

void Timer::Cancel(const std::shared_ptr<Timer>& timer) {
  if (timer) timer->Cancel();
}
void Timer::Pause(const std::shared_ptr<Timer>& timer) {
  if (timer) timer->Pause();
}
void Timer::Resume(const std::shared_ptr<Timer>& timer) {
  if (timer) timer->Resume();
}

void Timer::CancelAllRegisteredTimers() {
  if (s_manager) s_manager->CancelAllTimers();
}
void Timer::PauseAllRegisteredTimers() {
  if (s_manager) s_manager->PauseAllTimers();
}
void Timer::ResumeAllRegisteredTimers() {
  if (s_manager) s_manager->ResumeAllTimers();
}

float Timer::GetWorldTime() const {
  return static_cast<float>(m_usesRealTime ? Engine::Time::RealTime() : Engine::Time::Now());
}

void Timer::Cancel() {
  if (isDone()) return;
  _timeElapsedBeforeCancel = GetTimeElapsed();
  _timeElapsedBeforePause.reset();
}

void Timer::Pause() {
  if (isPaused() || isDone()) return;
  _timeElapsedBeforePause = GetTimeElapsed();
}

void Timer::Resume() {
  if (!isPaused() || isDone()) return;
  _timeElapsedBeforePause.reset();
}

float Timer::GetTimeElapsed() const {
  if (m_isCompleted || GetWorldTime() >= GetFireTime()) return m_duration;
  if (_timeElapsedBeforeCancel) return *_timeElapsedBeforeCancel;
  if (_timeElapsedBeforePause) return *_timeElapsedBeforePause;
  return GetWorldTime() - _startTime;
}

float Timer::GetTimeRemaining() const { return m_duration - GetTimeElapsed(); }

// A zero duration counts as expired: complete 1, remaining 0.
float Timer::GetRatioComplete() const { return m_duration == 0.0f ? 1.0f : GetTimeElapsed() / m_duration; }
float Timer::GetRatioRemaining() const {
  return m_duration == 0.0f ? 0.0f : (m_duration - GetTimeElapsed()) / m_duration;
}

void Timer::Update() {
  if (isDone()) return;
  if (isPaused()) {
    float now = GetWorldTime();
    _startTime += now - _lastUpdateTime;
    _lastUpdateTime = now;
    return;
  }
  _lastUpdateTime = GetWorldTime();
  if (_onUpdate) _onUpdate(GetTimeElapsed());
  if (GetWorldTime() >= GetFireTime()) {
    if (_onComplete) _onComplete();
    if (m_isLooped) {
      _startTime = GetWorldTime();
    } else {
      m_isCompleted = true;
    }
  }
}

// ---------------------------------------------------------------------------

void Timer::TimerManager::RegisterTimer(std::shared_ptr<Timer> timer) { _timersToAdd.push_back(std::move(timer)); }

void Timer::TimerManager::CancelAllTimers() {
  for (auto& timer : _timers) timer->Cancel();
  _timers = {};
  _timersToAdd = {};
}

void Timer::TimerManager::PauseAllTimers() {
  for (auto& timer : _timers) timer->Pause();
}

void Timer::TimerManager::ResumeAllTimers() {
  for (auto& timer : _timers) timer->Resume();
}

void Timer::TimerManager::UpdateAllTimers() {
  if (!_timersToAdd.empty()) {
    _timers.insert(_timers.end(), std::make_move_iterator(_timersToAdd.begin()),
                   std::make_move_iterator(_timersToAdd.end()));
    _timersToAdd.clear();
  }
  // By index: a callback may register (that goes to _timersToAdd) or cancel
  // every timer (that replaces _timers; the walk then stops at the new list's end).
  for (std::size_t i = 0; i < _timers.size(); ++i) {
    std::shared_ptr<Timer> timer = _timers[i];  // kept alive while its callbacks run
    timer->Update();
  }
  std::erase_if(_timers, [](const std::shared_ptr<Timer>& t) { return t->isDone(); });
}

}  // namespace Game::Core

// ---------------------------------------------------------------------------

std::shared_ptr<Game::Core::Timer> TimerExtensions::RegisterTimer(const Engine::Ref<Engine::Object>& target,
                                                                  float duration, std::function<void()> onComplete,
                                                                  bool isLooped, std::function<void(float)> onUpdate,
                                                                  bool useRealTime) {
  return Game::Core::Timer::Register(duration, std::move(onComplete), isLooped, useRealTime, std::move(onUpdate),
                                     target);
}

namespace {
// One repeat ticker's state, shared by the timer's completion callback.
struct RepeatTicker {
  std::function<void(int)> onTick;
  int count = 0;
  std::weak_ptr<Game::Core::Timer> timer;  // weak: the timer holds this carrier
  std::function<void()> onComplete;

  void Expire() {
    --count;
    if (onTick) onTick(count);
    if (count > 0) return;
    if (auto t = timer.lock()) t->Cancel();
    if (onComplete) onComplete();
  }
};
}  // namespace

std::shared_ptr<Game::Core::Timer> TimerExtensions::RegisterTimer(const Engine::Ref<Engine::Object>& target,
                                                                  float interval, int repeate,
                                                                  std::function<void(int)> onTick,
                                                                  std::function<void()> onComplete,
                                                                  bool useRealTime) {
  auto ticker = std::make_shared<RepeatTicker>();
  ticker->onTick = std::move(onTick);
  ticker->count = repeate;
  ticker->onComplete = std::move(onComplete);
  auto timer = Game::Core::Timer::Register(
      interval, [ticker] { ticker->Expire(); }, true, useRealTime, {}, target);
  ticker->timer = timer;
  return timer;
}

ENGINE_TYPE(Game::Core::Timer, )
ENGINE_TYPE(Game::Core::Timer::TimerManager, type.Nested().Base<Engine::Behaviour>();)
ENGINE_TYPE(TimerExtensions, type.Abstract();)
