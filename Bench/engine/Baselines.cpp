/*
 * Gives every baseline call target the same tiny body, one counter increment passed through
 * DoNotOptimize so the work cannot be discarded.
 */
#include "Bench/engine/Baselines.h"

#include <benchmark/benchmark.h>

namespace EngineBench {

namespace {

class PlainTickable final : public Tickable {
 public:
  void Tick() override { benchmark::DoNotOptimize(++m_Count); }

 private:
  int m_Count = 0;
};

void Increment(int* n) { benchmark::DoNotOptimize(++*n); }

}  // namespace

std::unique_ptr<Tickable> MakePlainTickable() { return std::make_unique<PlainTickable>(); }

void TickingBehaviour::Tick() { benchmark::DoNotOptimize(++count); }
// Matches Tick's work, so comparing the two timings isolates dispatch cost.
void TickingBehaviour::Update() { benchmark::DoNotOptimize(++count); }

Step StepFunction() { return &Increment; }

}  // namespace EngineBench
