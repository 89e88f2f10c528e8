/*
 * Holds the main thread's id in one atomic, which marking writes and the queries and the check
 * read, so no lock is needed.
 */
#include "Engine/Core/MainThread.h"

#include <atomic>
#include <string>

#include "Engine/Core/Errors.h"
#include "Engine/Core/ThreadId.h"

namespace Engine::MainThread {

namespace {
// The main thread's CurrentThreadId; 0 names no thread, so nothing is the
// main thread until marked.
std::atomic<int32_t> s_MainThread{0};
}  // namespace

void Mark() noexcept { s_MainThread.store(CurrentThreadId(), std::memory_order_release); }

bool MarkIfUnmarked() noexcept {
  int32_t none = 0;
  // Succeeds only while the id is still 0, so when several threads race here one wins and the
  // others get false, leaving its mark in place.
  return s_MainThread.compare_exchange_strong(none, CurrentThreadId(), std::memory_order_acq_rel);
}

bool IsMarked() noexcept { return s_MainThread.load(std::memory_order_acquire) != 0; }

bool IsCurrent() noexcept {
  const int32_t main = s_MainThread.load(std::memory_order_acquire);
  return main != 0 && main == CurrentThreadId();
}

int32_t Id() noexcept { return s_MainThread.load(std::memory_order_acquire); }

bool ChecksEnabled() noexcept {
#ifdef ENGINE_THREAD_CHECKS
  return true;
#else
  return false;
#endif
}

void Check(const char* operation) {
#ifdef ENGINE_THREAD_CHECKS
  const int32_t main = s_MainThread.load(std::memory_order_acquire);
  // Not the same as !IsCurrent(): with no mark, main is 0 and the call passes, though IsCurrent()
  // answers false.
  if (main != 0 && main != CurrentThreadId())
    throw InvalidOperationError(std::string(operation) +
                                " changes the scene and may only be called on the main thread.");
#else
  (void)operation;
#endif
}

}  // namespace Engine::MainThread
