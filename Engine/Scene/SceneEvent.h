// Engine::SceneEvent: an event without arguments whose listeners come from
// two places: listeners stored with the scene (a target object and the name
// of a method registered for its type) and handlers added at run time.
// Invoke calls the stored listeners in their order, then the run-time
// handlers in the order added (the rules of Engine/Core/Event.h apply to
// them). A stored listener whose target is absent or destroyed is skipped;
// one whose method the target's type lacks is skipped with a warning.
//
// Changes during Invoke: the stored listeners are walked from a copy taken
// when Invoke starts, so a listener that changes them changes the next
// raise; a target destroyed by an earlier listener is skipped. The run-time
// handlers follow Engine/Core/Event.h; their raise starts after the stored
// listeners, so one added by a stored listener runs in the same Invoke. A
// listener may destroy the event's owner: its memory stays until the raise is
// over, and the rest of the raise runs. An exception from a listener leaves
// Invoke at once and reaches its caller.
//
// A field of type SceneEvent is read from documents as
//   {"listeners":[{"target":{"ref":3},"method":"OnHit"}]}
// Copying a SceneEvent copies its stored listeners only.
//
// Threads: main thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Engine/Core/Event.h"
#include "Engine/Core/Object.h"
#include "Engine/Reflection/TypeDescription.h"

namespace Engine {

struct SceneEventListener {
  Ref<Object> target;
  std::string method;
};

class SceneEvent {
 public:
  SceneEvent() = default;
  SceneEvent(const SceneEvent& other) : m_Listeners(other.m_Listeners) {}
  SceneEvent& operator=(const SceneEvent& other) {
    if (this != &other) m_Listeners = other.m_Listeners;
    return *this;
  }

  // Run-time handlers. AddListener throws ArgumentNullError("handler") for
  // an empty one.
  EventHandle AddListener(std::function<void()> handler) { return m_Runtime.Add(std::move(handler)); }
  bool RemoveListener(EventHandle handle) { return m_Runtime.Remove(handle); }
  void RemoveAllListeners() { m_Runtime.RemoveAll(); }
  size_t RuntimeListenerCount() const noexcept { return m_Runtime.Count(); }

  std::vector<SceneEventListener>& StoredListeners() noexcept { return m_Listeners; }
  const std::vector<SceneEventListener>& StoredListeners() const noexcept { return m_Listeners; }

  void Invoke() const;

 private:
  ENGINE_TYPE_ACCESS;
  std::vector<SceneEventListener> m_Listeners;
  Event<> m_Runtime;
};

}  // namespace Engine
