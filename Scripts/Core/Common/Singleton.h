// Game::Core::Singleton<T>: one plain (non-engine) object of type T, created
// with T's parameterless constructor on the first read of Instance() and kept
// for the rest of the process (it is never released, so it stays valid during
// static destruction too).
//
// Threads: Instance() may be called from any thread. It takes T's own lock
// around the test and the creation, so concurrent first reads create one
// object. The lock is re-entrant like a monitor; T's constructor must not read
// Instance() itself (it would create a second T). An exception from T's
// constructor reaches the caller, the lock is released and nothing is stored.
// The returned reference stays valid until the process ends.
#pragma once

#include <mutex>
#include <type_traits>

namespace Game::Core {

template <class T>
class Singleton {
 public:
  Singleton() = default;

  static T& Instance()
    requires std::is_class_v<T> && std::is_default_constructible_v<T>
  {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    if (_instance == nullptr) _instance = new T();  // never released on purpose
    return *_instance;
  }

 private:
  static inline T* _instance = nullptr;
  static inline std::recursive_mutex _lock;
};

}  // namespace Game::Core
