/*
 * Draws a number from a shared atomic counter on a thread's first call and caches it
 * thread-locally.
 */
#include "Engine/Core/ThreadId.h"

#include <atomic>

namespace Engine {
namespace {
std::atomic<int32_t> s_NextThreadId{1};
thread_local int32_t t_ThreadId = 0;
}  // namespace

int32_t CurrentThreadId() noexcept {
  if (t_ThreadId == 0) t_ThreadId = s_NextThreadId.fetch_add(1, std::memory_order_relaxed);
  return t_ThreadId;
}

}  // namespace Engine
