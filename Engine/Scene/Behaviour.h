// Engine::Behaviour: a component that can be enabled and disabled and that
// the frame loop drives.
//
// Lifecycle order
// ---------------
// "Active" below means the scene object is active in the hierarchy (its own
// flag and every ancestor's flag are set). "Enabled" is the behaviour's flag.
//
//  1. AddComponent on an active object: OnCreate, then (if enabled) OnEnable,
//     both before AddComponent returns. On an inactive object nothing runs
//     until the object first becomes active.
//  2. OnStart runs once, at the beginning of the first RunBehaviourUpdate step
//     that finds the behaviour active and enabled, right before its first
//     Update. A behaviour added during a frame's Update step therefore starts
//     and updates in the next frame.
//  3. Each frame: Update (RunBehaviourUpdate step), then the routines, then
//     LateUpdate (RunBehaviourLateUpdate step), for every started behaviour
//     that is active and enabled, in the order they started (one enabled
//     again after being disabled moves to the end).
//     A behaviour queued for destruction still gets this frame's callbacks;
//     one destroyed immediately, disabled or deactivated during the walk is
//     skipped from that moment; one added during the walk waits for the next
//     frame. The same holds for routines: one started during the routine
//     walk first resumes in the next frame, one stopped is not resumed.
//     A behaviour that destroys its own object from a hook or a routine
//     keeps its memory until the frame's destroy pass (Engine/Core/Object.h).
//  4. Activation (SetActive(true), or moving under an active parent) walks the
//     newly active objects parent first; on each object, each component in
//     order gets OnCreate if it never had it, then OnEnable if enabled.
//  5. Deactivation walks the newly inactive objects parent first; each
//     enabled behaviour gets OnDisable and every routine it runs ends.
//     Disabling a behaviour (SetEnabled(false)) calls OnDisable but leaves
//     its routines running; they end only with deactivation or destruction.
//  6. Destruction of a scene object (at the end of the frame for Destroy, at
//     once for DestroyImmediate) runs children first; on each object, each
//     component gets OnDisable (if it had OnEnable), then OnDestroy (only
//     if it had OnCreate), then OnTeardown (always), and its routines end. Then the object leaves its
//     parent and its scene and is no longer alive.
//  7. An exception thrown by a hook is written to the log at error level and
//     the engine carries on with the next call.
//
// Threads: main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Scene/Component.h"
#include "Engine/Core/Routine.h"

namespace Engine {

namespace Detail {
struct RoutineAccess;
struct RoutineState;
}

class Behaviour : public Component {
 public:
  ~Behaviour() override;

  Behaviour* AsBehaviour() noexcept final { return this; }

  bool IsEnabled() const noexcept { return m_Enabled; }
  // Enabling calls OnEnable when the object is active; disabling calls
  // OnDisable when OnEnable had run. Throws MissingObjectError when destroyed.
  void SetEnabled(bool enabled);
  // Enabled, alive, and its scene object active in the hierarchy.
  bool IsActiveAndEnabled() const noexcept;

  // Starts `routine` on this behaviour and runs it up to its first wait (on
  // the main thread only: see Engine/Core/MainThread.h).
  // Throws MissingObjectError when the behaviour is destroyed and
  // InvalidOperationError when its object is not active (a routine on an
  // inactive object could never run), ArgumentError for an empty routine.
  Coroutine StartCoroutine(Routine routine);
  // Ends a routine started on this behaviour; ignores an ended or foreign one.
  void StopCoroutine(const Coroutine& coroutine);
  void StopAllCoroutines();

  // Calls the method registered under `methodName` for this behaviour's type
  // after `seconds` of game time (RunDelayedCalls step). The call is dropped
  // when the behaviour is destroyed first. Throws ArgumentError when the type
  // has no such callable method.
  void Invoke(const std::string& methodName, float seconds);
  // Drops pending calls of `methodName` (all when empty).
  void CancelInvoke(const std::string& methodName = {});
  bool IsInvoking(const std::string& methodName = {}) const;

 protected:
  Behaviour() = default;

  virtual void OnEnable() {}
  virtual void OnStart() {}
  // The base versions take the behaviour off the frame's update lists the
  // first time they run, so a type that does not override them costs nothing
  // per frame. An override must not call them.
  virtual void Update();
  virtual void LateUpdate();
  virtual void OnDisable() {}

  void DestroyNow() override;

 private:
  friend class GameObject;
  friend struct Lifecycle;
  friend struct Detail::RoutineAccess;


  bool m_Enabled = true;
  bool m_EnableCalled = false;  // OnEnable ran and OnDisable has not since
  bool m_Started = false;
  bool m_StartPending = false;
  bool m_WantsUpdate = true;
  bool m_WantsLateUpdate = true;
  int32_t m_UpdateSlot = -1;
  int32_t m_LateUpdateSlot = -1;
  // The routines running on this behaviour, made with the first one: most
  // behaviours run none, and a smaller behaviour is a shorter walk per frame.
  std::unique_ptr<std::vector<Detail::RoutineState*>> m_Routines;
};

}  // namespace Engine
