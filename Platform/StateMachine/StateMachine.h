// Platform::StateMachine::StateMachine<TState>: a finite-state machine over
// the values of an enumeration, whose per-state handlers are methods of an
// owner behaviour, bound by name through the type registry.
//
//   enum class Step { Load, Show };            // registered: ENGINE_TYPE(Step, type.Value(...)...)
//   class Screen : public Engine::Behaviour {  // registered with its handlers:
//     Engine::Routine Load_Enter();            //   type.Method("Load_Enter", &Self::Load_Enter)
//     void Show_Enter();
//   };
//   m_Fsm = std::make_unique<StateMachine<Step>>(Engine::RefOf(this));
//   m_Fsm->Changed().Add([this](Step s) { ... });
//   m_Fsm->ChangeState(Step::Load);
//
// Binding. At creation the machine reads the state names from the registry's
// values of TState and binds, for every state, the owner's methods named by
// the state's name and "_Enter", "_Exit" and "_Finally" (searched on the
// owner's registered type and its registered bases; only methods without an
// argument match). A handler is either a plain method or one returning an
// Engine::Routine; a state without such a method has no handler of that kind.
//
// Rules of ChangeState(next):
//  1. A value that is not a registered value of TState throws
//     ArgumentOutOfRangeError("state").
//  2. A request for the state that is current is ignored (a held-back request
//     stays held).
//  3. Any other request first drops a request that is still held back, so a
//     newer request replaces an older one.
//  4. A request made while a transition is running is held back: a routine on
//     the owner checks once per frame whether the transition still runs and
//     makes the request (by these rules) once it does not.
//  5. Otherwise the current state's exit handler runs, then its finally
//     handler. When both are plain (or absent) this happens at once, and
//     requests they make are held back as in rule 4; when either returns a
//     routine, the whole change runs as a transition routine on the owner
//     from here on, and the next state becomes current once they have ended.
//  6. Next state with an enter routine: it becomes current, its routine starts
//     on the owner and a transition is running until the routine has ended;
//     then Changed is raised with that state and the transition ends.
//  7. Next state with a plain enter handler or none: the state becomes current
//     and its handler runs at once; then Changed is raised with the state that
//     is current when the handler returns (a later one when the handler has
//     itself requested a change, which is made at once, not held back).
//     If that nested change started an enter routine, its transition keeps
//     running and Changed is raised for it once more when the routine ends.
//
// A transition routine that is stopped from outside (the owner deactivated or
// destroyed, StopAllCoroutines) ends the transition without Changed; the state
// reached so far stays current. An exception leaving a handler reaches the
// caller of ChangeState (the log, for a handler run by a routine) and
// Changed is not raised for that change.
//
// Changed: an Engine::Event; raising it calls the handlers present at that
// moment (see Engine/Core/Event.h for changes during a raise).
//
// Lifetime: the machine is owned by whoever creates it (usually the owner
// behaviour itself) and keeps only a weak reference to the owner. Destroying
// the machine stops the routines it runs on the owner. Using the machine after
// its owner has been destroyed throws MissingObjectError.
//
// Threads: main thread only.
#pragma once

#include <memory>
#include <optional>
#include <type_traits>

#include "Engine/Scene/Behaviour.h"
#include "Engine/Core/Event.h"
#include "Engine/Reflection/TypeRegistry.h"
#include "Platform/StateMachine/StateMachineCore.h"

namespace Platform::StateMachine {

template <class TState>
class StateMachine {
  static_assert(std::is_enum_v<TState>, "StateMachine<TState>: TState must be an enumeration");

 public:
  // Binds the owner's handlers. Throws ArgumentNullError("owner") for a null
  // owner, MissingObjectError for a destroyed one, and InvalidOperationError
  // when TState or the owner's type is not registered with the type registry.
  explicit StateMachine(const Engine::Ref<Engine::Behaviour>& owner)
      : m_Core(std::make_shared<TypedCore>(owner)) {}
  ~StateMachine() { m_Core->Stop(); }

  StateMachine(const StateMachine&) = delete;             // deleted on purpose: one machine per set of routines
  StateMachine& operator=(const StateMachine&) = delete;  // deleted on purpose

  // Requests a change to `next` by the rules in the header comment. Throws
  // ArgumentOutOfRangeError for a value outside TState, InvalidOperationError
  // when a routine is needed and the owner is inactive, MissingObjectError
  // when the owner has been destroyed, and whatever a plain handler throws.
  void ChangeState(TState next) { m_Core->Request(static_cast<int64_t>(next)); }

  // The current state; empty before the first change.
  std::optional<TState> State() const {
    auto v = m_Core->Current();
    return v ? std::optional<TState>(static_cast<TState>(*v)) : std::nullopt;
  }
  // True while a transition routine runs (requests are then held back).
  bool IsInTransition() const { return m_Core->IsInTransition(); }
  // The request waiting for the running transition to end, if any.
  std::optional<TState> HeldRequest() const {
    auto v = m_Core->HeldRequest();
    return v ? std::optional<TState>(static_cast<TState>(*v)) : std::nullopt;
  }

  // Raised with the state reached (see rules 6 and 7). The reference stays
  // valid as long as the machine.
  Engine::Event<TState>& Changed() noexcept { return m_Core->changed; }

 private:
  struct TypedCore final : StateMachineCore {
    explicit TypedCore(const Engine::Ref<Engine::Behaviour>& owner)
        : StateMachineCore(owner, Engine::TypeOf<TState>(), Engine::TypeName<TState>()) {}
    void RaiseChanged(int64_t value) override { changed.Invoke(static_cast<TState>(value)); }
    Engine::Event<TState> changed;
  };

  std::shared_ptr<TypedCore> m_Core;
};

}  // namespace Platform::StateMachine
