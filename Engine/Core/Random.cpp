/*
 * Draws numbers from one shared Mersenne Twister, holding its mutex for each reseed and while
 * drawing.
 */
#include "Engine/Core/Random.h"

#include <mutex>
#include <random>

namespace Engine {

namespace {

struct Generator {
  std::mutex mutex;
  std::mt19937 engine{std::random_device{}()};
};

Generator& G() {
  static Generator g;
  return g;
}

}  // namespace

void Random::InitState(uint32_t seed) {
  auto& g = G();
  std::lock_guard lock(g.mutex);
  g.engine.seed(seed);
}

int Random::Range(int minInclusive, int maxExclusive) {
  // Returns without a draw, so the sequence does not advance, and keeps span above zero for the
  // modulo below.
  if (maxExclusive <= minInclusive) return minInclusive;
  // The span may exceed INT_MAX (e.g. INT_MIN..INT_MAX): work in 64 bits.
  const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(maxExclusive) - minInclusive);
  auto& g = G();
  std::lock_guard lock(g.mutex);
  // Rejection sampling over 32-bit draws keeps the result unbiased.
  const uint64_t limit = (uint64_t{1} << 32) - ((uint64_t{1} << 32) % span);
  // With span 10, limit is 4294967290: the six highest draws are redrawn, leaving each remainder
  // equally likely.
  uint64_t draw;
  do {
    draw = g.engine();
  } while (draw >= limit);
  return static_cast<int>(minInclusive + static_cast<int64_t>(draw % span));
}

float Random::Range(float minInclusive, float maxInclusive) {
  // Takes no lock here, since Value() locks the same non-recursive mutex.
  return minInclusive + (maxInclusive - minInclusive) * Value();
}

float Random::Value() {
  auto& g = G();
  std::lock_guard lock(g.mutex);
  // The largest draws round to 2^32 as floats, as the divisor does, so exactly 1 can occur.
  return static_cast<float>(g.engine()) / static_cast<float>(std::mt19937::max());
}

}  // namespace Engine
