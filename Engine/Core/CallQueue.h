// Engine::CallQueue: a first-in-first-out queue of parameterless actions that
// any thread appends to and one thread (the main thread) takes from, one
// action at a time. It is the engine's one queue for bringing work onto the
// main thread: the framework's main-thread call queue and the package
// manager's delivery of finished background work both keep theirs in one.
//
//   queue.Push(std::move(action));            // any thread
//   while (!queue.IsEmpty()) {                // the main thread's drain
//     CallQueue::Action action;
//     if (queue.TryPop(action) && action) action();   // runs outside the lock
//   }
//
// One lock guards every append and every removal, held only for that single
// append or removal, never while an action runs, so an action may push again
// (or another thread may) without deadlock. IsEmpty reads a count kept
// atomically beside the queue and takes no lock. Missing (empty) actions are
// kept like any other; the caller decides what running one means.
//
// Actions are InlineAction: a small callable (a lambda with a few captures, a
// std::function) is kept in the queue's own slot, so a push allocates nothing
// for it. Storage is a list of fixed blocks; a drained block is kept as a
// spare, so a steady stream of pushes and pops allocates no queue memory
// inside the lock.
//
// Threads: Push, IsEmpty and Count from any thread; TryPop and Clear from any
// thread too, but the order of what one consumer sees is only defined while
// it is the sole consumer. An exception inside the locked section (an
// allocation failure) reaches the caller after the lock is released; the
// queue is unchanged then.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>

#include "Engine/Core/InlineAction.h"

namespace Engine {

class CallQueue {
 public:
  using Action = InlineAction;

  CallQueue() = default;
  CallQueue(const CallQueue&) = delete;             // deleted on purpose
  CallQueue& operator=(const CallQueue&) = delete;  // deleted on purpose
  ~CallQueue();

  // Appends `action` (also a missing one) at the end.
  void Push(Action action);
  // Removes the action at the head into `out`; false (and `out` untouched)
  // when the queue is empty.
  bool TryPop(Action& out);
  // True when nothing is queued; safe against concurrent pushes, no lock.
  bool IsEmpty() const noexcept { return m_Count.load(std::memory_order_acquire) == 0; }
  std::size_t Count() const noexcept { return m_Count.load(std::memory_order_acquire); }
  // Drops everything queued (the actions are destroyed outside the lock).
  void Clear();

 private:
  static constexpr std::size_t kBlockSize = 256;
  struct Block {
    Action slots[kBlockSize];
    Block* next = nullptr;
  };

  std::mutex m_Lock;
  Block* m_Head = nullptr;    // guarded by m_Lock: the block holding the oldest action
  Block* m_Tail = nullptr;    // guarded by m_Lock: the block the next push writes to
  Block* m_Spare = nullptr;   // guarded by m_Lock: one drained block kept for reuse
  std::size_t m_HeadIndex = 0;  // guarded by m_Lock
  std::size_t m_TailIndex = 0;  // guarded by m_Lock
  std::atomic<std::size_t> m_Count{0};
};

}  // namespace Engine
