// The bus's registry: the table of message types and the bus's static state
// (the entries and slots are in EventManager.h). Seen by EventManager.cpp, which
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
  bool s_releasing = false;
  // Listeners, handlers and entries that left the bus, freed once no
  // emission runs (their destructors may run any code).
  std::vector<std::shared_ptr<const void>> s_released;
  std::vector<std::shared_ptr<const void>> s_releaseBuffer;
};

}  // namespace Game::Core::Events
