/*
 * Keeps the frame clocks in one static struct that BeginFrame advances and the getters only read.
 */
#include "Engine/Core/Time.h"

#include <chrono>

#include "Engine/Core/Errors.h"

namespace Engine {

namespace {
struct Clocks {
  double now = 0.0;
  double unscaledNow = 0.0;
  float delta = 0.0f;
  float unscaledDelta = 0.0f;
  float scale = 1.0f;
  int64_t frame = 0;
};
Clocks s_Clocks;
const auto s_Start = std::chrono::steady_clock::now();
}  // namespace

double Time::Now() { return s_Clocks.now; }
float Time::Delta() { return s_Clocks.delta; }
float Time::UnscaledDelta() { return s_Clocks.unscaledDelta; }
double Time::UnscaledNow() { return s_Clocks.unscaledNow; }
float Time::Scale() { return s_Clocks.scale; }
int64_t Time::FrameCount() { return s_Clocks.frame; }

void Time::SetScale(float scale) {
  // The negated test also refuses NaN, which fails the comparison.
  if (!(scale >= 0.0f)) throw ArgumentOutOfRangeError("scale", "The time scale must be 0 or more.");
  s_Clocks.scale = scale;
}

double Time::RealTime() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - s_Start).count();
}

void Time::BeginFrame(float unscaledDelta) {
  // A negative or NaN length counts as 0.
  if (!(unscaledDelta >= 0.0f)) unscaledDelta = 0.0f;
  s_Clocks.frame += 1;
  s_Clocks.unscaledDelta = unscaledDelta;
  // A 0.02 second frame at scale 0.5 adds 0.01 to now and 0.02 to unscaledNow. A later SetScale
  // leaves this frame's delta alone.
  s_Clocks.delta = unscaledDelta * s_Clocks.scale;
  s_Clocks.now += s_Clocks.delta;
  s_Clocks.unscaledNow += unscaledDelta;
}

}  // namespace Engine
