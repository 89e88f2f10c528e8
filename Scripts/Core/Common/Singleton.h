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
//
// The object and the lock are T's slot in the framework's table
// (SingletonSlots.h), shared by the program and every code module; see the
// process-state rule in SingletonObject.h.
#pragma once

#include <mutex>
#include <type_traits>

#include "Scripts/Core/Common/SingletonSlots.h"

namespace Game::Core {

template <class T>
class Singleton {
 public:
  Singleton() = default;

  static T& Instance()
    requires std::is_class_v<T> && std::is_default_constructible_v<T>
  {
    Detail::SingletonSlot& slot = Detail::SlotOf<Detail::SingletonKind::Plain, T>();
    std::lock_guard<std::recursive_mutex> lock(slot.lock);
    if (slot.plain == nullptr) slot.plain = new T();  // never released on purpose
    return *static_cast<T*>(slot.plain);
  }
};

}  // namespace Game::Core
