/*
 * Carries an operation to its single final state and runs its completion handlers. Succeed and
 * Fail both end in Finish, which ignores later calls.
 */
#include "Platform/Packages/AsyncOperation.h"

#include <algorithm>

#include "Engine/Core/Errors.h"

namespace Platform::Packages {

void AsyncOperation::Completed(std::function<void(AsyncOperation&)> handler) {
  if (m_Released) throw Engine::InvalidOperationError("The handle is invalid: it was released.");
  if (!handler) throw Engine::ArgumentNullError("handler");
  if (IsDone()) {
    handler(*this);
    return;
  }
  m_Handlers.push_back(std::move(handler));
}

void AsyncOperation::Succeed() { Finish(OperationStatus::Succeeded); }

void AsyncOperation::Fail(std::string error) {
  // Checked before Finish so that a late failure cannot put error text on a succeeded operation.
  if (IsDone()) return;
  m_Error = std::move(error);
  Finish(OperationStatus::Failed);
}

void AsyncOperation::SetProgress(float progress) { m_Progress = std::clamp(progress, 0.0f, 1.0f); }

void AsyncOperation::Finish(OperationStatus status) {
  if (IsDone()) return;
  m_Status = status;
  if (status == OperationStatus::Succeeded) m_Progress = 1.0f;
  // A handler may drop the last outside reference; this one keeps the object alive through the
  // loop.
  auto keepAlive = weak_from_this().lock();
  auto handlers = std::move(m_Handlers);
  m_Handlers.clear();
  for (auto& h : handlers) h(*this);
}

}  // namespace Platform::Packages
