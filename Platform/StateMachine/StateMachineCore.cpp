/*
 * Runs a state machine whose enter, exit and finally handlers are looked up by name on an owner
 * and run as plain calls or as coroutines on that owner. A request becomes a change at once or,
 * while a transition runs, waits in a single slot until HoldRoutine requests it again. Change
 * calls plain handlers inline and hands over to TransitionRoutine when a handler it needs returns
 * a routine. On both paths m_Current moves after the old state's handlers and before the new
 * state's enter handler, and the announcement comes last.
 */
#include "Platform/StateMachine/StateMachineCore.h"

#include "Engine/Core/Errors.h"
#include "Engine/Scene/GameObject.h"
#include "Engine/Reflection/TypeRegistry.h"

namespace Platform::StateMachine {

using Engine::Ref;

namespace {

StateMachineCore::Handler Bind(const Engine::TypeInfo& ownerType, const std::string& name) {
  StateMachineCore::Handler h;
  h.method = Engine::TypeRegistry::FindMethod(ownerType, name, /*takesText=*/false, &h.declaringType);
  // Both fields are empty together when no method matches; CallPlain then skips the handler, so a
  // state need not define all three.
  if (!h.method) h.declaringType = nullptr;
  return h;
}

}  // namespace

StateMachineCore::StateMachineCore(const Ref<Engine::Behaviour>& owner, const Engine::TypeInfo* stateType,
                                   const std::string& stateTypeName)
    : m_StateTypeName(stateTypeName) {
  // The null test must precede the first dereference of the owner on the next line.
  if (!owner.IsPresent()) throw Engine::ArgumentNullError("owner");
  owner->ThrowIfDestroyed();
  if (!stateType) {
    throw Engine::InvalidOperationError("The state type '" + stateTypeName +
                                        "' is not registered with the type registry, so its state names are unknown.");
  }
  if (!stateType->IsEnum()) throw Engine::InvalidOperationError("The state type '" + stateTypeName + "' is not an enumeration.");
  const Engine::TypeInfo* ownerType = Engine::TypeRegistry::TypeOf(*owner);
  if (!ownerType) {
    throw Engine::InvalidOperationError("The owner type '" + owner->TypeDisplayName() +
                                        "' is not registered with the type registry, so its state handlers cannot be bound.");
  }
  m_Owner = owner.Shared();
  m_OwnerName = ownerType->FullName();
  for (const auto& v : stateType->EnumValues()) {
    StateEntry e;
    e.value = v.value;
    e.name = v.name;
    // A value named "Idle" binds Idle_Enter, Idle_Exit and Idle_Finally.
    e.enter = Bind(*ownerType, v.name + "_Enter");
    e.exit = Bind(*ownerType, v.name + "_Exit");
    e.finally = Bind(*ownerType, v.name + "_Finally");
    m_States.push_back(std::move(e));
  }
}

// =============================================================================
// Queries
// =============================================================================

std::optional<int64_t> StateMachineCore::Current() const {
  if (!m_Current) return std::nullopt;
  return m_States[*m_Current].value;
}

bool StateMachineCore::IsInTransition() const {
  if (m_InPlainExit) return true;
  // While StartCoroutine is still running, m_TransitionRoutine is empty and therefore not valid,
  // so the transition counts as running during that time too.
  if (!m_TransitionActive) return false;
  // A transition routine stopped from outside (the owner deactivated, its
  // routines stopped) has ended without finishing: it no longer holds
  // requests back.
  return !(m_TransitionRoutine.IsValid() && m_TransitionRoutine.IsFinished());
}

std::optional<int64_t> StateMachineCore::HeldRequest() const {
  // If the waiting routine was stopped from outside, m_Held may still be set, but nothing will
  // carry the request out, so none is reported.
  if (!m_Held || !m_HeldRoutine.IsValid() || m_HeldRoutine.IsFinished()) return std::nullopt;
  return m_States[*m_Held].value;
}

size_t StateMachineCore::IndexOf(int64_t value) const {
  for (size_t i = 0; i < m_States.size(); ++i) {
    // The first match wins: when two names share one value, the handlers of the name registered
    // first are used.
    if (m_States[i].value == value) return i;
  }
  throw Engine::ArgumentOutOfRangeError("state", "The value " + std::to_string(value) + " is not a state of '" +
                                                     m_StateTypeName + "'.");
}

Ref<Engine::Behaviour> StateMachineCore::LockOwner() const {
  std::shared_ptr<Engine::Behaviour> owner = m_Owner.lock();
  if (!owner || owner->IsDestroyed()) {
    throw Engine::MissingObjectError("The owner of the state machine over '" + m_StateTypeName + "' has been destroyed.");
  }
  return Ref<Engine::Behaviour>(std::move(owner));
}

// =============================================================================
// Requests
// =============================================================================

void StateMachineCore::Request(int64_t value) {
  // The lookup comes first, so an unknown value throws without losing the request already held.
  const size_t to = IndexOf(value);
  if (m_Current && *m_Current == to) return;  // the current state: ignored, a held request stays
  DropHeld();                                  // the newer request replaces an older held one
  if (IsInTransition()) {
    Hold(to);
    return;
  }
  Change(to);
}

void StateMachineCore::Hold(size_t to) {
  Ref<Engine::Behaviour> owner = LockOwner();
  // Set before the routine starts, because HoldRoutine reads m_Held and ends without a request
  // when it is empty.
  m_Held = to;
  m_HeldRoutine = owner->StartCoroutine(HoldRoutine(shared_from_this()));
}

void StateMachineCore::DropHeld() {
  m_Held.reset();
  // The handle is taken out before the stop, so the members already show no held request while
  // StopCoroutine runs.
  Engine::Coroutine held = std::exchange(m_HeldRoutine, {});
  if (!held.IsValid() || held.IsFinished()) return;
  if (std::shared_ptr<Engine::Behaviour> owner = m_Owner.lock(); owner && !owner->IsDestroyed()) owner->StopCoroutine(held);
}

Engine::Routine StateMachineCore::HoldRoutine(std::shared_ptr<StateMachineCore> core) {
  // The raw pointer in the condition stays valid because the routine's own core parameter shares
  // ownership.
  co_await Engine::WaitWhile([c = core.get()] { return c->IsInTransition(); });
  if (!core->m_Held) co_return;  // dropped meanwhile
  const size_t to = *core->m_Held;
  core->m_Held.reset();
  core->m_HeldRoutine = {};  // this routine is ending: the request must not stop it
  // Going through Request again, not Change, repeats both checks: if the held state has meanwhile
  // become current it is ignored, and if another transition has begun it is held once more.
  core->Request(core->m_States[to].value);
}

void StateMachineCore::Change(size_t to) {
  Ref<Engine::Behaviour> owner = LockOwner();
  const std::optional<size_t> from = m_Current;
  const StateEntry* leaving = from ? &m_States[*from] : nullptr;
  // One routine among exit and finally moves both into TransitionRoutine, since finally may start
  // only after exit has ended.
  const bool routineExit = leaving && (leaving->exit.IsRoutine() || leaving->finally.IsRoutine());
  const bool needsRoutine = routineExit || m_States[to].enter.IsRoutine();
  // Refuse before anything changes: a routine cannot start on an inactive owner.
  if (needsRoutine && !owner->GetGameObject()->IsActiveInHierarchy()) {
    throw Engine::InvalidOperationError("The owner '" + owner->GetName() + "' of the state machine is inactive: the state '" +
                                        m_States[to].name + "' cannot be entered through a routine.");
  }
  if (routineExit) {
    BeginTransition(owner, from, to, /*runExit=*/true);
    return;
  }
  if (leaving) {
    // Requests from plain exit and finally handlers are held back until the
    // change has been made.
    m_InPlainExit = true;
    // If a handler throws, the old state stays current. The flag must be cleared on that path too,
    // or IsInTransition would stay true and later requests would be held without end.
    try {
      CallPlain(leaving->exit);
      CallPlain(leaving->finally);
    } catch (...) {
      m_InPlainExit = false;
      throw;
    }
    m_InPlainExit = false;
  }
  // Set before the enter handler runs, so a request made by that handler leaves the new state, not
  // the old one.
  m_Current = to;
  if (m_States[to].enter.IsRoutine()) {
    BeginTransition(owner, from, to, /*runExit=*/false);
    return;
  }
  // A plain enter handler (or none): the change is made now. Requests from the
  // handler are made at once, so the state current when it returns may be a
  // later one; that is the state announced.
  CallPlain(m_States[to].enter);
  // If the handler of state 2 requests state 3, m_Current is already 3 here and 3 is passed on,
  // not 2.
  RaiseChanged(m_States[*m_Current].value);
}

void StateMachineCore::BeginTransition(const Ref<Engine::Behaviour>& owner, std::optional<size_t> from, size_t to,
                                       bool runExit) {
  // The fields are set before StartCoroutine because the routine may run to its end inside that
  // call. The id lets an ending routine tell whether the open transition is still its own.
  const uint64_t id = ++m_TransitionCounter;
  m_TransitionActive = true;
  m_TransitionId = id;
  // A finished handle left from a stopped transition would make IsInTransition answer false for
  // the new one.
  m_TransitionRoutine = {};
  Engine::Coroutine started;
  try {
    started = owner->StartCoroutine(TransitionRoutine(shared_from_this(), id, from, to, runExit));
  } catch (...) {
    if (m_TransitionId == id) m_TransitionActive = false;
    throw;
  }
  // A routine that ended inside StartCoroutine has already closed its transition.
  if (m_TransitionActive && m_TransitionId == id) m_TransitionRoutine = started;
}

Engine::Routine StateMachineCore::TransitionRoutine(std::shared_ptr<StateMachineCore> core, uint64_t id,
                                                    std::optional<size_t> from, size_t to, bool runExit) {
  if (runExit && from) {
    // The reference outlives the awaits below because m_States is filled only in the constructor
    // and core keeps the machine alive.
    const StateEntry& leaving = core->m_States[*from];
    if (leaving.exit.IsRoutine()) co_await core->MakeRoutine(leaving.exit);
    else core->CallPlain(leaving.exit);
    if (leaving.finally.IsRoutine()) co_await core->MakeRoutine(leaving.finally);
    else core->CallPlain(leaving.finally);
    // A routine stopped before this point leaves the old state current; one stopped later leaves
    // the new state current, but without an announcement.
    core->m_Current = to;
  }
  const Handler& enter = core->m_States[to].enter;
  if (enter.IsRoutine()) co_await core->MakeRoutine(enter);
  else core->CallPlain(enter);
  core->EndTransition(id, to);
}

void StateMachineCore::EndTransition(uint64_t id, size_t to) {
  // The transition is closed before the event is raised, so a listener that requests a state gets
  // its change at once instead of a held request.
  if (m_TransitionId == id) {
    m_TransitionActive = false;
    m_TransitionRoutine = {};
  }
  RaiseChanged(m_States[to].value);
}

void StateMachineCore::CallPlain(const Handler& handler) {
  if (!handler) return;
  Ref<Engine::Behaviour> owner = LockOwner();
  // The method may be declared on a base of the owner's type, so it is invoked through a pointer
  // cast to the declaring type.
  void* self = handler.declaringType->CastFromObject(owner.Get());
  if (!self) throw Engine::InvalidOperationError("The handler '" + handler.method->name + "' does not fit its owner.");
  handler.method->invoke(self, nullptr);
}

// Requires a handler for which IsRoutine is true: unlike CallPlain it does not test for an empty
// one. The owner is locked anew for each handler, so one destroyed between two handlers raises
// MissingObjectError.
Engine::Routine StateMachineCore::MakeRoutine(const Handler& handler) {
  Ref<Engine::Behaviour> owner = LockOwner();
  void* self = handler.declaringType->CastFromObject(owner.Get());
  if (!self) throw Engine::InvalidOperationError("The handler '" + handler.method->name + "' does not fit its owner.");
  return handler.method->invokeRoutine(self);
}

void StateMachineCore::Stop() noexcept {
  std::shared_ptr<Engine::Behaviour> owner = m_Owner.lock();
  Engine::Coroutine held = std::exchange(m_HeldRoutine, {});
  Engine::Coroutine transition = std::exchange(m_TransitionRoutine, {});
  // The bookkeeping is cleared even when the owner is gone. m_Current is kept, so a later request
  // still leaves from that state.
  m_Held.reset();
  m_TransitionActive = false;
  if (!owner || owner->IsDestroyed()) return;
  try {
    if (held.IsValid()) owner->StopCoroutine(held);
    if (transition.IsValid()) owner->StopCoroutine(transition);
  } catch (...) {
    // Stopping never throws for a live owner; nothing to report from here.
  }
}

}  // namespace Platform::StateMachine
