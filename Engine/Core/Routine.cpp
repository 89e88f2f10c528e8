#include "Engine/Core/Routine.h"

#include <atomic>
#include <cstdint>
#include <new>

#include "Engine/Core/Detail/RoutineState.h"
#include "Engine/Core/Time.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ENGINE_ROUTINE_FRAMES_FROM_NEW 1
#endif
#endif

namespace Engine {

namespace Detail {

RunningRoutine RunningRoutine::s_Now;

namespace {

// The lists live as long as the process: frames and handles may still reach
// them while other objects are torn down at exit.
union ImmortalLists {
  RoutineLists lists;
  constexpr ImmortalLists() : lists() {}
  ~ImmortalLists() {}
};
constinit ImmortalLists s_Lists;

}  // namespace

RoutineLists& GetRoutineLists() noexcept { return s_Lists.lists; }

void ListForEndOfFrame() noexcept {
  RoutineLists& w = GetRoutineLists();
  RoutineState* st = RunningRoutine::Details().state;
  st->waitSerial = w.endOfFrameSerial;
  if (!st->listedForEndOfFrame) {
    w.endOfFrameWaiters.push_back(st->listing);
    st->listedForEndOfFrame = true;
  }
}

namespace {

// Coroutine frames of up to kMaxPooled bytes come from per-size free lists
// carved out of large chunks, so the frames of routines started together lie
// together. Freed frames go back to their list; chunks are kept for the
// process. A short spin lock guards the lists: a routine's frame may be made
// and freed on any thread, though it runs on the main thread only.
// Address-sanitizer builds use the global allocator, so they see each frame's
// lifetime.
// Sizes go in steps of 8 bytes: a frame whose size is an odd multiple of 8
// cannot need more than 8-byte alignment (an object's size is a multiple of
// its alignment), and the others get the global allocator's 16.
constexpr size_t kGranule = 8;
constexpr size_t kNewAlign = __STDCPP_DEFAULT_NEW_ALIGNMENT__;
constexpr size_t kMaxPooled = 1024;
constexpr size_t kClasses = kMaxPooled / kGranule;
constexpr size_t kChunkSize = 64 * 1024;

struct FreeFrame {
  FreeFrame* next;
};

struct FramePool {
  std::atomic_flag busy;
  FreeFrame* free[kClasses + 1] = {};
  unsigned char* cursor = nullptr;  // the unused rest of the newest chunk
  size_t left = 0;
  void* chunks = nullptr;  // every chunk, linked through its first word
};
constinit FramePool s_Pool;

class PoolLock {
 public:
  PoolLock() noexcept {
    while (s_Pool.busy.test_and_set(std::memory_order_acquire)) {
      while (s_Pool.busy.test(std::memory_order_relaxed)) {
      }
    }
  }
  ~PoolLock() { s_Pool.busy.clear(std::memory_order_release); }
  PoolLock(const PoolLock&) = delete;             // deleted on purpose
  PoolLock& operator=(const PoolLock&) = delete;  // deleted on purpose
};

constexpr size_t ClassOf(size_t size) noexcept { return (size + kGranule - 1) / kGranule; }

// Take and give are unused in AddressSanitizer builds, where frames come
// from new so that each frame's lifetime is seen.
[[maybe_unused]] void* TakeFrame(size_t size) {
  const size_t c = ClassOf(size);
  PoolLock lock;
  if (FreeFrame* f = s_Pool.free[c]) {
    s_Pool.free[c] = f->next;
    return f;
  }
  const size_t bytes = c * kGranule;
  if (bytes % kNewAlign == 0) {
    const size_t skip = static_cast<size_t>(-reinterpret_cast<uintptr_t>(s_Pool.cursor)) % kNewAlign;
    if (s_Pool.left >= skip) {
      s_Pool.cursor += skip;
      s_Pool.left -= skip;
    }
  }
  if (s_Pool.left < bytes) {
    auto* chunk = static_cast<unsigned char*>(::operator new(kChunkSize));
    *reinterpret_cast<void**>(chunk) = s_Pool.chunks;
    s_Pool.chunks = chunk;
    s_Pool.cursor = chunk + kNewAlign;
    s_Pool.left = kChunkSize - kNewAlign;
  }
  void* frame = s_Pool.cursor;
  s_Pool.cursor += bytes;
  s_Pool.left -= bytes;
  return frame;
}

[[maybe_unused]] void GiveFrame(void* frame, size_t size) noexcept {
  const size_t c = ClassOf(size);
  PoolLock lock;
  auto* f = static_cast<FreeFrame*>(frame);
  f->next = s_Pool.free[c];
  s_Pool.free[c] = f;
}

}  // namespace

}  // namespace Detail

void* Routine::promise_type::operator new(std::size_t size) {
#ifndef ENGINE_ROUTINE_FRAMES_FROM_NEW
  if (size <= Detail::kMaxPooled) return Detail::TakeFrame(size);
#endif
  return ::operator new(size);
}

void Routine::promise_type::operator delete(void* frame, [[maybe_unused]] std::size_t size) noexcept {
#ifndef ENGINE_ROUTINE_FRAMES_FROM_NEW
  if (size <= Detail::kMaxPooled) return Detail::GiveFrame(frame, size);
#endif
  ::operator delete(frame);
}

// --- Routine -------------------------------------------------------------------

Routine& Routine::operator=(Routine&& other) noexcept {
  if (this != &other) {
    if (m_Handle) m_Handle.destroy();
    m_Handle = std::exchange(other.m_Handle, {});
  }
  return *this;
}

Routine::~Routine() {
  if (m_Handle) m_Handle.destroy();
}

void Routine::WaitAwaiter::await_suspend(Handle h) noexcept {
  Detail::RoutineRecord& r = Detail::RunningRoutine::Record();
  Detail::RunningRoutine::Details().state->done = std::move(wait.done);
  r.leaf = h.address();
  r.kind = wait.kind;
}

void Routine::promise_type::unhandled_exception() noexcept {
  Detail::RunningRoutine::Details().state->error = std::current_exception();
}

void Routine::NestedAwaiter::await_resume() {
  if (!child) return;
  std::exception_ptr error = std::exchange(Detail::RunningRoutine::Details().state->error, {});
  std::exchange(child, {}).destroy();
  if (error) std::rethrow_exception(error);
}

Routine::SimpleAwaiter Routine::promise_type::await_transform(SecondsWait w) noexcept {
  return {w.realtime ? Detail::WaitKind::RealTime : Detail::WaitKind::GameTime,
          (w.realtime ? Time::RealTime() : Time::Now()) + static_cast<double>(w.seconds)};
}

Routine::WaitAwaiter Routine::promise_type::await_transform(const Coroutine& started) {
  return {{Detail::WaitKind::Condition, 0.0, [s = started.State()] { return !s || s->finished; }}};
}

bool Coroutine::IsFinished() const noexcept { return !m_State || m_State->finished; }

}  // namespace Engine
