// Game::Core::TransformExtensions: operations that read as members of a
// transform.
//
// Threads: main thread only. A null or destroyed transform raises
// MissingObjectError.
#pragma once

#include "Engine/Core/Object.h"
#include "Engine/Scene/Transform.h"

namespace Game::Core {

class TransformExtensions {
 public:
  TransformExtensions() = delete;  // a static class

  // The local reset of Utility::Objects::ResetTransform.
  static void Reset(const Engine::Ref<Engine::Transform>& transform);
  // Queues every child's scene object for destruction at the end of the
  // frame (last child first). Nothing is detached: until then the children
  // are still attached, counted and found.
  static void ClearChildren(const Engine::Ref<Engine::Transform>& transform);
};

}  // namespace Game::Core
