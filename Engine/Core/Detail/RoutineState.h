// The state of one started routine and the lists the routine scheduler keeps.
// The Routine type (Engine/Core/Routine.h) suspends into this state; the
// scheduler of the scene model (Engine/Scene/RoutineScheduler.cpp) resumes
// it. Not part of the public API.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Engine/Core/Routine.h"

namespace Engine::Detail {

struct RoutineState {
  Behaviour* owner = nullptr;
  bool listedForEndOfFrame = false;
  std::weak_ptr<RoutineState> self;
  Routine::Handle root;
  Routine::Handle leaf;
  Wait wait;
  int64_t waitFrame = 0;
  uint64_t waitSerial = 0;
  bool finished = false;
  bool running = false;
  bool stopRequested = false;
};

// Builds the state of a routine about to start in the room kept beside its
// outermost frame `root` (see Routine::promise_type::operator new), so the
// scheduler's walk finds the state and the frame it resumes in one place.
// The returned pointer owns the state; the block goes when the state and the
// frame have both gone, in either order.
std::shared_ptr<RoutineState> MakeRoutineState(Routine::Handle root);

struct RoutineLists {
  std::vector<std::shared_ptr<RoutineState>> routines;
  std::vector<std::shared_ptr<RoutineState>> endOfFrameWaiters;  // waiting for a frame's end step
  size_t finishedRoutines = 0;                                   // ended but still listed
  uint64_t endOfFrameSerial = 0;
  int walking = 0;  // RunRoutines walks in progress
};

RoutineLists& GetRoutineLists();

}  // namespace Engine::Detail
