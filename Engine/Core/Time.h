// Engine::Time: the clocks the frame loop keeps.
//
// Game time is scaled by the time scale and fixed within a frame: every read
// during a frame returns the same value. Real time is read afresh from a
// monotonic clock on every call.
//
// Threads: main thread, except RealTime(), which any thread may call.
#pragma once

#include <cstdint>

namespace Engine {

class Time {
 public:
  // Scaled game time in seconds since the first frame.
  static double Now();
  // Scaled seconds the current frame advanced game time by.
  static float Delta();
  // The current frame's length in seconds, before scaling.
  static float UnscaledDelta();
  // Unscaled seconds accumulated over every frame.
  static double UnscaledNow();
  // 1 by default; 0 freezes game time. Negative values are refused
  // (ArgumentOutOfRangeError).
  static float Scale();
  static void SetScale(float scale);
  // Real seconds since the process started, read afresh.
  static double RealTime();
  // Frames begun so far: 1 during the first frame.
  static int64_t FrameCount();

  // Advances the clocks for a new frame; called by Application::RunFrame.
  static void BeginFrame(float unscaledDelta);
};

}  // namespace Engine
