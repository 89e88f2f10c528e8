// Platform::StateMachine::StateMachineCore: the part of StateMachine<TState>
// that does not depend on the enumeration type. States are handled by their
// registered integer values; StateMachine<TState> (StateMachine.h) is the
// typed front that owners use. The rules are written down there.
//
// Ownership: the StateMachine front holds the core through a shared pointer,
// and so does every routine the core runs on its owner; the core keeps only a
// weak reference to the owner, so an owner holding its machine makes no
// cycle.
//
// Threads: main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Engine/Scene/Behaviour.h"
#include "Engine/Core/Routine.h"
#include "Engine/Reflection/TypeInfo.h"

namespace Platform::StateMachine {

class StateMachineCore : public std::enable_shared_from_this<StateMachineCore> {
 public:
  // A handler bound by name on the owner: a plain method or one returning a
  // routine. Empty when the owner has no method of that name.
  struct Handler {
    const Engine::TypeInfo::Method* method = nullptr;
    const Engine::TypeInfo* declaringType = nullptr;
    explicit operator bool() const noexcept { return method != nullptr; }
    bool IsRoutine() const noexcept { return method && method->ReturnsRoutine(); }
  };

  struct StateEntry {
    int64_t value = 0;
    std::string name;
    Handler enter;
    Handler exit;
    Handler finally;
  };

  // Binds the handlers of every value of `stateType` on `owner`. Throws
  // ArgumentNullError("owner") for a null owner, MissingObjectError for a
  // destroyed one, InvalidOperationError when the owner's type or the state
  // type is not registered, or the state type is not an enumeration.
  StateMachineCore(const Engine::Ref<Engine::Behaviour>& owner, const Engine::TypeInfo* stateType,
                   const std::string& stateTypeName);
  virtual ~StateMachineCore() = default;

  StateMachineCore(const StateMachineCore&) = delete;             // deleted on purpose
  StateMachineCore& operator=(const StateMachineCore&) = delete;  // deleted on purpose

  // See StateMachine<TState>::ChangeState.
  void Request(int64_t value);

  std::optional<int64_t> Current() const;
  bool IsInTransition() const;
  std::optional<int64_t> HeldRequest() const;
  const std::vector<StateEntry>& States() const noexcept { return m_States; }

  // Stops every routine the machine runs on its owner (when the owner is still
  // alive). Never throws.
  void Stop() noexcept;

 protected:
  // Raises the typed Changed event with `value`.
  virtual void RaiseChanged(int64_t value) = 0;

 private:
  size_t IndexOf(int64_t value) const;
  Engine::Ref<Engine::Behaviour> LockOwner() const;
  void Change(size_t to);
  void Hold(size_t to);
  void DropHeld();
  void BeginTransition(const Engine::Ref<Engine::Behaviour>& owner, std::optional<size_t> from, size_t to, bool runExit);
  void EndTransition(uint64_t id, size_t to);
  void CallPlain(const Handler& handler);
  Engine::Routine MakeRoutine(const Handler& handler);

  static Engine::Routine HoldRoutine(std::shared_ptr<StateMachineCore> core);
  static Engine::Routine TransitionRoutine(std::shared_ptr<StateMachineCore> core, uint64_t id,
                                           std::optional<size_t> from, size_t to, bool runExit);

  std::weak_ptr<Engine::Behaviour> m_Owner;
  std::string m_OwnerName;
  std::string m_StateTypeName;
  std::vector<StateEntry> m_States;
  std::optional<size_t> m_Current;

  // The running transition: a routine on the owner (an exit, finally or
  // enter handler that returns a routine).
  bool m_TransitionActive = false;
  uint64_t m_TransitionId = 0;
  uint64_t m_TransitionCounter = 0;
  Engine::Coroutine m_TransitionRoutine;
  // Plain exit and finally handlers are running.
  bool m_InPlainExit = false;

  // The request held back until the running transition has ended.
  std::optional<size_t> m_Held;
  Engine::Coroutine m_HeldRoutine;
};

}  // namespace Platform::StateMachine
