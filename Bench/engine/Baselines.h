// The baselines' call targets, defined in Baselines.cpp: the benchmark's own
// file sees only these declarations, so the compiler can neither inline nor
// devirtualise the calls it makes through them (there is no link-time
// optimisation), and each baseline call is a real indirect call.
#pragma once

#include <memory>

#include "Engine/Scene/Behaviour.h"

namespace EngineBench {

// An interface with one virtual call; its implementations are in Baselines.cpp.
class Tickable {
 public:
  virtual ~Tickable() = default;
  virtual void Tick() = 0;
};

// A plain heap object implementing Tickable (each made by its own allocation,
// as the engine's objects are).
std::unique_ptr<Tickable> MakePlainTickable();

// A behaviour that is also Tickable: the same virtual call on the engine's own
// objects, where they lie in memory.
class TickingBehaviour : public Engine::Behaviour, public Tickable {
 public:
  void Tick() override;
  int count = 0;

 protected:
  void Update() override;
};

// Plain function pointers to one increment, for the routine baseline.
using Step = void (*)(int*);
Step StepFunction();

}  // namespace EngineBench
