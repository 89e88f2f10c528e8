/*
 * Keeps one slot per key in a process-wide table, creating it on the first request.
 */
#include "Scripts/Core/Common/SingletonSlots.h"

#include <map>
#include <tuple>

namespace Game::Core::Detail {

SingletonSlot& SingletonSlotOf(SingletonKind kind, Engine::TypeId id, const std::type_info* localType) {
  // Never destroyed: singletons are read during static destruction.
  static auto* s_lock = new std::mutex();
  static auto* s_slots = new std::map<std::tuple<SingletonKind, Engine::TypeId, const std::type_info*>, std::unique_ptr<SingletonSlot>>();
  // Covers only the lookup and insertion; it is released on return, so a singleton's constructor
  // can request another type's slot.
  std::lock_guard<std::mutex> guard(*s_lock);
  std::unique_ptr<SingletonSlot>& slot = (*s_slots)[{kind, id, localType}];
  if (!slot) slot = std::make_unique<SingletonSlot>();
  return *slot;
}

}  // namespace Game::Core::Detail
