#include "Engine/Core/Routine.h"

#include <new>

#include "Engine/Core/Detail/RoutineState.h"
#include "Engine/Core/Time.h"

namespace Engine {

namespace Detail {

RoutineLists& GetRoutineLists() {
  static RoutineLists lists;
  return lists;
}

namespace {

// The room before each frame: the count of parts living in the block (the
// frame, and the state once the routine has started) and the state itself.
struct FrameHeader {
  int parts = 0;
  alignas(RoutineState) unsigned char state[sizeof(RoutineState)];
};

constexpr size_t kFrameAlign = __STDCPP_DEFAULT_NEW_ALIGNMENT__;
constexpr size_t kHeaderSize = (sizeof(FrameHeader) + kFrameAlign - 1) / kFrameAlign * kFrameAlign;
static_assert(alignof(FrameHeader) <= kFrameAlign);

FrameHeader* HeaderOfFrame(void* frame) noexcept {
  return reinterpret_cast<FrameHeader*>(static_cast<unsigned char*>(frame) - kHeaderSize);
}

void ReleasePart(FrameHeader* header) noexcept {
  if (--header->parts == 0) {
    header->~FrameHeader();
    ::operator delete(header);
  }
}

struct ReleaseState {
  FrameHeader* header;
  void operator()(RoutineState* st) const noexcept {
    st->~RoutineState();
    ReleasePart(header);
  }
};

}  // namespace

std::shared_ptr<RoutineState> MakeRoutineState(Routine::Handle root) {
  // The frame pointer of a coroutine handle is the block its promise's
  // operator new returned (so the header sits just before it).
  FrameHeader* header = HeaderOfFrame(root.address());
  auto* st = new (header->state) RoutineState();
  ++header->parts;
  std::shared_ptr<RoutineState> owned(st, ReleaseState{header});
  st->root = root;
  st->leaf = root;
  root.promise().state = st;
  return owned;
}

}  // namespace Detail

void* Routine::promise_type::operator new(std::size_t size) {
  void* block = ::operator new(Detail::kHeaderSize + size);
  auto* header = new (block) Detail::FrameHeader();
  header->parts = 1;
  return static_cast<unsigned char*>(block) + Detail::kHeaderSize;
}

void Routine::promise_type::operator delete(void* frame, std::size_t) noexcept {
  Detail::ReleasePart(Detail::HeaderOfFrame(frame));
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

namespace {

void Suspend(Detail::RoutineState* st, Routine::Handle h, Detail::WaitKind kind, double until) noexcept {
  Detail::RoutineLists& w = Detail::GetRoutineLists();
  st->leaf = h;
  st->wait.kind = kind;
  st->wait.until = until;
  st->waitFrame = Time::FrameCount();
  st->waitSerial = w.endOfFrameSerial;
  if (kind == Detail::WaitKind::EndOfFrame && !st->listedForEndOfFrame) {
    w.endOfFrameWaiters.push_back(st->self.lock());
    st->listedForEndOfFrame = true;
  }
}

}  // namespace

void Routine::SimpleAwaiter::await_suspend(Handle h) noexcept { Suspend(h.promise().state, h, kind, until); }

void Routine::WaitAwaiter::await_suspend(Handle h) noexcept {
  Detail::RoutineState* st = h.promise().state;
  st->wait.done = std::move(wait.done);
  Suspend(st, h, wait.kind, wait.until);
}

std::coroutine_handle<> Routine::NestedAwaiter::await_suspend(Handle parent) noexcept {
  child.promise().state = parent.promise().state;
  child.promise().parent = parent;
  parent.promise().state->leaf = child;
  return child;
}

void Routine::NestedAwaiter::await_resume() {
  if (!child) return;
  std::exception_ptr error = child.promise().error;
  std::exchange(child, {}).destroy();
  if (error) std::rethrow_exception(error);
}

std::coroutine_handle<> Routine::promise_type::FinalAwaiter::await_suspend(Handle h) noexcept {
  Handle caller = h.promise().parent;
  if (caller) {
    caller.promise().state->leaf = caller;
    return caller;
  }
  return std::noop_coroutine();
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
