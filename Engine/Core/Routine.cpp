#include "Engine/Core/Routine.h"

#include <algorithm>

#include "Engine/Scene/Behaviour.h"
#include "Engine/Scene/Detail/World.h"
#include "Engine/Core/Log.h"
#include "Engine/Core/Time.h"

namespace Engine {

namespace Detail {

struct RoutineAccess {
  static void Ended(Behaviour* b, RoutineState* st) {
    if (b) std::erase(b->m_Routines, st);
  }
  static std::vector<RoutineState*> Running(const Behaviour* b) { return b->m_Routines; }
};

namespace {

void MarkFinished(RoutineState& st) {
  if (st.finished) return;
  st.finished = true;
  ++GetWorld().finishedRoutines;
  RoutineAccess::Ended(st.owner, &st);
}

// Marks the routine ended and frees its frames (nested ones go with the root).
void Finish(RoutineState& st) {
  MarkFinished(st);
  if (st.root) {
    auto root = std::exchange(st.root, {});
    st.leaf = {};
    root.destroy();
  }
}

void Resume(RoutineState& st) {
  if (st.finished || !st.leaf) return;
  st.running = true;
  if (st.wait.kind == WaitKind::Condition) st.wait.done = nullptr;
  st.wait.kind = WaitKind::None;
  st.leaf.resume();
  st.running = false;
  if (st.root && st.root.done()) {
    std::exception_ptr error = st.root.promise().error;
    Behaviour* owner = st.owner;
    Finish(st);
    if (error) {
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        Log::Error(e.what(), owner);
      } catch (...) {
        Log::Error("An unknown exception left a routine.", owner);
      }
    }
  } else if (st.stopRequested) {
    Finish(st);
  }
}

bool Ready(RoutineState& st, int64_t frame) {
  if (st.waitFrame >= frame) return false;
  switch (st.wait.kind) {
    case WaitKind::NextFrame: return true;
    case WaitKind::GameTime: return Time::Now() >= st.wait.until;
    case WaitKind::RealTime: return Time::RealTime() >= st.wait.until;
    case WaitKind::Condition: {
      if (!st.wait.done) return true;
      try {
        return st.wait.done();
      } catch (const std::exception& e) {
        Log::Error(e.what(), st.owner);
      } catch (...) {
        Log::Error("An unknown exception left a routine's wait condition.", st.owner);
      }
      Finish(st);
      return false;
    }
    case WaitKind::EndOfFrame:
    case WaitKind::None: return false;
  }
  return false;
}

void Compact(World& w) {
  if (w.finishedRoutines == 0) return;
  std::erase_if(w.routines, [](const std::shared_ptr<RoutineState>& st) { return st->finished && !st->running; });
  w.finishedRoutines = 0;
  for (auto& st : w.routines)
    if (st->finished) ++w.finishedRoutines;  // still running: removed next time
}

}  // namespace

void ResumeRoutine(const std::shared_ptr<RoutineState>& state) { Resume(*state); }

void StopRoutine(const std::shared_ptr<RoutineState>& state) { StopRoutine(*state); }

void StopRoutine(RoutineState& st) {
  if (st.finished) return;
  if (st.running) {
    // A frame that is executing cannot be freed: it goes when it next suspends.
    st.stopRequested = true;
    MarkFinished(st);
    return;
  }
  Finish(st);
}

void StopRoutinesOf(Behaviour* owner) {
  if (!owner) return;
  // Every listed state is unfinished, so it is still held by the scheduler.
  for (RoutineState* st : RoutineAccess::Running(owner)) StopRoutine(*st);
}

void RunRoutines() {
  World& w = GetWorld();
  const int64_t frame = Time::FrameCount();
  const size_t n = w.routines.size();
  for (size_t i = 0; i < n; ++i) {
    // States and frames live apart on the heap: fetch ahead.
    if (i + 8 < n) __builtin_prefetch(w.routines[i + 8].get());
    if (i + 4 < n) {
      RoutineState* ahead = w.routines[i + 4].get();
      if (ahead->leaf) __builtin_prefetch(ahead->leaf.address());
    }
    RoutineState* st = w.routines[i].get();  // stays valid: the list only grows during the walk
    if (!st->finished && Ready(*st, frame)) Resume(*st);
  }
  Compact(w);
}

void RunEndOfFrameRoutines() {
  World& w = GetWorld();
  const uint64_t serial = ++w.endOfFrameSerial;
  if (w.endOfFrameWaiters.empty()) return;
  std::vector<std::shared_ptr<RoutineState>> waiting;
  waiting.swap(w.endOfFrameWaiters);
  for (auto& st : waiting) {
    st->listedForEndOfFrame = false;
    if (!st->finished && st->wait.kind == WaitKind::EndOfFrame && st->waitSerial < serial) Resume(*st);
  }
}

}  // namespace Detail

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
  Detail::World& w = Detail::GetWorld();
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
  Handle awaiting = h.promise().parent;
  if (awaiting) {
    awaiting.promise().state->leaf = awaiting;
    return awaiting;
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
