#include "Scripts/Core/Timer/Timer.h"

#include <algorithm>
#include <mutex>
#include <new>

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

// Timers are allocated side by side from blocks of fixed slots, so the
// manager's per-frame walk over thousands of them reads dense memory. Slots
// are recycled through a free list and never returned to the system. The
// lock lets the last owner of a timer release it from any thread.
class TimerSlots {
 public:
  static constexpr std::size_t kSlotSize = 80;
  static constexpr std::size_t kSlotsPerBlock = 512;

  void* Take() {
    std::lock_guard lock(m_Lock);
    if (m_Free == nullptr) {
      auto* block = static_cast<unsigned char*>(::operator new(kSlotSize * kSlotsPerBlock, std::align_val_t{16}));
      for (std::size_t i = kSlotsPerBlock; i > 0; --i) Give(block + (i - 1) * kSlotSize);
    }
    FreeSlot* slot = m_Free;
    m_Free = slot->next;
    return slot;
  }
  void Return(void* p) noexcept {
    std::lock_guard lock(m_Lock);
    Give(p);
  }

 private:
  struct FreeSlot {
    FreeSlot* next;
  };
  void Give(void* p) noexcept { m_Free = ::new (p) FreeSlot{m_Free}; }

  std::mutex m_Lock;
  FreeSlot* m_Free = nullptr;  // guarded by m_Lock
};

TimerSlots& Slots() {
  static TimerSlots* const slots = new TimerSlots();  // never released: timers may outlive static destruction
  return *slots;
}

