/*
 * Switches a behaviour on and off, starts and stops its routines, and queues calls to its methods
 * by name. Hooks go through Lifecycle, routines through the scheduler, and named calls wait in the
 * World's delayedCalls until RunDelayedCalls takes them. The base Update and LateUpdate only take
 * the behaviour off the lists that the frame walks.
 */
#include "Engine/Scene/Behaviour.h"

#include <algorithm>

#include "Engine/Core/MainThread.h"
#include "Engine/Reflection/Detail/MethodResolver.h"
#include "Engine/Scene/Detail/World.h"
#include "Engine/Scene/GameObject.h"
#include "Engine/Core/Time.h"

namespace Engine {

Behaviour::~Behaviour() = default;

void Behaviour::SetEnabled(bool enabled) {
  ThrowIfDestroyed();
  if (m_Enabled == enabled) return;
  // Set before the hooks run, so a hook that reads the flag sees the new value, and one that sets
  // the same value again returns above.
  m_Enabled = enabled;
  if (enabled) {
    if (!m_Owner.IsPresent() || !m_Owner->IsActiveInHierarchy()) return;
    auto& w = Detail::GetWorld();
    if (w.batchDepth > 0) {
      w.batched.push_back(m_Owner);  // the batch's end runs the hooks
      return;
    }
    Lifecycle::Create(this);
    Lifecycle::Enable(this);
  } else {
    Lifecycle::Disable(this);
  }
}


bool Behaviour::IsActiveAndEnabled() const noexcept {
  return m_Enabled && !IsDestroyed() && m_Owner.IsPresent() && m_Owner->IsActiveInHierarchy();
}

Coroutine Behaviour::StartCoroutine(Routine routine) {
  ThrowIfDestroyed();
  MainThread::Check("StartCoroutine");
  if (!routine.IsValid()) throw ArgumentError("StartCoroutine needs a routine that has not been started.");
  if (!m_Owner.IsPresent() || !m_Owner->IsActiveInHierarchy())
    throw InvalidOperationError("The routine cannot start because the scene object '" + GetName() +
                                "' is inactive.");
  // Released only after every check, so a refused start does not release the routine. It is also
  // listed before its first step, since that step already runs the routine's own code.
  auto state = Detail::ListRoutine(this, routine.Release());
  if (!m_Routines) m_Routines = std::make_unique<std::vector<Detail::RoutineState*>>();
  m_Routines->push_back(state.get());
  Detail::ResumeRoutine(state);
  return Coroutine(state);
}

void Behaviour::StopCoroutine(const Coroutine& coroutine) {
  const auto& state = coroutine.State();
  if (!state || state->owner != this) return;
  Detail::StopRoutine(state);
}

void Behaviour::StopAllCoroutines() { Detail::StopRoutinesOf(this); }

void Behaviour::Invoke(const std::string& methodName, float seconds) {
  ThrowIfDestroyed();
  auto call = Detail::ResolveMethod(*this, methodName);
  if (!call)
    throw ArgumentError("The type '" + TypeDisplayName() + "' has no method '" + methodName +
                        "' that can be called by name.");
  // The method is already resolved, so an unknown name fails in Invoke and not when the call is
  // due. A negative delay counts as zero: -2 at time 10 is due at 10.
  Detail::GetWorld().delayedCalls.push_back(
      {RefOf(this), methodName, Time::Now() + std::max(0.0f, seconds), std::move(call)});
}

void Behaviour::CancelInvoke(const std::string& methodName) {
  auto& calls = Detail::GetWorld().delayedCalls;
  std::erase_if(calls, [&](const Detail::DelayedCall& c) {
    return c.target.Get() == this && (methodName.empty() || c.name == methodName);
  });
}

bool Behaviour::IsInvoking(const std::string& methodName) const {
  const auto& calls = Detail::GetWorld().delayedCalls;
  return std::any_of(calls.begin(), calls.end(), [&](const Detail::DelayedCall& c) {
    return c.target.Get() == this && (methodName.empty() || c.name == methodName);
  });
}

void Behaviour::Update() {
  m_WantsUpdate = false;
  Detail::GetWorld().updates.Remove(m_UpdateSlot);
}

void Behaviour::LateUpdate() {
  m_WantsLateUpdate = false;
  Detail::GetWorld().lateUpdates.Remove(m_LateUpdateSlot);
}

// Pending calls hold Refs to this behaviour, so they are dropped before the base class goes on
// with the destruction.
void Behaviour::DestroyNow() {
  CancelInvoke();
  Component::DestroyNow();
}

}  // namespace Engine
