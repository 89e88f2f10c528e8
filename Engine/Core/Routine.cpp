#include "Engine/Core/Routine.h"

#include <atomic>
#include <cstdint>
#include <new>

#include "Engine/Core/Detail/RoutineState.h"
#include "Engine/Core/Detail/SizePool.h"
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

// Coroutine frames of up to SizePool::kMaxSize bytes come from a pool of
// their own (Detail/SizePool.h), so the frames of routines started together
// lie together. Address-sanitizer builds use the global allocator, so they
// see each frame's lifetime.
[[maybe_unused]] constinit SizePool s_Frames;

}  // namespace

}  // namespace Detail

void* Routine::promise_type::operator new(std::size_t size) {
#ifndef ENGINE_ROUTINE_FRAMES_FROM_NEW
  if (size <= Detail::SizePool::kMaxSize) return Detail::s_Frames.Take(size);
#endif
  return ::operator new(size);
}

void Routine::promise_type::operator delete(void* frame, [[maybe_unused]] std::size_t size) noexcept {
#ifndef ENGINE_ROUTINE_FRAMES_FROM_NEW
  if (size <= Detail::SizePool::kMaxSize) return Detail::s_Frames.Give(frame, size);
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
