// NativeSdk::SdkEvent<Args...>: an event of the channel-SDK bridge, an
// ordered list of handlers.
//
// Add appends a handler and returns the handle of that registration; Remove
// takes that registration out again. Invoke calls the handlers that are in
// the list at the moment it starts, in the order they were added, and does
// nothing when there is none. A handler that adds or removes handlers during
// a raise changes the list from the next raise on: a handler removed during
// a raise is still called in that raise if it comes later. An exception of
// a handler leaves Invoke at once; the handlers after it are not called.
// A handler may destroy the object that owns the event (or any other), also
// with DestroyImmediate outside a frame: on the main thread a raise holds
// destroyed objects' memory until it returns, and the rest of the handlers
// present at its start are still called.
//
// Threads: any. The list is immutable; Add and Remove swap in a changed copy
// with compare-and-swap, retried until it succeeds, and Invoke reads it once.
#pragma once

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "Engine/Core/Errors.h"
#include "Engine/Core/Event.h"
#include "Engine/Core/MainThread.h"
#include "Engine/Core/Object.h"

namespace NativeSdk {

template <class... Args>
class SdkEvent {
 public:
  using Handler = std::function<void(Args...)>;

  SdkEvent() = default;
  SdkEvent(const SdkEvent&) = delete;             // deleted on purpose: a copy would share no registrations
  SdkEvent& operator=(const SdkEvent&) = delete;  // deleted on purpose

  // Throws ArgumentNullError("handler") for an empty handler.
  Engine::EventHandle Add(Handler handler) {
    if (!handler) throw Engine::ArgumentNullError("handler");
    auto entry = std::make_shared<const Entry>(Entry{Engine::EventHandle::Next(), std::move(handler)});
    std::shared_ptr<const List> old = m_List.load();
    std::shared_ptr<const List> changed;
    do {
      auto copy = std::make_shared<List>();
      copy->reserve((old ? old->size() : 0) + 1);
      if (old) copy->assign(old->begin(), old->end());
      copy->push_back(entry);
      changed = std::move(copy);
    } while (!m_List.compare_exchange_weak(old, changed));
    return entry->handle;
  }

  // False when `handle` is not registered here.
  bool Remove(Engine::EventHandle handle) {
    std::shared_ptr<const List> old = m_List.load();
    std::shared_ptr<const List> changed;
    do {
      if (!old) return false;
      auto at = std::find_if(old->begin(), old->end(), [handle](const auto& e) { return e->handle == handle; });
      if (at == old->end()) return false;
      // The last handler out leaves no list behind (one-shot handlers come and go).
      if (old->size() == 1) {
        changed = nullptr;
      } else {
        auto copy = std::make_shared<List>();
        copy->reserve(old->size() - 1);
        copy->insert(copy->end(), old->begin(), at);
        copy->insert(copy->end(), at + 1, old->end());
        changed = std::move(copy);
      }
    } while (!m_List.compare_exchange_weak(old, changed));
    return true;
  }

  size_t Count() const {
    const std::shared_ptr<const List> list = m_List.load();
    return list ? list->size() : 0;
  }

  void Invoke(Args... args) const {
    const std::shared_ptr<const List> list = m_List.load();
    if (!list) return;
    // Destroys belong to the main thread (also before it is marked).
    std::optional<Engine::DestroyHold> hold;
    if (!Engine::MainThread::IsMarked() || Engine::MainThread::IsCurrent()) hold.emplace();
    for (const auto& e : *list) e->handler(args...);
  }

 private:
  struct Entry {
    Engine::EventHandle handle;
    Handler handler;
  };
  using List = std::vector<std::shared_ptr<const Entry>>;

  std::atomic<std::shared_ptr<const List>> m_List;
};

}  // namespace NativeSdk
