// Memory in size classes, carved out of large chunks, so that blocks of one
// size made one after another lie together in memory. The routines' frames
// and the components of scene objects come from pools of their own. Not
// part of the public API.
#pragma once

#include <atomic>
#include <cstddef>
#include <new>

namespace Engine::Detail {

// Blocks of up to kMaxSize bytes, in steps of 8 bytes. A block whose size is
// an odd multiple of 8 is 8-aligned (an object's size is a multiple of its
// alignment, so it cannot need more); the others are aligned as the global
// allocator aligns. Freed blocks go back to the list of their size and are
// reused first (most recently freed first); chunks are kept for the
// process. A short spin lock guards the lists: a block may be made and freed
// on any thread. Constant-initialised, with nothing to destroy, so a pool
// defined at namespace scope serves until the process ends.
class SizePool {
 public:
  static constexpr size_t kMaxSize = 1024;

  constexpr SizePool() = default;
  SizePool(const SizePool&) = delete;             // deleted on purpose
  SizePool& operator=(const SizePool&) = delete;  // deleted on purpose

  // A block of `size` bytes, 0 < size <= kMaxSize.
  void* Take(size_t size);
  // Gives back a block that Take(size) made, with the same size.
  void Give(void* block, size_t size) noexcept;

 private:
  static constexpr size_t kGranule = 8;
  static constexpr size_t kClasses = kMaxSize / kGranule;
  struct FreeBlock {
    FreeBlock* next;
  };
  std::atomic_flag m_Busy;
  FreeBlock* m_Free[kClasses + 1] = {};
  unsigned char* m_Cursor = nullptr;  // the unused rest of the newest chunk
  size_t m_Left = 0;
  void* m_Chunks = nullptr;  // every chunk, linked through its first word
};

// The memory of components made by AddComponent and by the type registry's
// factories: from one pool of the engine library, so the components of one
// type (one size) that a game creates together lie together and the frame's
// walks over them read memory in order. Larger or over-aligned blocks, and
// every block in AddressSanitizer builds (so that each component's lifetime
// is seen), come from the global allocator.
void* TakeComponentMemory(size_t size, size_t align);
void GiveComponentMemory(void* block, size_t size, size_t align) noexcept;

// An allocator for std::allocate_shared over that memory: the component and
// its shared count share one block.
template <class T>
struct ComponentAllocator {
  using value_type = T;
  ComponentAllocator() noexcept = default;
  template <class U>
  ComponentAllocator(const ComponentAllocator<U>&) noexcept {}  // NOLINT: rebinding
  T* allocate(size_t n) { return static_cast<T*>(TakeComponentMemory(n * sizeof(T), alignof(T))); }
  void deallocate(T* p, size_t n) noexcept { GiveComponentMemory(p, n * sizeof(T), alignof(T)); }
  template <class U>
  bool operator==(const ComponentAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace Engine::Detail
