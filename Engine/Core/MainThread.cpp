/*
 * Keeps the marked thread's id in one atomic, which Mark overwrites and the other functions
 * compare with the calling thread. The release store pairs with the acquire loads, so a thread
 * that sees the mark also sees what the marking thread wrote before it.
 */
#include "Engine/Core/MainThread.h"

#include <atomic>
#include <string>
#include <thread>

#include "Engine/Core/Errors.h"

namespace Engine::MainThread {

namespace {
// A default id names no thread, so nothing is the main thread until marked.
std::atomic<std::thread::id> s_MainThread{};
}  // namespace

void Mark() noexcept { s_MainThread.store(std::this_thread::get_id(), std::memory_order_release); }

bool IsMarked() noexcept { return s_MainThread.load(std::memory_order_acquire) != std::thread::id(); }

bool IsCurrent() noexcept {
  // Loaded once, so both comparisons use the same id even if Mark runs meanwhile.
  const std::thread::id main = s_MainThread.load(std::memory_order_acquire);
  return main != std::thread::id() && main == std::this_thread::get_id();
}

bool ChecksEnabled() noexcept {
#ifdef ENGINE_THREAD_CHECKS
  return true;
#else
  return false;
#endif
}

void Check(const char* operation) {
#ifdef ENGINE_THREAD_CHECKS
  const std::thread::id main = s_MainThread.load(std::memory_order_acquire);
  if (main != std::thread::id() && main != std::this_thread::get_id())
    throw InvalidOperationError(std::string(operation) +
                                " changes the scene and may only be called on the main thread.");
#else
  (void)operation;
#endif
}

}  // namespace Engine::MainThread
