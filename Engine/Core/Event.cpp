/*
 * Draws handle ids from one atomic counter, starting at 1 because 0 is invalid.
 */
#include "Engine/Core/Event.h"

#include <atomic>

namespace Engine {

EventHandle EventHandle::Next() noexcept {
  static std::atomic<uint64_t> s_counter{0};
  return EventHandle{s_counter.fetch_add(1, std::memory_order_relaxed) + 1};
}

}  // namespace Engine
