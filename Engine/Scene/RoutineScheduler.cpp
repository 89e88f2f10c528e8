// The routine scheduler: starts, resumes and stops the routines of
// behaviours (Engine/Core/Routine.h says what a routine can wait for).
#include <algorithm>

#include "Engine/Core/Detail/RoutineState.h"
#include "Engine/Core/Log.h"
#include "Engine/Core/Time.h"
#include "Engine/Scene/Behaviour.h"
#include "Engine/Scene/Detail/World.h"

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
  ++GetRoutineLists().finishedRoutines;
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

void Compact(RoutineLists& w) {
  if (w.finishedRoutines == 0) return;
  std::erase_if(w.routines, [](const std::shared_ptr<RoutineState>& st) { return st->finished && !st->running; });
  w.finishedRoutines = 0;
  for (auto& st : w.routines)
    if (st->finished) ++w.finishedRoutines;  // still running: removed next time
}

}  // namespace

void ResumeRoutine(const std::shared_ptr<RoutineState>& state) {
  // Outside a frame (StartCoroutine runs the first step at once), a routine
  // that destroys its own behaviour keeps running in valid memory.
  DestroyHold hold;
  Resume(*state);
}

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
  RoutineLists& w = GetRoutineLists();
  const int64_t frame = Time::FrameCount();
  // Routines started during the walk wait for the next one. A routine step
  // may start routines (the list grows and its storage may move: it is read
  // afresh at every step) or stop them (they stay listed until the walk is
  // over), so the list never shrinks under the walk.
  const size_t n = w.routines.size();
  ++w.walking;
  for (size_t i = 0; i < n && i < w.routines.size(); ++i) {
    // A state sits just before its routine's outermost frame (one block):
    // fetching the block a few routines ahead overlaps the misses of the walk
    // (Bench/engine). The list is read afresh, as a step may have grown it.
    if (i + 8 < w.routines.size()) {
      const char* ahead = reinterpret_cast<const char*>(w.routines[i + 8].get());
      __builtin_prefetch(ahead);
      __builtin_prefetch(ahead + 64);
      __builtin_prefetch(ahead + 128);
    }
    RoutineState* st = w.routines[i].get();
    if (!st->finished && Ready(*st, frame)) Resume(*st);
  }
  --w.walking;
  if (w.walking == 0) Compact(w);
}

void RunEndOfFrameRoutines() {
  RoutineLists& w = GetRoutineLists();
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

}  // namespace Engine
