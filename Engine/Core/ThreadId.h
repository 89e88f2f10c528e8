// Engine::CurrentThreadId: a small positive integer that names the calling
// thread for the rest of its life. Ids are handed out in the order threads
// first ask, starting at 1, and never reused, so 0 names no thread.
//
// Threads: any thread.
#pragma once

#include <cstdint>

namespace Engine {

int32_t CurrentThreadId() noexcept;

}  // namespace Engine
