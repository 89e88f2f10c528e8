#include "Engine/Core/CallQueue.h"

#include <utility>

#include "Engine/Core/Errors.h"

namespace Engine {

CallQueue::~CallQueue() {
  for (Block* b = m_Head; b != nullptr;) {
    Block* next = b->next;
    delete b;
    b = next;
  }
  delete m_Spare;
}

void CallQueue::Push(Action&& action, uint8_t tag) {
  if (tag >= kTagCount) throw ArgumentOutOfRangeError("tag");
  std::lock_guard lock(m_Lock);
  if (m_Tail == nullptr || m_TailIndex == kBlockSize) {
    Block* block = m_Spare != nullptr ? std::exchange(m_Spare, nullptr) : new Block();  // may throw: nothing changed yet
    block->begin = 0;
    block->runCount = 0;
    if (m_Tail == nullptr) {
      m_Head = block;
      m_HeadIndex = 0;
      m_HeadRun = 0;
    } else {
      m_Tail->next = block;
    }
    m_Tail = block;
    m_TailIndex = 0;
    m_TailTag = kNoTag;
  }
  if (m_TailTag != tag) {
    m_Tail->runStart[m_Tail->runCount] = static_cast<uint16_t>(m_TailIndex);
    m_Tail->runTag[m_Tail->runCount++] = tag;
    m_TailTag = tag;
  }
  m_Tail->slots[m_TailIndex++] = std::move(action);
  AddCount(tag, 1);
  m_Count.fetch_add(1, std::memory_order_release);
}

void CallQueue::StartOverLocked() noexcept {
  m_HeadIndex = m_TailIndex = 0;
  m_Head->runCount = 0;
  m_HeadRun = 0;
  m_TailTag = kNoTag;
}

bool CallQueue::PopLocked(Entry& out, Block*& drained) {
  if (m_Head == nullptr || (m_Head == m_Tail && m_HeadIndex == m_TailIndex)) return false;
  Block* head = m_Head;
  while (m_HeadRun + 1 < head->runCount && head->runStart[m_HeadRun + 1] <= m_HeadIndex) ++m_HeadRun;
  out.tag = head->runTag[m_HeadRun];
  out.action = std::move(head->slots[m_HeadIndex]);
  ++m_HeadIndex;
  SubCount(out.tag);
  m_Count.fetch_sub(1, std::memory_order_release);
  if (m_HeadIndex == kBlockSize) {
    // The head block is used up: move on (or rewind when it is also the tail).
    if (m_Head == m_Tail) {
      StartOverLocked();
    } else {
      Block* old = m_Head;
      m_Head = old->next;
      m_HeadIndex = m_Head->begin;
      m_HeadRun = 0;
      old->next = nullptr;
      if (m_Spare == nullptr) m_Spare = old;
      else drained = old;
    }
  } else if (m_Head == m_Tail && m_HeadIndex == m_TailIndex) {
    StartOverLocked();  // empty: start the block over
  }
  return true;
}

bool CallQueue::TryPop(Entry& out) {
  Block* drained = nullptr;
  bool popped = false;
  {
    std::lock_guard lock(m_Lock);
    popped = PopLocked(out, drained);
  }
  delete drained;
  return popped;
}

bool CallQueue::TryPop(Action& out) {
  Entry entry;
  if (!TryPop(entry)) return false;
  out = std::move(entry.action);
  return true;
}

void CallQueue::PushFront(Entry* entries, std::size_t count) {
  if (count == 0) return;
  for (std::size_t i = 0; i < count; ++i)
    if (entries[i].tag >= kTagCount) throw ArgumentOutOfRangeError("tag");
  // A chain of blocks, filled outside the lock, that ends exactly at the end
  // of its last block, so the head can move on from there to the block that
  // is the head now (at the index it has reached then). The spare block, when
  // there is one, is the chain's first, so a few entries given back each
  // frame allocate nothing.
  const std::size_t blocks = (count + kBlockSize - 1) / kBlockSize;
  const std::size_t first = blocks * kBlockSize - count;  // index of entries[0] in the first block
  Block* chain = nullptr;
  {
    std::lock_guard lock(m_Lock);
    chain = std::exchange(m_Spare, nullptr);
  }
  Block* last = chain;
  try {
    for (std::size_t b = chain ? 1 : 0; b < blocks; ++b) {
      Block* block = new Block();
      if (last) last->next = block;
      else chain = block;
      last = block;
    }
  } catch (...) {
    for (Block* b = chain; b != nullptr;) delete std::exchange(b, b->next);
    throw;
  }
  chain->begin = 0;
  chain->runCount = 0;
  Block* block = chain;
  int runTag = kNoTag;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = first + i;
    if (at > 0 && at % kBlockSize == 0) {
      block = block->next;
      runTag = kNoTag;
    }
    const std::size_t slot = at % kBlockSize;
    if (entries[i].tag != runTag) {
      runTag = entries[i].tag;
      block->runStart[block->runCount] = static_cast<uint16_t>(slot);
      block->runTag[block->runCount++] = entries[i].tag;
    }
    block->slots[slot] = std::move(entries[i].action);
  }
  std::lock_guard lock(m_Lock);
  if (m_Head == nullptr) {
    m_Tail = last;
    m_TailIndex = kBlockSize;  // the next push starts a new block
  } else {
    m_Head->begin = m_HeadIndex;
    last->next = m_Head;
  }
  m_Head = chain;
  m_HeadIndex = first;
  m_HeadRun = 0;
  for (std::size_t i = 0; i < count; ++i) AddCount(entries[i].tag, 1);
  m_Count.fetch_add(count, std::memory_order_release);
}

void CallQueue::Clear() {
  Block* head = nullptr;
  {
    std::lock_guard lock(m_Lock);
    head = std::exchange(m_Head, nullptr);
    m_Tail = nullptr;
    m_HeadIndex = m_TailIndex = 0;
    m_HeadRun = 0;
    m_TailTag = kNoTag;
    for (auto& count : m_TagCount) count.store(0, std::memory_order_release);
    m_Count.store(0, std::memory_order_release);
  }
  for (Block* b = head; b != nullptr;) {  // the actions die here, outside the lock
    Block* next = b->next;
    delete b;
    b = next;
  }
}

}  // namespace Engine
