// AsyncOperation: the base of every package operation and handle: status,
// error text, done flag, progress from 0 to 1, and a completion event.
//
// Operations are advanced on the main thread by the package manager's frame
// step (PackageManager::Update) and by the results posted to the frame's
// main-thread drain just before it (PackageManager::Post); every completion
// and progress callback runs there. Completed(handler): the handler runs once,
// when the operation becomes final; when it is final already it runs at
// once, inside the call. Subscribing to a released (invalid) handle throws
// Engine::InvalidOperationError. A routine waits on an operation with
// `co_await op` (it has `bool IsDone() const`).
//
// Owned by shared_ptr: the manager keeps an operation alive while it runs.
// Threads: main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Packages/OperationStatus.h"

namespace Platform::Packages {

class AsyncOperation : public std::enable_shared_from_this<AsyncOperation> {
 public:
  virtual ~AsyncOperation() = default;
  AsyncOperation(const AsyncOperation&) = delete;             // deleted on purpose
  AsyncOperation& operator=(const AsyncOperation&) = delete;  // deleted on purpose

  OperationStatus Status() const noexcept { return m_Status; }
  // Empty unless failed.
  const std::string& Error() const noexcept { return m_Error; }
  bool IsDone() const noexcept { return m_Status == OperationStatus::Succeeded || m_Status == OperationStatus::Failed; }
  float Progress() const noexcept { return m_Progress; }
  // False once released; a handle that was never valid answers false too.
  bool IsValid() const noexcept { return !m_Released; }

  void Completed(std::function<void(AsyncOperation&)> handler);

  // Inside the package layer: advanced once per frame until done.
  virtual void Update() {}
  // Inside the package layer: ends the operation and runs its handlers.
  void Succeed();
  void Fail(std::string error);
  void SetProgress(float progress);

 protected:
  AsyncOperation() = default;
  void MarkReleased() { m_Released = true; }
  // A handle that has not started yet (a downloader before BeginDownload).
  void MarkNotStarted() { m_Status = OperationStatus::None; }
  void MarkProcessing() {
    if (m_Status == OperationStatus::None) m_Status = OperationStatus::Processing;
  }
  template <class Self>
  void CompletedAs(std::function<void(Self&)> handler) {
    if (!handler) return Completed(nullptr);
    Completed([handler = std::move(handler)](AsyncOperation& op) { handler(static_cast<Self&>(op)); });
  }

 private:
  void Finish(OperationStatus status);

  OperationStatus m_Status = OperationStatus::Processing;
  std::string m_Error;
  float m_Progress = 0.0f;
  bool m_Released = false;
  std::vector<std::function<void(AsyncOperation&)>> m_Handlers;
};

}  // namespace Platform::Packages
