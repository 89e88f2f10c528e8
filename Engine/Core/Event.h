// Engine::Event<Args...>: an ordered list of handlers that can be raised.
//
// Add appends a handler and returns an EventHandle that identifies that one
// registration; Remove takes it out again. Invoke calls the handlers in the
// order they were added.
//
// Changes during Invoke: a handler added while the event is being raised is
// called from the next raise on; a handler removed while the event is being
// raised is not called after its removal, also not later in the same raise.
// An exception thrown by a handler leaves Invoke at once and reaches its
// caller; the handlers after it are not called in that raise. An object
// destroyed by a handler keeps its memory until the raise is over (see
// Engine/Core/Object.h), so a handler may destroy the event's own owner.
//
// Threads: main thread only, like the objects that raise events.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "Engine/Core/Detail/Lifetime.h"
#include "Engine/Core/Errors.h"

namespace Engine {

// Identifies one registration of a handler. A default handle identifies
// nothing. Handles are unique in the process, so a handle of one event never
// removes a handler of another.
struct EventHandle {
  uint64_t id = 0;
  bool IsValid() const noexcept { return id != 0; }
  friend bool operator==(EventHandle, EventHandle) = default;

  // A new handle. The counter is defined in Event.cpp, so the program and
  // every code module draw from the same one.
  static EventHandle Next() noexcept;
};

template <class... Args>
class Event {
 public:
  using Handler = std::function<void(Args...)>;

  Event() = default;
  Event(const Event&) = delete;             // deleted on purpose: a copy would share no registrations
  Event& operator=(const Event&) = delete;  // deleted on purpose

  // Appends `handler`. Throws ArgumentNullError("handler") for an empty one.
  EventHandle Add(Handler handler) {
    if (!handler) throw ArgumentNullError("handler");
    auto entry = std::make_shared<Entry>(Entry{EventHandle::Next(), std::move(handler), true});
    m_Entries.push_back(entry);
    return entry->handle;
  }

  // Takes out the registration `handle`. False when it is not registered here.
  bool Remove(EventHandle handle) {
    for (auto it = m_Entries.begin(); it != m_Entries.end(); ++it) {
      if ((*it)->handle == handle) {
        (*it)->live = false;
        m_Entries.erase(it);
        return true;
      }
    }
    return false;
  }

  void RemoveAll() {
    for (auto& e : m_Entries) e->live = false;
    m_Entries.clear();
  }

  size_t Count() const noexcept { return m_Entries.size(); }

  // Calls every handler present now, in the order added (see the header).
  void Invoke(Args... args) const {
    if (m_Entries.empty()) return;
    // A handler may destroy the object that owns this event (or its own):
    // destroyed objects keep their memory until the raise is over.
    Detail::DestroyHold hold;
    const std::vector<std::shared_ptr<Entry>> snapshot = m_Entries;
    for (const auto& e : snapshot) {
      if (e->live) e->handler(args...);
    }
  }

 private:
  struct Entry {
    EventHandle handle;
    Handler handler;
    bool live;
  };
  std::vector<std::shared_ptr<Entry>> m_Entries;
};

}  // namespace Engine
