// Shared pieces of the bus tests: message types, a plain engine object to
// listen with, and a peer that reads the registry's private counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <typeinfo>

#include "Engine/Core/Object.h"
#include "Scripts/Core/Events/Detail/EventRegistry.h"
#include "Scripts/Core/Events/EventManager.h"

namespace Game::Core::Events {

namespace Tests {

struct Ping {
  int value = 0;
};
struct Pong {
  int value = 0;
};
struct Other {};

// A free-standing engine object (an asset-like listener).
class Token : public Engine::Object {
 public:
  Token() : Engine::Object("token") {}
};

}  // namespace Tests

struct EventManagerTestPeer {
  static size_t EntryCount() { return EventManager::Bus().s_entriesList.size(); }

  // Slots of the type's current entry, emptied ones included; 0 without an entry.
  template <class T>
  static size_t SlotCount() {
    const EventManager::EventEntry* entry = EventManager::SlotOf<T>().entry;
    return entry ? entry->Count() : 0;
  }

  template <class T>
  static uint32_t InvocationCount() {
    const EventManager::EventEntry* entry = EventManager::SlotOf<T>().entry;
    return entry ? entry->invocationCount : 0;
  }
};

}  // namespace Game::Core::Events
