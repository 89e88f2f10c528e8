// Engine::Input: key and button states for game code.
//
// The program's front end (or a test) reports key events with PressKey and
// ReleaseKey at any time; they take effect at the next frame's InputUpdate
// step (FrameSteps::EarlyUpdate::InputUpdate), which runs Update(). During a
// frame:
//   GetKeyDown(k)  k went down since the previous frame
//   GetKey(k)      k is held
//   GetKeyUp(k)    k was released since the previous frame
// A press and a release both reported between two frames count as a tap: the
// key is down and up in that frame and not held afterwards.
//
// Threads: PressKey, ReleaseKey and Reset from any thread; the queries and
// Update on the main thread.
#pragma once

#include "Engine/Loop/KeyCode.h"

namespace Engine {

class Input {
 public:
  static bool GetKey(KeyCode key);
  static bool GetKeyDown(KeyCode key);
  static bool GetKeyUp(KeyCode key);
  // Any key or button held / gone down this frame.
  static bool AnyKey();
  static bool AnyKeyDown();

  // Reports a key event to the next frame.
  static void PressKey(KeyCode key);
  static void ReleaseKey(KeyCode key);

  // Advances the states to this frame: applies the events reported since the
  // last call. The frame loop calls it in its InputUpdate step.
  static void Update();
  // Forgets every state and pending event.
  static void Reset();
};

}  // namespace Engine
