// The engine's internal state shared by its translation units: the object
// table, the update lists, the pending starts, the destroy queue, the
// routine scheduler and the delayed calls. Not part of the public API.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Engine/Core/Detail/Lifetime.h"
#include "Engine/Core/Detail/RoutineState.h"
#include "Engine/Core/Object.h"
#include "Engine/Core/Routine.h"
#include "Engine/Scene/Behaviour.h"
#include "Engine/Scene/GameObject.h"

namespace Engine {

namespace Detail {

// Writes an exception that left a hook to the log at error level.
void LogHookError(const Object* context, const std::exception* error) noexcept;

// A list of behaviours walked once per frame. Additions during a walk wait
// for the next walk; a removal leaves a hole that the next walk compacts
// first, so the order of the others never changes and removing many
// behaviours at once stays linear. The walk reads the list afresh at every
// step: a call may add to it (which may move its storage) or remove from it.
// An exception that leaves a call is written to the log with the behaviour
// as its context, and the walk goes on with the next one. The guard is one
// try block around the whole loop, entered again after each exception, so
// that a step of the walk is one load and one virtual call.
class UpdateList {
 public:
  void Add(Behaviour* b, int32_t& slot);
  void Remove(int32_t& slot);
  template <class F>
  void Walk(F&& call) noexcept {
    if (m_Walking == 0 && m_Holes) Compact();
    const size_t n = m_Items.size();
    ++m_Walking;
    Behaviour* current = nullptr;  // the callee, for the log, wherever the list has moved
    for (size_t i = 0; i < n && i < m_Items.size(); ++i) {
      try {
        for (; i < n && i < m_Items.size(); ++i) {
          if ((current = m_Items[i])) call(current);
        }
        break;
      } catch (const std::exception& e) {
        LogHookError(current, &e);
      } catch (...) {
        LogHookError(current, nullptr);
      }
    }
    --m_Walking;
  }
  size_t Size() const { return m_Items.size(); }

 private:
  void Compact();
  std::vector<Behaviour*> m_Items;
  std::vector<int32_t*> m_Slots;  // the slot field of each behaviour, kept in step with m_Items
  int m_Walking = 0;
  size_t m_Holes = 0;
};

struct DelayedCall {
  Ref<Behaviour> target;
  std::string name;
  double due = 0.0;
  std::function<void()> call;
};

struct World {
  std::unordered_map<int64_t, Ref<GameObject>> objects;  // every live scene object
  UpdateList updates;
  UpdateList lateUpdates;
  std::vector<Ref<Behaviour>> pendingStarts;
  std::vector<DelayedCall> delayedCalls;
  int batchDepth = 0;
  std::vector<Ref<GameObject>> batched;  // objects created inside a LifecycleBatch
};

extern World g_World;
inline World& GetWorld() { return g_World; }

// Frame-loop step bodies.
void RunBehaviourUpdate();
void RunRoutines();
void RunDelayedCalls();
void RunBehaviourLateUpdate();
void RunEndOfFrameRoutines();

// Routine scheduler.
// Lists a routine about to start on `owner` (its first step not yet run).
std::shared_ptr<RoutineState> ListRoutine(Behaviour* owner, Routine::Handle root);
void ResumeRoutine(const std::shared_ptr<RoutineState>& state);
void StopRoutine(const std::shared_ptr<RoutineState>& state);
void StopRoutine(RoutineState& state);
void StopRoutinesOf(Behaviour* owner);
// Stops every routine (unloading every scene).
void StopAllRoutines();

// Calls a hook, writing an exception to the log instead of passing it on.
// The frame's per-object walks call it inside the frame's DestroyHold; the
// lifecycle steps that may run outside a frame open a hold of their own.
template <class F>
void Guarded(const Object* context, F&& f) noexcept;

template <class F>
void Guarded(const Object* context, F&& f) noexcept {
  try {
    f();
  } catch (const std::exception& e) {
    LogHookError(context, &e);
  } catch (...) {
    LogHookError(context, nullptr);
  }
}

}  // namespace Detail

// Friend of the scene model: runs lifecycle hooks in the documented order.
struct Lifecycle {
  static void Create(Component* c);
  static void Enable(Behaviour* b);
  static void Disable(Behaviour* b);
  // Runs OnCreate/OnEnable over the part of `root`'s hierarchy that is active.
  static void Activate(GameObject* root);
  // Runs OnDisable over the part of `root`'s hierarchy that was active.
  static void Deactivate(GameObject* root);
  // Recomputes active-in-hierarchy below `go` and runs the hooks for changes.
  static void Refresh(GameObject* go);
  static void Start(Behaviour* b);
  static void ListForFrames(Behaviour* b);
  // Every listed behaviour is started and enabled (see ListForFrames). The
  // update lists' walks call these and catch what they throw.
  static void CallUpdate(Behaviour* b) { b->Update(); }
  static void CallLateUpdate(Behaviour* b) { b->LateUpdate(); }
  static void Destroy(Component* c);  // the destroy step of a component
  static bool Deferred(const GameObject* go);
};

}  // namespace Engine
