#include "Scripts/Core/Common/SyncContext.h"

#include <atomic>

#include "Engine/Core/CallQueue.h"
#include "Engine/Core/ThreadId.h"
#include "Engine/Reflection/TypeBuilder.h"

namespace Game::Core {
namespace {

// Written once, on the main thread, in the creation step; read by every
// caller without the lock.
std::atomic<int32_t> s_MainThreadId{0};

// The calls waiting for the main thread. Made on first use and never
// released, so threads still calling at process exit find it alive.
Engine::CallQueue& Actions() {
  static Engine::CallQueue* const queue = new Engine::CallQueue();
  return *queue;
}

}  // namespace

void SyncContext::Call(std::function<void()> action) { AddCall(std::move(action)); }

int32_t SyncContext::MainThreadId() noexcept { return s_MainThreadId.load(std::memory_order_acquire); }

void SyncContext::AddCall(Engine::InlineAction action) {
  if (Engine::CurrentThreadId() == s_MainThreadId.load(std::memory_order_acquire)) {
    if (action) action();
    return;
  }
  Actions().Push(std::move(action));
}

void SyncContext::OnCreate() { s_MainThreadId.store(Engine::CurrentThreadId(), std::memory_order_release); }

void SyncContext::Update() {
  Engine::CallQueue& actions = Actions();
  while (!actions.IsEmpty()) {
    Engine::CallQueue::Action action;
    if (actions.TryPop(action) && action) action();
  }
}

}  // namespace Game::Core

ENGINE_TYPE(Game::Core::SyncContext, type.Base<Game::Core::SingletonObject<Game::Core::SyncContext>>();)