// The allocator allocate_shared uses for a timer and its shared count.
template <class T>
struct TimerAllocator {
  using value_type = T;
  TimerAllocator() = default;
  template <class U>
  TimerAllocator(const TimerAllocator<U>&) noexcept {}  // NOLINT: rebinding
  T* allocate(std::size_t n) {
    if (n == 1 && sizeof(T) <= TimerSlots::kSlotSize && alignof(T) <= 16) return static_cast<T*>(Slots().Take());
    return static_cast<T*>(::operator new(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (n == 1 && sizeof(T) <= TimerSlots::kSlotSize && alignof(T) <= 16) return Slots().Return(p);
    ::operator delete(p);
  }
  template <class U>
  bool operator==(const TimerAllocator<U>&) const noexcept {
    return true;
  }
};
}  // namespace

Timer::Timer(Token, float duration, std::function<void()> onComplete, std::function<void(float)> onUpdate,
             bool isLooped, bool usesRealTime, Engine::Ref<Engine::Object> autoDestroyOwner)
    : m_duration(duration),
      m_isLooped(isLooped),
      m_usesRealTime(usesRealTime),
      _hasAutoDestroyOwner(static_cast<bool>(autoDestroyOwner)),
      m_hasOnUpdate(static_cast<bool>(onUpdate)),
      m_Cold(new Cold{std::move(onComplete), std::move(onUpdate), std::move(autoDestroyOwner)}) {
  _startTime = GetWorldTime();
  _lastUpdateTime = _startTime;
  SyncFullAdvance();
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
  static_assert(sizeof(Timer) + 2 * sizeof(void*) <= TimerSlots::kSlotSize, "a timer and its count fill one slot");
  auto timer = std::allocate_shared<Timer>(TimerAllocator<Timer>{}, Token{}, duration, std::move(onComplete), std::move(onUpdate), isLooped,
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
  SyncFullAdvance();
}

void Timer::Pause() {
  if (isPaused() || isDone()) return;
  _timeElapsedBeforePause = GetTimeElapsed();
  SyncFullAdvance();
}

void Timer::Resume() {
  if (!isPaused() || isDone()) return;
  _timeElapsedBeforePause.reset();
  SyncFullAdvance();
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

bool Timer::Update(float gameTime) {
  if (isDone()) return false;
  // Game time is fixed within a frame, so the manager reads it once per step;
  // real time is read afresh at every use.
  auto world = [&] { return m_usesRealTime ? static_cast<float>(Engine::Time::RealTime()) : gameTime; };
  if (isPaused()) {
    float now = world();
    _startTime += now - _lastUpdateTime;
    _lastUpdateTime = now;
    return false;
  }
  _lastUpdateTime = world();
  bool called = false;
  if (m_hasOnUpdate) {
    called = true;
    m_Cold->_onUpdate(GetTimeElapsed());
    // Cancelled, or its owner destroyed, by its own progress callback: no
    // completion follows.
    if (isDone()) return true;
  }
  if (world() >= GetFireTime()) {
    called = true;
    if (m_Cold->_onComplete) m_Cold->_onComplete();
    if (m_isLooped) {
      _startTime = world();
    } else {
      m_isCompleted = true;
      SyncFullAdvance();
    }
  }
  return called;
}

// ---------------------------------------------------------------------------

void Timer::TimerManager::RegisterTimer(std::shared_ptr<Timer> timer) { _timersToAdd.push_back(std::move(timer)); }

// During a pass the list holds empty entries between the timers already
// walked and those still to come (see UpdateAllTimers): the loops over it
// pass them over.
void Timer::TimerManager::CancelAllTimers() {
  for (auto& timer : _timers)
    if (timer) timer->Cancel();
  // During a pass the old list stays alive until the pass ends: its timers
  // may still be running a callback.
  if (m_Updating) {
    _retired.push_back(std::move(_timers));
    m_ListReplaced = true;
  }
  _timers = {};
  _timersToAdd = {};
}

void Timer::TimerManager::PauseAllTimers() {
  for (auto& timer : _timers)
    if (timer) timer->Pause();
}

void Timer::TimerManager::ResumeAllTimers() {
  for (auto& timer : _timers)
    if (timer) timer->Resume();
}

void Timer::TimerManager::UpdateAllTimers() {
  if (!_timersToAdd.empty()) {
    _timers.insert(_timers.end(), std::make_move_iterator(_timersToAdd.begin()),
                   std::make_move_iterator(_timersToAdd.end()));
    _timersToAdd.clear();
  }
  // One walk advances each timer and drops the done ones behind it, keeping
  // the order (write index w trails read index i). During the walk a callback
  // may register (that goes to _timersToAdd) or cancel every timer: that
  // replaces _timers, the old list stays in _retired until the pass ends, and
  // the walk stops. A callback may also end a timer already walked past, so
  // after a pass with callbacks the kept ones are tested once more.
  struct Pass {
    TimerManager& self;
    std::size_t i = 0;
    std::size_t w = 0;
    explicit Pass(TimerManager& m) : self(m) {
      self.m_Updating = true;
      self.m_ListReplaced = false;
    }
    // Also on an exception from a callback: the timers not yet walked (the
    // one that threw among them) close up behind the kept ones.
    ~Pass() {
      if (!self.m_ListReplaced) {
        auto& list = self._timers;
        for (std::size_t k = i; k < list.size(); ++k) {
          if (w != k) list[w] = std::move(list[k]);
          ++w;
        }
        list.resize(w);
      }
      self.m_Updating = false;
      self._retired.clear();
    }
  } pass(*this);
  const float gameTime = static_cast<float>(Engine::Time::Now());
  bool calledBack = false;
  // Runs of timers that only need the time stamped and the expiry tested go
  // through a tight loop that calls nothing; every other timer takes the full
  // advance, which may call back.
  constexpr std::size_t kAhead = 16;  // prefetch distance: the timers sit apart from the list
  while (pass.i < _timers.size()) {
    std::shared_ptr<Timer>* list = _timers.data();
    const std::size_t n = _timers.size();
    std::size_t i = pass.i;
    std::size_t w = pass.w;
    for (; i < n; ++i) {
      if (i + kAhead < n) __builtin_prefetch(list[i + kAhead].get());
      Timer* t = list[i].get();
      if (!t->IsPlainRunning() || !(gameTime < t->GetFireTime())) break;
      t->_lastUpdateTime = gameTime;
      if (w != i) list[w] = std::move(list[i]);
      ++w;
    }
    pass.i = i;
    pass.w = w;
    if (i == n) break;

    // The list's entry holds the timer through its callbacks; after them
    // the walk re-reads the list and its own position.
    Timer* timer = list[i].get();
    calledBack |= timer->Update(gameTime);
    if (m_ListReplaced) return;
    // A callback destroyed the manager: its timers are gone with it.
    if (IsDestroyed()) return;
    if (!timer->isDone()) {
      if (pass.w != pass.i) _timers[pass.w] = std::move(_timers[pass.i]);
      ++pass.w;
    }
    ++pass.i;
  }
  _timers.resize(pass.w);
  pass.i = pass.w;
  if (calledBack) std::erase_if(_timers, [](const std::shared_ptr<Timer>& t) { return t->isDone(); });
  pass.i = pass.w = _timers.size();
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
