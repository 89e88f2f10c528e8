// Engine::Random: the engine's random numbers, from one process-wide
// generator seeded from the system at start (InitState makes it repeatable).
//
// Threads: any (one lock).
#pragma once

#include <cstdint>

namespace Engine {

class Random {
 public:
  // Restarts the sequence: the same seed gives the same numbers.
  static void InitState(uint32_t seed);

  // A uniform integer from `minInclusive` up to but excluding `maxExclusive`.
  // An empty range (maxExclusive <= minInclusive) gives `minInclusive`.
  static int Range(int minInclusive, int maxExclusive);
  // A uniform float from `minInclusive` to `maxInclusive`, both included.
  // With the bounds swapped the result lies between them all the same.
  static float Range(float minInclusive, float maxInclusive);
  // A uniform float from 0 to 1, both included.
  static float Value();
};

}  // namespace Engine
