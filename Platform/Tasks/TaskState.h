// The shared state behind a Task<T>: pending, then completed once with a
// value or an error, plus the coroutines waiting for it. Task<T>,
// CompletionSource<T> and the promise of a Task coroutine share one state;
// the code outside Platform/Tasks never names it.
//
// Threads: every member may be called from any thread. The waiting
// coroutines are resumed (or destroyed) outside the lock, on the thread that
// completes (or abandons) the state.
#pragma once

#include <coroutine>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace Platform::Tasks::Detail {

[[noreturn]] void ThrowTaskPending();
[[noreturn]] void ThrowTaskAlreadyCompleted();
[[noreturn]] void ThrowTaskEmpty();

enum class WaitOutcome { Added, AlreadyDone, Abandoned };

template <class T>
class TaskState {
 public:
  TaskState() = default;
  TaskState(const TaskState&) = delete;             // deleted on purpose
  TaskState& operator=(const TaskState&) = delete;  // deleted on purpose

  bool IsDone() const {
    std::lock_guard lock(m_Mutex);
    return m_Done;
  }

  // Completes with a value; false (and nothing changes) when already done.
  template <class U>
  bool TrySetValue(U&& value) {
    std::unique_lock lock(m_Mutex);
    if (m_Done) return false;
    m_Value.emplace(std::forward<U>(value));
    return Finish(lock);
  }

  // Completes with an error; false (and nothing changes) when already done.
  bool TrySetError(std::exception_ptr error) {
    std::unique_lock lock(m_Mutex);
    if (m_Done) return false;
    m_Error = std::move(error);
    return Finish(lock);
  }

  // Registers a coroutine to resume at completion. AlreadyDone: do not
  // suspend. Abandoned: the state can never complete.
  WaitOutcome AddWaiter(std::coroutine_handle<> waiter) {
    std::lock_guard lock(m_Mutex);
    if (m_Done) return WaitOutcome::AlreadyDone;
    if (m_Abandoned) return WaitOutcome::Abandoned;
    m_Waiters.push_back(waiter);
    return WaitOutcome::Added;
  }

  // The last producer is gone: a pending state can no longer complete, so
  // the coroutines waiting for it are destroyed rather than leaked.
  void Abandon() noexcept {
    std::vector<std::coroutine_handle<>> waiters;
    {
      std::lock_guard lock(m_Mutex);
      if (m_Done || m_Abandoned) return;
      m_Abandoned = true;
      waiters.swap(m_Waiters);
    }
    for (auto waiter : waiters) waiter.destroy();
  }

  // The value; rethrows the error; throws InvalidOperationError while pending.
  // The value never changes once set, so the reference stays valid as long
  // as the state does.
  const T& Value() const {
    std::lock_guard lock(m_Mutex);
    if (!m_Done) ThrowTaskPending();
    if (m_Error) std::rethrow_exception(m_Error);
    return *m_Value;
  }

 private:
  bool Finish(std::unique_lock<std::mutex>& lock) {
    m_Done = true;
    std::vector<std::coroutine_handle<>> waiters;
    waiters.swap(m_Waiters);
    lock.unlock();
    for (auto waiter : waiters) waiter.resume();
    return true;
  }

  mutable std::mutex m_Mutex;
  bool m_Done = false;
  bool m_Abandoned = false;
  std::optional<T> m_Value;
  std::exception_ptr m_Error;
  std::vector<std::coroutine_handle<>> m_Waiters;
};

// The right to complete a state. Copies share it; when the last copy goes
// while the state is pending, the state is abandoned.
template <class T>
class TaskProducer {
 public:
  TaskProducer() : m_Core(std::make_shared<Core>()) {}

  const std::shared_ptr<TaskState<T>>& State() const noexcept { return m_Core->state; }

 private:
  struct Core {
    std::shared_ptr<TaskState<T>> state = std::make_shared<TaskState<T>>();
    Core() = default;
    Core(const Core&) = delete;             // deleted on purpose
    Core& operator=(const Core&) = delete;  // deleted on purpose
    ~Core() { state->Abandon(); }
  };
  std::shared_ptr<Core> m_Core;
};

}  // namespace Platform::Tasks::Detail
