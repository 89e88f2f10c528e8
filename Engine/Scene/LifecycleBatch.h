// Engine::LifecycleBatch: while one is alive, scene objects and components
// created on this thread do not run their lifecycle hooks yet. When the
// outermost batch ends, every object created inside it gets them in creation
// order (OnCreate, then OnEnable, per component), if it is active by then.
// Scene loading and template instantiation use it so that a whole hierarchy
// exists before its first hook runs.
//
// Threads: main thread only. Nested batches are allowed.
#pragma once

namespace Engine {

class LifecycleBatch {
 public:
  LifecycleBatch();
  ~LifecycleBatch();
  LifecycleBatch(const LifecycleBatch&) = delete;             // deleted on purpose
  LifecycleBatch& operator=(const LifecycleBatch&) = delete;  // deleted on purpose

  // True while any batch is alive.
  static bool IsActive();
};

}  // namespace Engine
