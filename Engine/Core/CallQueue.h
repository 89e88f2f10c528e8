// Engine::CallQueue: a first-in-first-out queue of parameterless actions that
// any thread appends to and one thread (the main thread) takes from, one
// action at a time. It is the storage of the engine's one main-thread queue
// (Engine/Core/MainThreadQueue.h), which every way of bringing work onto the
// main thread posts to.
//
//   queue.Push(std::move(action));            // any thread
//   while (!queue.IsEmpty()) {                // the main thread's drain
//     CallQueue::Action action;
//     if (queue.TryPop(action) && action) action();   // runs outside the lock
//   }
//
// One lock guards every append and every removal, held only for that single
// append or removal, never while an action runs, so an action may push again
// (or another thread may) without deadlock. IsEmpty and Count read counts
// kept atomically beside the queue and take no lock. Missing (empty) actions
// are kept like any other; the caller decides what running one means.
//
// Tags: each action carries a small tag (0 to kTagCount - 1, 0 by default)
// that the queue keeps beside it and hands back with it; Count(tag) is the
// number of queued actions with that tag. The main-thread queue tags each
// action with the front that posted it.
//
// Actions are InlineAction: a small callable (a lambda with a few captures, a
// std::function) is kept in the queue's own slot, so a push allocates nothing
// for it. Storage is a list of fixed blocks; a drained block is kept as a
// spare, so a steady stream of pushes and pops allocates no queue memory
// inside the lock.
//
// PushFront gives back, at the head, entries that the consumer took and
// decided not to run yet: ahead of everything still queued, in the order
// given. It allocates the blocks it needs outside the lock.
//
// Threads: Push, IsEmpty and Count from any thread; TryPop, PushFront and
// Clear from any thread too, but the order of what one consumer sees is only
// defined while it is the sole consumer (PushFront keeps the first-in-first-
// out order only when it is called by that consumer with entries it took).
// An exception inside the locked section (an allocation failure) reaches the
// caller after the lock is released; the queue is unchanged then.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "Engine/Core/InlineAction.h"

namespace Engine {

class CallQueue {
 public:
  using Action = InlineAction;
  static constexpr std::size_t kTagCount = 8;

  // An action with its tag, as TryPop hands it out and PushFront takes it.
  struct Entry {
    Action action;
    uint8_t tag = 0;
  };

  CallQueue() = default;
  CallQueue(const CallQueue&) = delete;             // deleted on purpose
  CallQueue& operator=(const CallQueue&) = delete;  // deleted on purpose
  ~CallQueue();

  // Appends `action` (also a missing one) at the end, moving from it. Throws
  // ArgumentOutOfRangeError "tag" for a tag of kTagCount or more (and leaves
  // `action` as it was, as an allocation failure does).
  void Push(Action&& action, uint8_t tag = 0);
  // Removes the action at the head into `out`; false (and `out` untouched)
  // when the queue is empty.
  bool TryPop(Action& out);
  bool TryPop(Entry& out);
  // Puts `count` entries back at the head, `entries[0]` first, moving from
  // them. Throws ArgumentOutOfRangeError "tag" for a bad tag (nothing moved).
  void PushFront(Entry* entries, std::size_t count);
  // True when nothing is queued; safe against concurrent pushes, no lock.
  bool IsEmpty() const noexcept { return m_Count.load(std::memory_order_acquire) == 0; }
  std::size_t Count() const noexcept { return m_Count.load(std::memory_order_acquire); }
  // The number of queued actions with `tag` (0 for a tag out of range).
  std::size_t Count(uint8_t tag) const noexcept {
    return tag < kTagCount ? m_TagCount[tag].load(std::memory_order_acquire) : 0;
  }
  // Drops everything queued (the actions are destroyed outside the lock).
  void Clear();

 private:
  static constexpr std::size_t kBlockSize = 256;
  struct Block {
    Action slots[kBlockSize];
    Block* next = nullptr;
    // Where the head starts when it moves into this block: 0, except for a
    // block that was queued ahead by PushFront while partly taken.
    std::size_t begin = 0;
    // The tags, as runs of one tag: run r starts at slot runStart[r] and
    // lasts until the next run starts. A push of the tail run's tag writes
    // nothing here, so a stream of one front's actions touches no memory
    // beyond its slots (no line that the consumer reads is written).
    std::size_t runCount = 0;
    uint16_t runStart[kBlockSize];
    uint8_t runTag[kBlockSize];
  };
  static constexpr int kNoTag = -1;

  bool PopLocked(Entry& out, Block*& drained);
  // The queue became empty: its one block starts over.
  void StartOverLocked() noexcept;
  // Writes from the lock holder only; readers load without the lock.
  void AddCount(uint8_t tag, std::size_t n) noexcept {
    m_TagCount[tag].store(m_TagCount[tag].load(std::memory_order_relaxed) + n, std::memory_order_release);
  }
  void SubCount(uint8_t tag) noexcept {
    m_TagCount[tag].store(m_TagCount[tag].load(std::memory_order_relaxed) - 1, std::memory_order_release);
  }

  std::mutex m_Lock;
  Block* m_Head = nullptr;    // guarded by m_Lock: the block holding the oldest action
  Block* m_Tail = nullptr;    // guarded by m_Lock: the block the next push writes to
  Block* m_Spare = nullptr;   // guarded by m_Lock: one drained block kept for reuse
  std::size_t m_HeadIndex = 0;  // guarded by m_Lock
  std::size_t m_TailIndex = 0;  // guarded by m_Lock
  std::size_t m_HeadRun = 0;    // guarded by m_Lock: the head block's run at or before m_HeadIndex
  int m_TailTag = kNoTag;       // guarded by m_Lock: the tail run's tag (kNoTag: the next push starts a run)
  std::atomic<std::size_t> m_Count{0};
  std::atomic<std::size_t> m_TagCount[kTagCount] = {};  // written under m_Lock
};

}  // namespace Engine
