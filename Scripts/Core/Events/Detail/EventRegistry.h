// The bus's registry: the state of each message type, the slots of its
// registrations and the bus's static state. Seen by EventManager.cpp, which
// holds the operations and the emission's walk, and by the bus's tests; not
// installed (code modules reach the registry through EventManager.h alone).
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "Engine/Core/Object.h"
#include "Engine/Core/TypeId.h"
#include "Scripts/Core/Events/EventManager.h"

namespace Game::Core::Events {

// The registrations of one message type as two parallel lists in
// registration order: the slots a raise walks, and what keeps their
// listeners and handler objects alive and tells handlers apart. Slots are
// emptied in place (NullifyAt) while an emission of the type runs and
// removed (RemoveAt) otherwise.
class EventManager::EventEntry {
 public:
  // What a raise reads of one registration, in one place (32 bytes): the
  // gate and the call. The gate is an engine object while the call may run
  // right away, as long as it is not destroyed: the listener itself for a
  // plain Listen registration, an object of the bus that is never destroyed
  // for the other plain ones. It is null (closed) for every slot that needs
  // more than its call (once, active-only, a wait added during an emission,
  // a destroyed listener, emptied): those take the walk's general step.
  struct Slot {
    const Engine::Object* gate = nullptr;
    Detail::HandlerCall call;
  };

  // The rest of a registration, beside its slot.
  struct Registration {
    std::shared_ptr<void> listener;                      // null in an emptied slot
    std::shared_ptr<const Detail::HandlerCore> handler;  // null without a handler object
    Detail::HandlerIdentity identity;
    HandlerFlags flags = HandlerFlags::None;  // None in an emptied slot
  };

  uint32_t invocationCount = 0;  // emissions of this type running now
  bool needsCleanup = false;     // a slot was emptied during an emission
  // Engine::Object::DestroyedCount() when a walk last found every gate
  // alive or closed; a gate set since (by Add, SetFlag, NullifyAt) is too.
  uint64_t gatesCheckedAt = ~uint64_t{0};
  std::vector<Slot> slots;
  std::vector<Registration> registrations;

  size_t Count() const noexcept { return slots.size(); }
  bool HasFlag(size_t i, HandlerFlags flag) const noexcept { return (registrations[i].flags & flag) == flag; }
  void SetFlag(size_t i, HandlerFlags flag, bool value) noexcept;
  void Add(std::shared_ptr<void> listener, std::shared_ptr<const Detail::HandlerCore> handler,
           const Detail::HandlerIdentity& identity, Detail::HandlerCall call, HandlerFlags flag);
  void NullifyAt(size_t i);
  void RemoveAt(size_t i);
};

// The bus's state of one message type: its current entry. Kept in the bus's
// table (Statics::s_types), made at the type's first use and never freed or
// moved, so its address is the same for every caller in every binary for
// the life of the process.
struct EventManager::TypeSlot {
  const std::type_info* type = nullptr;
  EventEntry* entry = nullptr;  // null before the first registration and after Clear(true)
};

// Identifies the sweep in the frame loop.
struct EventManager::EventCleanupSystem {
  static constexpr std::string_view kFrameSystemName = "Game.Core.Events.EventManager+EventCleanupSystem";
};

// The bus's static state, made at set-up.
struct EventManager::Statics {
  // Every message type met so far, by the TypeId of its C++ name; types of
  // one name (those in unnamed namespaces) are told apart by type_info.
  std::unordered_map<Engine::TypeId, std::vector<std::unique_ptr<TypeSlot>>> s_types;
  std::vector<std::shared_ptr<EventEntry>> s_entriesList;  // the current entries, in creation order
  std::shared_ptr<const Engine::Object> s_openGate;       // never destroyed
  uint32_t s_emitting = 0;                                 // emissions of any type running now
  bool s_releasing = false;
  // Listeners, handlers and entries that left the bus, freed once no
  // emission runs (their destructors may run any code).
  std::vector<std::shared_ptr<const void>> s_released;
  std::vector<std::shared_ptr<const void>> s_releaseBuffer;
};

}  // namespace Game::Core::Events
