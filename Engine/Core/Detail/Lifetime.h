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

// The hold itself is Engine::DestroyHold (Object.h), which code outside the
// engine opens too (the message bus around a raise).
using DestroyHold = Engine::DestroyHold;

// The step that puts a destroyed object under the current hold is
// HoldDestroyed(Object&): Object calls it when it is marked destroyed, and it
// is declared in Object.h, where Object names it a friend.

}  // namespace Engine::Detail
