// Task<T>: a value of type T that becomes available later, or an error in
// its place. A task completes exactly once. It is completed either by a
// CompletionSource<T> (Platform/Tasks/CompletionSource.h) or by the coroutine
// that returns it:
//
//   Platform::Tasks::Task<int> Twice(Platform::Tasks::Task<int> t) {
//     int v = co_await t;   // rethrows the task's error
//     co_return v * 2;      // an escaping exception becomes this task's error
//   }
//
// A coroutine returning Task<T> starts at once and runs in the caller until
// its first co_await of a pending task; the caller gets the task back then.
//
// Where the awaiting code resumes: `co_await task` on a completed task does
// not suspend. On a pending task the coroutine suspends and is resumed
// inline, on the thread that completes the task, inside the call that
// completes it (CompletionSource::SetResult/SetError or the completing
// coroutine's co_return), before that call returns. Several awaiters resume
// in the order they started waiting. Nothing is posted to a queue, so a
// completion on the main thread continues the awaiting code on the main
// thread within the same frame.
//
// A task that can never complete (every CompletionSource copy and the
// completing coroutine are gone while it is pending) stays pending forever,
// and the coroutines suspended on it are destroyed (their locals' destructors
// run) instead of being leaked. A coroutine that starts awaiting such a task
// is destroyed the same way.
//
// Only Task coroutines can co_await a Task; other code polls IsDone() (an
// engine Routine can wait on a Task through IsDone()).
//
// Ownership: Task<T> is a shared handle, cheap to copy; all copies see the
// same completion. T must be copyable: every awaiter receives a copy.
//
// Threads: every member may be called from any thread.
#pragma once

#include <coroutine>
#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

#include "Platform/Tasks/TaskState.h"

namespace Platform::Tasks {

template <class T>
class Task;

namespace Detail {

template <class T>
struct TaskPromise {
  std::shared_ptr<TaskState<T>> state = std::make_shared<TaskState<T>>();

  TaskPromise() = default;
  TaskPromise(const TaskPromise&) = delete;             // deleted on purpose
  TaskPromise& operator=(const TaskPromise&) = delete;  // deleted on purpose
  // A frame destroyed before it completed its task abandons that task.
  ~TaskPromise() { state->Abandon(); }

  Task<T> get_return_object() noexcept;
  std::suspend_never initial_suspend() noexcept { return {}; }
  std::suspend_never final_suspend() noexcept { return {}; }
  template <class U>
    requires std::is_constructible_v<T, U&&>
  void return_value(U&& value) {
    state->TrySetValue(std::forward<U>(value));
  }
  void unhandled_exception() noexcept { state->TrySetError(std::current_exception()); }
};

}  // namespace Detail

template <class T>
class Task {
  static_assert(!std::is_void_v<T> && !std::is_reference_v<T>, "Task<T> holds a value");
  static_assert(std::is_copy_constructible_v<T>, "every awaiter of a Task<T> receives a copy of T");

 public:
  using promise_type = Detail::TaskPromise<T>;

  // An empty task: IsValid() is false; Result() and co_await throw
  // InvalidOperationError.
  Task() noexcept = default;
  explicit Task(std::shared_ptr<Detail::TaskState<T>> state) noexcept : m_State(std::move(state)) {}

  bool IsValid() const noexcept { return m_State != nullptr; }
  // True once completed, with a value or with an error. False for an empty task.
  bool IsDone() const { return m_State && m_State->IsDone(); }
  // The value. Rethrows the task's error; throws InvalidOperationError while
  // pending or when empty. Valid as long as a copy of this task exists.
  const T& Result() const {
    if (!m_State) Detail::ThrowTaskEmpty();
    return m_State->Value();
  }

  struct Awaiter {
    std::shared_ptr<Detail::TaskState<T>> state;

    bool await_ready() const {
      if (!state) Detail::ThrowTaskEmpty();
      return state->IsDone();
    }
    template <class U>
    bool await_suspend(std::coroutine_handle<Detail::TaskPromise<U>> waiter) {
      switch (state->AddWaiter(waiter)) {
        case Detail::WaitOutcome::Added: return true;
        case Detail::WaitOutcome::AlreadyDone: return false;
        case Detail::WaitOutcome::Abandoned: break;
      }
      // Nothing may touch this awaiter after the destroy: it lives in the frame.
      waiter.destroy();
      return true;
    }
    T await_resume() const { return state->Value(); }
  };
  Awaiter operator co_await() const noexcept { return Awaiter{m_State}; }

  // Two tasks are equal when they share one completion.
  friend bool operator==(const Task& a, const Task& b) noexcept { return a.m_State == b.m_State; }

 private:
  std::shared_ptr<Detail::TaskState<T>> m_State;
};

template <class T>
Task<T> Detail::TaskPromise<T>::get_return_object() noexcept {
  return Task<T>(state);
}

}  // namespace Platform::Tasks
