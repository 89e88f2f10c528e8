// The routine scheduler: starts, resumes and stops the routines of
// behaviours (Engine/Core/Routine.h says what a routine can wait for).
//
// Each started routine has a record in one dense array, in start order
// (Engine/Core/Detail/RoutineState.h): the frame walk reads the records in
// order and touches a routine's frame only to resume it. Before each resume
// the running-routine index is set, so the awaiter the routine suspends on
// writes its wait into the record in place.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "Engine/Core/Detail/RoutineState.h"
#include "Engine/Core/Log.h"
#include "Engine/Core/Time.h"
#include "Engine/Scene/Behaviour.h"
#include "Engine/Scene/Detail/World.h"

namespace Engine {

namespace Detail {

struct RoutineAccess {
  static void Ended(Behaviour* b, RoutineState* st) {
    if (b && b->m_Routines) std::erase(*b->m_Routines, st);
  }
  static std::vector<RoutineState*> Running(const Behaviour* b) {
    return b->m_Routines ? *b->m_Routines : std::vector<RoutineState*>{};
  }
};

namespace {

using Record = RoutineRecord;

// The frame a wait was made in, as a record keeps it. A wait made in the
// current frame is not ready in this frame's steps; the frame count only
// grows, so a mark that differs from the current one means an earlier frame
// (a wait of exactly 2^32 frames is held one frame more).
uint32_t FrameMark(int64_t frame) noexcept { return static_cast<uint32_t>(frame); }

// A record's wait kind and flags in one load (they are adjacent bytes).
static_assert(offsetof(Record, flags) == offsetof(Record, kind) + 1);
uint16_t KindAndFlags(const Record& r) noexcept {
  uint16_t both;
  std::memcpy(&both, &r.kind, sizeof both);
  return both;
}
constexpr uint16_t kWaitingAFrame = static_cast<uint16_t>(WaitKind::NextFrame);  // and no flag

// After a step: the routine made no wait (its outermost frame is done) or it
// was stopped meanwhile. The bytes are read apart: the awaiter has just
// stored the kind alone, and a wider load would not be forwarded that store.
bool NeedsAfterStep(const Record& r) noexcept { return r.kind == WaitKind::None || r.flags != 0; }

// A step of an unfinished routine is executing: every resume clears the
// wait kind and every suspension sets one, so only a running step has none.
bool IsRunning(const RoutineLists& w, const RoutineState& st) noexcept {
  return w.records[st.slot].kind == WaitKind::None;
}

void MarkFinished(RoutineLists& w, RoutineState& st) {
  if (st.finished) return;
  st.finished = true;
  w.records[st.slot].flags |= Record::kFinished;
  ++w.finishedRoutines;
  RoutineAccess::Ended(st.owner, &st);
}

// Marks the routine ended and frees its frames (nested ones go with the root).
void Finish(RoutineLists& w, RoutineState& st) {
  MarkFinished(w, st);
  if (st.root) {
    w.records[st.slot].leaf = nullptr;
    std::exchange(st.root, {}).destroy();
  }
}

// After a step of record `i`: ends the routine when its outermost frame is
// done (logging what left it), or frees it when it was stopped meanwhile.
void AfterStep(RoutineLists& w, size_t i) {
  Record& r = w.records[i];
  RoutineState& st = *w.details[i].state;
  if (r.kind == WaitKind::None && st.root && st.root.done()) {
    std::exception_ptr error = std::exchange(st.error, {});
    Behaviour* owner = st.owner;
    Finish(w, st);
    if (error) {
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        Log::Error(e.what(), owner);
      } catch (...) {
        Log::Error("An unknown exception left a routine.", owner);
      }
    }
  } else if (r.flags & Record::kStopRequested) {
    Finish(w, st);
  }
}

// Runs one step of record `i` and records the frame it suspended in.
void Resume(RoutineLists& w, size_t i, uint32_t frame) {
  Record* r = &w.records[i];
  if ((r->flags & Record::kFinished) || !r->leaf) return;
  if (r->kind == WaitKind::Condition) w.details[i].state->done = nullptr;
  r->kind = WaitKind::None;
  RunningRoutine& now = RunningRoutine::s_Now;
  const size_t outer = now.index;  // a step resumed from inside another goes back to it
  now.index = i;
  ++w.running;
  std::coroutine_handle<>::from_address(r->leaf).resume();
  --w.running;
  now.index = outer;
  r = &w.records[i];  // the step may have started routines and moved the array
  r->waitFrame = frame;
  if (NeedsAfterStep(*r)) AfterStep(w, i);
}

bool Ready(RoutineLists& w, size_t i, uint32_t frame) {
  const Record& r = w.records[i];
  if (r.waitFrame == frame) return false;
  switch (r.kind) {
    case WaitKind::NextFrame: return true;
    case WaitKind::GameTime: return Time::Now() >= w.details[i].until;
    case WaitKind::RealTime: return Time::RealTime() >= w.details[i].until;
    case WaitKind::Condition: {
      RoutineState& st = *w.details[i].state;
      if (!st.done) return true;
      try {
        return st.done();
      } catch (const std::exception& e) {
        Log::Error(e.what(), st.owner);
      } catch (...) {
        Log::Error("An unknown exception left a routine's wait condition.", st.owner);
      }
      Finish(w, st);
      return false;
    }
    case WaitKind::EndOfFrame:
    case WaitKind::None: return false;
  }
  return false;
}

// A record the walk's inline path does not take: any wait but a frame's, or
// a routine stopped or running.
[[gnu::noinline]] void StepOther(RoutineLists& w, size_t i, uint32_t frame) {
  if (w.records[i].flags & Record::kFinished) return;
  if (Ready(w, i, frame)) Resume(w, i, frame);
}

// Drops the records of ended routines, keeping the order of the others.
void Compact(RoutineLists& w) {
  if (w.finishedRoutines == 0 || w.walking != 0 || w.running != 0) return;
  size_t kept = 0;
  for (size_t i = 0; i < w.records.size(); ++i) {
    RoutineState* st = w.details[i].state;
    if (w.records[i].flags & Record::kFinished) {
      std::shared_ptr<RoutineState> release = std::move(st->listing);
      continue;
    }
    if (kept != i) {
      w.records[kept] = w.records[i];
      w.details[kept] = w.details[i];
      st->slot = kept;
    }
    ++kept;
  }
  w.records.resize(kept);
  w.details.resize(kept);
  w.finishedRoutines = 0;
  RecordsMoved(w);
}

}  // namespace

std::shared_ptr<RoutineState> ListRoutine(Behaviour* owner, Routine::Handle root) {
  RoutineLists& w = GetRoutineLists();
  auto st = std::make_shared<RoutineState>();
  st->owner = owner;
  st->root = root;
  st->listing = st;
  st->slot = w.records.size();
  Record r;
  r.leaf = root.address();
  w.records.push_back(r);
  w.details.push_back({st.get(), 0.0});
  RecordsMoved(w);
  return st;
}

void ResumeRoutine(const std::shared_ptr<RoutineState>& state) {
  // Outside a frame (StartCoroutine runs the first step at once), a routine
  // that destroys its own behaviour keeps running in valid memory.
  DestroyHold hold;
  if (state->finished) return;
  Resume(GetRoutineLists(), state->slot, FrameMark(Time::FrameCount()));
}

void StopRoutine(const std::shared_ptr<RoutineState>& state) { StopRoutine(*state); }

void StopRoutine(RoutineState& st) {
  if (st.finished) return;
  RoutineLists& w = GetRoutineLists();
  if (IsRunning(w, st)) {
    // A frame that is executing cannot be freed: it goes when it next suspends.
    w.records[st.slot].flags |= Record::kStopRequested;
    MarkFinished(w, st);
    return;
  }
  Finish(w, st);
}

void StopRoutinesOf(Behaviour* owner) {
  if (!owner) return;
  // Every listed state is unfinished, so it is still held by the scheduler.
  for (RoutineState* st : RoutineAccess::Running(owner)) StopRoutine(*st);
}

void StopAllRoutines() {
  RoutineLists& w = GetRoutineLists();
  std::vector<std::shared_ptr<RoutineState>> listed;
  listed.reserve(w.records.size());
  for (size_t i = 0; i < w.records.size(); ++i)
    if (!(w.records[i].flags & Record::kFinished)) listed.push_back(w.details[i].state->listing);
  for (auto& st : listed) StopRoutine(*st);
  // Inside a routine walk or step the stopped routines stay listed until it is over.
  Compact(w);
  w.endOfFrameWaiters.clear();
}

void RunRoutines() {
  RoutineLists& w = GetRoutineLists();
  const uint32_t frame = FrameMark(Time::FrameCount());
  // Routines started during the walk wait for the next one. A routine step
  // may start routines (the array grows and may move: it is read afresh
  // after every step) or stop them (they stay listed until the walk is
  // over), so the array never shrinks under the walk.
  const size_t n = w.records.size();
  RunningRoutine& now = RunningRoutine::s_Now;
  const size_t outer = now.index;  // a walk run from inside a routine step goes back to it
  ++w.walking;
  for (size_t i = 0; i < n; ++i) {
    // Fetching the frames a few records ahead overlaps their misses.
    if (i + 16 < n) __builtin_prefetch(w.records[i + 16].leaf);
    Record& r = w.records[i];
    if (KindAndFlags(r) == kWaitingAFrame && r.waitFrame != frame) {
      // The common case inline: a routine waiting for the next frame.
      r.kind = WaitKind::None;
      now.index = i;
      std::coroutine_handle<>::from_address(r.leaf).resume();
      Record& after = w.records[i];  // the step may have started routines and moved the array
      after.waitFrame = frame;
      if (NeedsAfterStep(after)) AfterStep(w, i);
    } else {
      StepOther(w, i, frame);
    }
  }
  now.index = outer;
  --w.walking;
  Compact(w);
}

void RunEndOfFrameRoutines() {
  RoutineLists& w = GetRoutineLists();
  const uint64_t serial = ++w.endOfFrameSerial;
  if (w.endOfFrameWaiters.empty()) return;
  std::vector<std::shared_ptr<RoutineState>> waiting;
  waiting.swap(w.endOfFrameWaiters);
  const uint32_t frame = FrameMark(Time::FrameCount());
  for (auto& st : waiting) {
    st->listedForEndOfFrame = false;
    if (st->finished || st->waitSerial >= serial) continue;
    if (w.records[st->slot].kind == WaitKind::EndOfFrame) Resume(w, st->slot, frame);
  }
  Compact(w);
}

}  // namespace Detail

}  // namespace Engine
