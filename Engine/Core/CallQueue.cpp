/*
 * Keeps the actions in a linked list of fixed blocks: Push fills the tail block and TryPop empties
 * the head block. One lock covers the pointers and indices, and the count changes under it too, so
 * that it can be read without the lock. TryPop and Clear free blocks after releasing the lock. The
 * destructor takes no lock, so all other use must have ended.
 */
#include "Engine/Core/CallQueue.h"

#include <utility>

namespace Engine {

CallQueue::~CallQueue() {
  for (Block* b = m_Head; b != nullptr;) {
    Block* next = b->next;
    delete b;
    b = next;
  }
  delete m_Spare;
}

void CallQueue::Push(Action action) {
  std::lock_guard lock(m_Lock);
  if (m_Tail == nullptr || m_TailIndex == kBlockSize) {
    Block* block = m_Spare != nullptr ? std::exchange(m_Spare, nullptr) : new Block();  // may throw: nothing changed yet
    if (m_Tail == nullptr) {
      m_Head = block;
      m_HeadIndex = 0;
    } else {
      m_Tail->next = block;
    }
    m_Tail = block;
    m_TailIndex = 0;
  }
  m_Tail->slots[m_TailIndex++] = std::move(action);
  m_Count.fetch_add(1, std::memory_order_release);
}

bool CallQueue::TryPop(Action& out) {
  Block* drained = nullptr;
  {
    std::lock_guard lock(m_Lock);
    if (m_Head == nullptr || (m_Head == m_Tail && m_HeadIndex == m_TailIndex)) return false;
    out = std::move(m_Head->slots[m_HeadIndex]);
    ++m_HeadIndex;
    m_Count.fetch_sub(1, std::memory_order_release);
    if (m_HeadIndex == kBlockSize) {
      // The head block is used up: move on (or rewind when it is also the tail).
      if (m_Head == m_Tail) {
        m_HeadIndex = m_TailIndex = 0;
      } else {
        Block* old = m_Head;
        m_Head = old->next;
        m_HeadIndex = 0;
        // Push makes a spare the new tail, so a link left here would lead back into the list.
        old->next = nullptr;
        if (m_Spare == nullptr) m_Spare = old;
        else drained = old;
      }
    } else if (m_Head == m_Tail && m_HeadIndex == m_TailIndex) {
      // After 3 pushes and 3 pops both indices return from 3 to 0, so a queue that keeps emptying
      // stays in one block.
      m_HeadIndex = m_TailIndex = 0;  // empty: start the block over
    }
  }
  delete drained;
  return true;
}

void CallQueue::Clear() {
  Block* head = nullptr;
  {
    std::lock_guard lock(m_Lock);
    head = std::exchange(m_Head, nullptr);
    m_Tail = nullptr;
    m_HeadIndex = m_TailIndex = 0;
    m_Count.store(0, std::memory_order_release);
  }
  for (Block* b = head; b != nullptr;) {  // the actions die here, outside the lock
    Block* next = b->next;
    delete b;
    b = next;
  }
}

}  // namespace Engine
