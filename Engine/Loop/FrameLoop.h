// The frame-loop tree: one frame is a depth-first walk over a tree of
// systems. Each system has an identifier, an optional update callback (run
// before its sub-systems) and an ordered list of sub-systems.
//
// The default tree (FrameLoop::Default()):
//
//   FrameLoop
//   ├─ EarlyUpdate                     its own step: the main-thread queue's drain
//   │   │                              (posted messages, package results, SyncContext
//   │   │                              calls; Engine/Core/MainThreadQueue.h)
//   │   └─ InputUpdate                 key states advance to this frame
//   ├─ Update
//   │   ├─ RunBehaviourUpdate          OnStart of newly enabled behaviours, then Update
//   │   ├─ RunRoutines                 routines waiting a frame or seconds resume
//   │   └─ RunDelayedCalls             calls queued with Behaviour::Invoke
//   ├─ LateUpdate
//   │   └─ RunBehaviourLateUpdate      LateUpdate of every behaviour
//   └─ EndOfFrame
//       ├─ RunEndOfFrameRoutines       routines waiting for the end of the frame
//       └─ ProcessDestroys             deferred destruction that is due
//
// The drain is the EarlyUpdate group's own update, so it runs before every
// system of the group, also those inserted first into it later (the package
// manager's step), and only there: once per frame.
//
// Editing: Current() returns a copy; edit it and hand it back with Set().
// A Set() made while a frame runs takes effect from the next frame: the
// running walk keeps the tree it started with.
//
// Threads: main thread only.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace Engine {

// Identifies a system. Two ids are equal when their names are equal; an id
// made from a type uses that type's `kFrameSystemName` when it declares one,
// else its demangled C++ name.
struct FrameSystemId {
  std::string name;

  template <class T>
  static FrameSystemId Of() {
    if constexpr (requires { T::kFrameSystemName; }) {
      return FrameSystemId{std::string(T::kFrameSystemName)};
    } else {
      return FrameSystemId{DemangledName(typeid(T))};
    }
  }
  static std::string DemangledName(const std::type_info& info);

  friend bool operator==(const FrameSystemId&, const FrameSystemId&) = default;
};

struct FrameSystem {
  FrameSystemId id;
  std::function<void()> update;  // may be empty
  std::vector<FrameSystem> children;
};

// Identifier types of the default tree's systems.
namespace FrameSteps {
struct Root { static constexpr std::string_view kFrameSystemName = "FrameLoop"; };
struct EarlyUpdate {
  static constexpr std::string_view kFrameSystemName = "EarlyUpdate";
  struct InputUpdate { static constexpr std::string_view kFrameSystemName = "InputUpdate"; };
};
struct Update {
  static constexpr std::string_view kFrameSystemName = "Update";
  struct RunBehaviourUpdate { static constexpr std::string_view kFrameSystemName = "RunBehaviourUpdate"; };
  struct RunRoutines { static constexpr std::string_view kFrameSystemName = "RunRoutines"; };
  struct RunDelayedCalls { static constexpr std::string_view kFrameSystemName = "RunDelayedCalls"; };
};
struct LateUpdate {
  static constexpr std::string_view kFrameSystemName = "LateUpdate";
  struct RunBehaviourLateUpdate { static constexpr std::string_view kFrameSystemName = "RunBehaviourLateUpdate"; };
};
struct EndOfFrame {
  static constexpr std::string_view kFrameSystemName = "EndOfFrame";
  struct RunEndOfFrameRoutines { static constexpr std::string_view kFrameSystemName = "RunEndOfFrameRoutines"; };
  struct ProcessDestroys { static constexpr std::string_view kFrameSystemName = "ProcessDestroys"; };
};
}  // namespace FrameSteps

class FrameLoop {
 public:
  // A copy of the tree the next frame will walk.
  static FrameSystem Current();
  // Replaces the tree; takes effect at the start of the next frame walk.
  static void Set(FrameSystem tree);
  // A fresh copy of the engine's default tree.
  static FrameSystem Default();

  // Finds the first system with `id` anywhere below `root` (depth first);
  // nullptr when there is none.
  static FrameSystem* Find(FrameSystem& root, const FrameSystemId& id);
  // Inserts `system` right after the child `after` of the group `group`
  // in `root`. Returns false (and leaves `root` alone) when not found.
  static bool InsertAfter(FrameSystem& root, const FrameSystemId& group, const FrameSystemId& after, FrameSystem system);
  // Inserts `system` as the first child of the group `group`.
  static bool InsertFirst(FrameSystem& root, const FrameSystemId& group, FrameSystem system);

  // Walks the tree once. Called by Application::RunFrame.
  static void Walk();
};

}  // namespace Engine
