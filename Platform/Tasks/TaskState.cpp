/*
 * Throws the errors for misused tasks from ordinary functions, so the task templates need no
 * engine error header and each case has one message.
 */
#include "Platform/Tasks/TaskState.h"

#include "Engine/Core/Errors.h"

namespace Platform::Tasks::Detail {

void ThrowTaskPending() {
  throw Engine::InvalidOperationError("The task has not completed yet: its result is not available.");
}

void ThrowTaskAlreadyCompleted() {
  throw Engine::InvalidOperationError("The task has already completed: a task completes only once.");
}

void ThrowTaskEmpty() {
  throw Engine::InvalidOperationError("The task is empty: it was default-constructed and has no completion.");
}

}  // namespace Platform::Tasks::Detail
