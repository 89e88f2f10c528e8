// The state of started routines and the lists the routine scheduler keeps.
// The Routine type (Engine/Core/Routine.h) suspends into these records; the
// scheduler of the scene model (Engine/Scene/RoutineScheduler.cpp) resumes
// them. Not part of the public API.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "Engine/Core/Routine.h"

namespace Engine::Detail {

// What a routine keeps beside its record: read when it starts, ends, is
// stopped, or waits on something other than a frame or a time. Coroutine
// handles share it, so it outlives the routine's frames.
struct RoutineState {
  Behaviour* owner = nullptr;
  Routine::Handle root;                      // the outermost frame; empty once freed
  std::function<bool()> done;                // Condition wait: resume when it answers true
  std::exception_ptr error;                  // what left the frame that ended last, if anything
  std::shared_ptr<RoutineState> listing;     // the scheduler's hold while the record is listed
  size_t slot = 0;                           // index of its record while listed
  uint64_t waitSerial = 0;                   // EndOfFrame: the end step serial when it waited
  bool listedForEndOfFrame = false;
  bool finished = false;
};

struct RoutineLists {
  std::vector<RoutineRecord> records;                            // in start order
  std::vector<RoutineDetail> details;                            // parallel to records
  std::vector<std::shared_ptr<RoutineState>> endOfFrameWaiters;  // waiting for a frame's end step
  size_t finishedRoutines = 0;                                   // ended but still listed
  uint64_t endOfFrameSerial = 0;
  int walking = 0;  // RunRoutines walks in progress
  int running = 0;  // steps resumed outside a walk, in progress
};

RoutineLists& GetRoutineLists() noexcept;

// Points the running-routine slot at the record array after it may have moved.
inline void RecordsMoved(RoutineLists& w) noexcept {
  RunningRoutine::s_Now.records = w.records.data();
  RunningRoutine::s_Now.details = w.details.data();
}

}  // namespace Engine::Detail
