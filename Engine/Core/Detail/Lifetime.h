// The engine's lifetime bookkeeping below the scene model: the queue of
// deferred destruction and the hold that keeps destroyed objects' memory
// while engine code may still run inside them. Not part of the public API.
#pragma once

#include <vector>

#include "Engine/Core/Object.h"

namespace Engine::Detail {

struct PendingDestroy {
  Ref<Object> object;
  double due = 0.0;
};

// Objects queued by Destroy, in the order queued.
std::vector<PendingDestroy>& DestroyQueue();

// Destroys every queued object that is due (the frame's destroy pass).
void ProcessDestroys();

// While at least one DestroyHold exists, an object that is destroyed keeps
// its memory: the engine holds it until the last hold ends. A frame holds
// for its whole walk (so the frame's destroy pass is the last step before the
// memory goes), and so do every lifecycle hook, routine step and event raise
// made outside a frame. The object reads as destroyed at once all the same.
class DestroyHold {
 public:
  DestroyHold() noexcept;
  ~DestroyHold();
  DestroyHold(const DestroyHold&) = delete;             // deleted on purpose
  DestroyHold& operator=(const DestroyHold&) = delete;  // deleted on purpose
};

// The step that puts a destroyed object under the current hold is
// HoldDestroyed(Object&): Object calls it when it is marked destroyed, and it
// is declared in Object.h, where Object names it a friend.

}  // namespace Engine::Detail
