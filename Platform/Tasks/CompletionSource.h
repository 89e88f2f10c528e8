// CompletionSource<T>: the producer side of a Task<T>. It completes its task
// once, with a value or an error; the coroutines awaiting the task resume
// inside that call, on the calling thread (see Task.h).
//
// Ownership: a shared handle; copies complete the same task. When the last
// copy is destroyed while the task is still pending, the task can never
// complete: it stays pending and the coroutines awaiting it are destroyed
// (Task.h).
//
// Threads: every member may be called from any thread.
#pragma once

#include <exception>
#include <utility>

#include "Platform/Tasks/Task.h"

namespace Platform::Tasks {

template <class T>
class CompletionSource {
 public:
  // A source with a new pending task.
  CompletionSource() = default;

  // The task this source completes. Every call returns a handle to the same task.
  Task<T> GetTask() const { return Task<T>(m_Producer.State()); }
  bool IsDone() const { return m_Producer.State()->IsDone(); }

  // Completes the task with `value`. Throws InvalidOperationError when the
  // task has already completed (the task keeps its first outcome).
  template <class U = T>
  void SetResult(U&& value) const {
    if (!TrySetResult(std::forward<U>(value))) Detail::ThrowTaskAlreadyCompleted();
  }
  // Completes the task with `error`. Throws InvalidOperationError when the
  // task has already completed.
  void SetError(std::exception_ptr error) const {
    if (!TrySetError(std::move(error))) Detail::ThrowTaskAlreadyCompleted();
  }

  // As above, but answers false instead of throwing when already completed.
  template <class U = T>
  bool TrySetResult(U&& value) const {
    return m_Producer.State()->TrySetValue(std::forward<U>(value));
  }
  bool TrySetError(std::exception_ptr error) const { return m_Producer.State()->TrySetError(std::move(error)); }

 private:
  Detail::TaskProducer<T> m_Producer;
};

}  // namespace Platform::Tasks
