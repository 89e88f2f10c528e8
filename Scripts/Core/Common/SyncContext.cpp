#include "Scripts/Core/Common/SyncContext.h"

#include <atomic>

#include "Engine/Core/MainThread.h"
#include "Engine/Core/MainThreadQueue.h"
#include "Engine/Reflection/TypeBuilder.h"

namespace Game::Core {
namespace {

// Set by the first creation step, never cleared: from then on a call on the
// main thread runs at once.
std::atomic<bool> s_Created{false};

// SyncContext components enabled on an active object (main thread only):
// the front is open while there is one.
int s_Enabled = 0;

// The calls' front of the engine's main-thread queue: it takes what other
// threads post while the drain runs, and a throwing action ends its share of
// the drain. Closed until a component is enabled.
Engine::MainThreadQueue::Front& Calls() {
  static Engine::MainThreadQueue::Front& front =
      Engine::MainThreadQueue::AddFront("SyncContext", {.takesPostsDuringTheDrain = true, .throwEndsTheDrain = true}, false);
  return front;
}

}  // namespace

void SyncContext::Call(std::function<void()> action) { AddCall(std::move(action)); }

int32_t SyncContext::MainThreadId() noexcept {
  return s_Created.load(std::memory_order_acquire) ? Engine::MainThread::Id() : 0;
}

void SyncContext::AddCall(Engine::InlineAction action) {
  if (s_Created.load(std::memory_order_acquire) && Engine::MainThread::IsCurrent()) {
    if (action) action();
    return;
  }
  Calls().Post(std::move(action));
}

void SyncContext::OnCreate() {
  // Creation steps run on the main thread; before the first frame no thread
  // may be marked yet, and this one is it.
  Engine::MainThread::MarkIfUnmarked();
  s_Created.store(true, std::memory_order_release);
}

void SyncContext::OnEnable() {
  if (++s_Enabled == 1) Calls().SetOpen(true);
}

void SyncContext::OnDisable() {
  if (--s_Enabled == 0) Calls().SetOpen(false);
}

}  // namespace Game::Core

ENGINE_TYPE(Game::Core::SyncContext, type.Base<Game::Core::SingletonObject<Game::Core::SyncContext>>();)
