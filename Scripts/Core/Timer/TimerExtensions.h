// TimerExtensions: timers owned by an engine object, read as members of it.
//
//   TimerExtensions::RegisterTimer(target, 1.5f, [] { ... });
//   TimerExtensions::RegisterTimer(target, 1.0f, 3, [](int left) { ... }, [] { ... });
//
// The first form is Timer::Register with `target` as the owner. The second is
// a repeat ticker: a looping timer of `interval` seconds; at each expiry the
// count (starting at `repeate`) drops by one and `onTick` receives the new
// count; when it reaches 0 or less the timer is cancelled and `onComplete`
// runs. So 3 ticks 2, 1, 0 and completes at the third expiry; 0 or less ticks
// once (with the count minus one) and completes at the first. If the owner
// dies first the ticker ends without its completion. A missing `onTick` is
// skipped: the ticker still counts and completes.
//
// Threads: main thread only.
#pragma once

#include <functional>
#include <memory>

#include "Engine/Core/Object.h"
#include "Scripts/Core/Timer/Timer.h"

class TimerExtensions {
 public:
  TimerExtensions() = delete;  // a static group

  static std::shared_ptr<Game::Core::Timer> RegisterTimer(const Engine::Ref<Engine::Object>& target, float duration,
                                                          std::function<void()> onComplete, bool isLooped = false,
                                                          std::function<void(float)> onUpdate = {},
                                                          bool useRealTime = false);
  static std::shared_ptr<Game::Core::Timer> RegisterTimer(const Engine::Ref<Engine::Object>& target, float interval,
                                                          int repeate, std::function<void(int)> onTick,
                                                          std::function<void()> onComplete = {},
                                                          bool useRealTime = false);
};
