/*
 * Hands out component memory from per-size free lists, refilled by cutting pieces off 64 KiB
 * chunks. Requests too large or too strictly aligned for the pool go to operator new, as does
 * everything under AddressSanitizer. Freeing repeats the same size and alignment test, so callers
 * must pass back the values they allocated with. One spin lock guards the lists and the chunk
 * cursor.
 */
#include "Engine/Core/Detail/SizePool.h"

#include <cstdint>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ENGINE_COMPONENTS_FROM_NEW 1
#endif
#endif

namespace Engine::Detail {

namespace {

constexpr size_t kNewAlign = __STDCPP_DEFAULT_NEW_ALIGNMENT__;
constexpr size_t kChunkSize = 64 * 1024;

class SpinLock {
 public:
  explicit SpinLock(std::atomic_flag& flag) noexcept : m_Flag(flag) {
    while (m_Flag.test_and_set(std::memory_order_acquire)) {
      // Waiting on a plain read keeps the cache line shared until the flag clears.
      while (m_Flag.test(std::memory_order_relaxed)) {
      }
    }
  }
  ~SpinLock() { m_Flag.clear(std::memory_order_release); }
  SpinLock(const SpinLock&) = delete;             // deleted on purpose
  SpinLock& operator=(const SpinLock&) = delete;  // deleted on purpose

 private:
  std::atomic_flag& m_Flag;
};

[[maybe_unused]] constinit SizePool s_Components;

}  // namespace

void* SizePool::Take(size_t size) {
  const size_t c = (size + kGranule - 1) / kGranule;
  SpinLock lock(m_Busy);
  if (FreeBlock* f = m_Free[c]) {
    m_Free[c] = f->next;
    return f;
  }
  const size_t bytes = c * kGranule;
  if (bytes % kNewAlign == 0) {
    // Distance up to the next aligned address: with an alignment of 16, a cursor ending in 8 gives
    // 8. Other sizes skip this, since a type's size is a multiple of its alignment.
    const size_t skip = static_cast<size_t>(-reinterpret_cast<uintptr_t>(m_Cursor)) % kNewAlign;
    if (m_Left >= skip) {
      m_Cursor += skip;
      m_Left -= skip;
    }
  }
  if (m_Left < bytes) {
    auto* chunk = static_cast<unsigned char*>(::operator new(kChunkSize));
    *reinterpret_cast<void**>(chunk) = m_Chunks;
    m_Chunks = chunk;
    // The chunk's first bytes hold the link to the previous chunk; skipping a whole alignment unit
    // keeps the first block aligned.
    m_Cursor = chunk + kNewAlign;
    m_Left = kChunkSize - kNewAlign;
  }
  void* block = m_Cursor;
  m_Cursor += bytes;
  m_Left -= bytes;
  return block;
}

void SizePool::Give(void* block, size_t size) noexcept {
  const size_t c = (size + kGranule - 1) / kGranule;
  SpinLock lock(m_Busy);
  auto* f = static_cast<FreeBlock*>(block);
  f->next = m_Free[c];
  m_Free[c] = f;
}

void* TakeComponentMemory(size_t size, size_t align) {
#ifndef ENGINE_COMPONENTS_FROM_NEW
  if (size <= SizePool::kMaxSize && align <= kNewAlign) return s_Components.Take(size);
#endif
  if (align > kNewAlign) return ::operator new(size, std::align_val_t(align));
  return ::operator new(size);
}

void GiveComponentMemory(void* block, [[maybe_unused]] size_t size, size_t align) noexcept {
#ifndef ENGINE_COMPONENTS_FROM_NEW
  if (size <= SizePool::kMaxSize && align <= kNewAlign) return s_Components.Give(block, size);
#endif
  if (align > kNewAlign) return ::operator delete(block, std::align_val_t(align));
  ::operator delete(block);
}

}  // namespace Engine::Detail
