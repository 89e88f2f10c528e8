// EventManager: the process-wide message bus. Code raises a message of some
// type; every handler registered for exactly that C++ type (the type named
// at the call, never a base type or the message's dynamic type) is called
// with it, in registration order.
//
//   EventManager::Listen<Engine::Object, Damage>(RefOf(this), {this, &Health::OnDamage});
//   EventManager::Raise(Damage{10});
//
// Index
//   Handler<T> / HandlerBase   callables with an identity the bus compares
//   HandlerFlags, EventEntry   the registry of one message type
//   ManualHandlerDisposable    the handle ListenManual returns
//   YieldListener<T>           a wait a routine can co_await (more below)
//   public operations          Listen, ListenManual, Raise, Unlisten, ...
//
// Ownership: each registration (a "slot") holds its listener and its
// handler. Engine-object listeners are held by Ref, so a destroyed listener
// stays present until its slot goes: at the next emission of its type or at
// the per-frame sweep, whichever comes first; its handler never runs again.
// The bus is set up at its first use and lives until the process ends; set-up
// installs the sweep into the frame loop right after the step that runs the
// behaviours' LateUpdate. When that step cannot be found, the first use
// throws InvalidOperationError "SubSystem {0} is not found in {1}" and every
// later use throws it again.
//
// Changes during an emission: handlers may register, unregister, raise
// (nested, any type) and clear while an emission runs.
//   - Registering appends; the running emission reaches the new slot, except
//     the waits (ListenWait, ListenAsync), which start with the next message.
//   - Unregistering or clearing empties slots in place while any emission of
//     their type runs; an emptied slot is passed over and removed when the
//     outermost emission of that type ends. Slot indices never move while an
//     emission of their type runs, and the lists are never copied.
//   - Clear(true) detaches every entry; a running emission finishes over its
//     detached entry, and the next registration starts a fresh one.
//   - A handler that throws ends that emission at its slot; the bus is left
//     consistent and the exception reaches the caller of Raise.
//   - Destroying an object (its own listener, any other), also with
//     DestroyImmediate outside a frame: every raise holds destroyed objects'
//     memory until the outermost one returns, so the running handler may
//     finish; a destroyed listener's later slots do not run.
// Listeners and handlers that leave the bus are released only once no
// emission runs, so a handler is never freed while it is executing.
//
// Errors: a null listener or handler at registration, and a null or destroyed
// listener at Unlisten/UnlistenAll, throw Engine::ArgumentNullError naming
// "listener" or "handler"; the registry is left unchanged. The bus writes
// nothing to the log.
//
// Process state: the registry, and the state of each message type in it,
// live in EventManager.cpp, so the program and every code module reach the
// same registrations: a handler registered on one side runs for a raise on
// the other.
//
// Threads: main thread only; no locks.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Engine/Core/Errors.h"
#include "Engine/Core/Object.h"
#include "Engine/Core/Routine.h"
#include "Engine/Core/TypeId.h"
#include "Platform/Tasks/CompletionSource.h"
#include "Platform/Tasks/Task.h"

namespace Game::Core::Events {

namespace Detail {

// What makes two handlers equal: the same function on the same target.
struct HandlerIdentity {
  const void* target = nullptr;                 // the object a member function runs on
  const std::type_info* function = nullptr;     // the callable's type
  std::array<unsigned char, 16> code{};         // function or member-function pointer bits
  uint64_t instance = 0;                        // a stateful callable: unique per Handler made

  friend bool operator==(const HandlerIdentity& a, const HandlerIdentity& b) noexcept {
    return a.target == b.target && a.code == b.code && a.instance == b.instance &&
           (a.function == b.function || (a.function && b.function && *a.function == *b.function));
  }
};

// A fresh identity for a stateful callable. Process-wide (one counter across
// every loaded module).
uint64_t NextHandlerInstance() noexcept;

// What a raise calls, kept in the bus's slot: a function and two words that
// it is handed in registers with the message. The words hold the object and
// the bits of a member-function pointer, or the bytes of a small callable, or
// the address of a handler object; a callable without state needs none. The
// message comes second, so that a plain member function taking the message
// can be the function itself, with its object as the first word (see
// DirectMember).
struct InlineCall {
  static constexpr size_t kWords = 2;
  using Fn = void (*)(uintptr_t w0, const void* message, uintptr_t w1);
  Fn fn = nullptr;
  std::array<uintptr_t, kWords> words{};

  void operator()(const void* message) const { fn(words[0], message, words[1]); }
};

// The owner of a callable that its call cannot hold (see KeptInCall).
class HandlerCore {
 public:
  HandlerCore() noexcept = default;
  HandlerCore(const HandlerCore&) = delete;             // deleted on purpose
  HandlerCore& operator=(const HandlerCore&) = delete;  // deleted on purpose
  virtual ~HandlerCore() = default;
};

template <class TMessage, class F>
class HandlerOf final : public HandlerCore {
 public:
  explicit HandlerOf(F fn) : m_Fn(std::move(fn)) {}

  // w0 is the handler object.
  static void Call(uintptr_t w0, const void* message, uintptr_t) {
    reinterpret_cast<const HandlerOf*>(w0)->m_Fn(*static_cast<const TMessage*>(message));
  }

 private:
  mutable F m_Fn;
};

// True when the call itself holds F: a function pointer or a lambda whose
// captures are at most two words of plain data (pointers, numbers), callable
// as const. It is then called on a copy of its bytes, which for such a callable
// is the same as calling it in place, and needs no handler object. Anything
// else (a std::function, a mutable lambda, captures that own memory) runs on
// a HandlerOf.
template <class TMessage, class F>
constexpr bool KeptInCall() noexcept {
  return std::is_trivially_copyable_v<F> && std::is_trivially_destructible_v<F> &&
         sizeof(F) <= sizeof(uintptr_t) * InlineCall::kWords && alignof(F) <= alignof(uintptr_t) &&
         std::is_invocable_v<const F&, const TMessage&>;
}

template <class TMessage, class F>
void CallKept(uintptr_t w0, const void* message, uintptr_t w1) {
  const uintptr_t words[InlineCall::kWords] = {w0, w1};
  alignas(F) unsigned char bytes[sizeof(F)];
  std::memcpy(bytes, words, sizeof(F));
  const F& fn = *std::launder(reinterpret_cast<const F*>(bytes));
  fn(*static_cast<const TMessage*>(message));
}

template <class TMessage, class F>
InlineCall KeepInCall(const F& fn) noexcept {
  InlineCall call;
  call.fn = &CallKept<TMessage, F>;
  std::memcpy(call.words.data(), std::addressof(fn), sizeof(F));
  return call;
}

// A member function on its object, as a callable (see CallMember).
template <class TMessage, class C, class M>
struct BoundMember {
  C* target;
  M method;
  void operator()(const TMessage& message) const { (target->*method)(message); }
};

// True when the bits of `method` past its first word are all zero, so that
// the call can keep it in one word beside its object (a plain member
// function of a class without virtual or multiple bases: the usual case).
template <class M>
bool FitsOneWord(const M& method) noexcept {
  static_assert(sizeof(M) <= 2 * sizeof(uintptr_t), "member-function pointer wider than expected");
  std::array<uintptr_t, 2> bits{};
  std::memcpy(bits.data(), &method, sizeof(M));
  return bits[1] == 0;
}

// `M` (a member function of C taking TMessage) on the object w0; w1 holds
// the first word of the member-function pointer's bits, the rest are zero.
template <class TMessage, class C, class M>
void CallMember(uintptr_t w0, const void* message, uintptr_t w1) {
  const uintptr_t bits[2] = {w1, 0};
  M method;
  std::memcpy(&method, bits, sizeof(M));
  (reinterpret_cast<C*>(w0)->*method)(*static_cast<const TMessage*>(message));
}

// The class a member-function pointer type belongs to.
template <class M>
struct MemberOf { using Class = void; };  // a form the direct call does not take
template <class R, class K, class... A>
struct MemberOf<R (K::*)(A...)> { using Class = K; };
template <class R, class K, class... A>
struct MemberOf<R (K::*)(A...) const> { using Class = K; };
template <class R, class K, class... A>
struct MemberOf<R (K::*)(A...) noexcept> { using Class = K; };
template <class R, class K, class... A>
struct MemberOf<R (K::*)(A...) const noexcept> { using Class = K; };

// True when M is `void (K::*)(const TMessage&)`, const or noexcept or not:
// under the Itanium C++ ABI such a function, when it is not virtual, is
// called as a plain function of (K* this, const TMessage*), so the call of a
// slot can be its code address, with the object in the first word and the
// unused third argument ignored. One indirect call per handler, as a
// std::function of a lambda that calls the member.
template <class TMessage, class M>
constexpr bool TakesMessageByReference() noexcept {
  using K = typename MemberOf<M>::Class;
  if constexpr (std::is_void_v<K>) {
    return false;
  } else {
    return std::is_same_v<M, void (K::*)(const TMessage&)> || std::is_same_v<M, void (K::*)(const TMessage&) const> ||
           std::is_same_v<M, void (K::*)(const TMessage&) noexcept> ||
           std::is_same_v<M, void (K::*)(const TMessage&) const noexcept>;
  }
}

#if defined(__x86_64__) || defined(__aarch64__)
inline constexpr bool kDirectMemberCalls = true;
#else
inline constexpr bool kDirectMemberCalls = false;
#endif

// The code address of `method` when it can be called as a plain function
// (see TakesMessageByReference): not virtual and needing no adjustment of
// its object, which the Itanium ABI tells by the low bit of the first word
// (the virtual mark on x86-64; on AArch64 it is the low bit of the second)
// and the second word (the adjustment). Else null.
template <class TMessage, class M>
InlineCall::Fn DirectMember(const M& method) noexcept {
  if constexpr (!kDirectMemberCalls || !TakesMessageByReference<TMessage, M>() || sizeof(M) != 2 * sizeof(uintptr_t)) {
    return nullptr;
  } else {
    std::array<uintptr_t, 2> bits{};
    std::memcpy(bits.data(), &method, sizeof(M));
#if defined(__aarch64__)
    const bool plain = bits[1] == 0 && bits[0] != 0;  // adjustment 0, virtual mark (bit 0 of the second word) clear
#else
    const bool plain = (bits[0] & 1u) == 0 && bits[1] == 0 && bits[0] != 0;
#endif
    return plain ? reinterpret_cast<InlineCall::Fn>(bits[0]) : nullptr;
  }
}

// A callable without state, made afresh for the call.
template <class TMessage, class F>
void CallStateless(uintptr_t, const void* message, uintptr_t) {
  F fn{};
  fn(*static_cast<const TMessage*>(message));
}

template <class P>
std::array<unsigned char, 16> CodeBits(P pointer) noexcept {
  static_assert(sizeof(P) <= 16, "function pointer wider than expected");
  std::array<unsigned char, 16> bits{};
  std::memcpy(bits.data(), &pointer, sizeof(P));
  return bits;
}

}  // namespace Detail

class EventManager {
  struct TypeSlot;  // the bus's state of one message type (below)

 public:
  EventManager() = delete;  // a static class

  //--------------------------------------------------------------------------
  // Handlers
  //--------------------------------------------------------------------------

  // A handler of any message type, as the bus compares it. Null, or a
  // callable with an identity; copies keep the identity.
  class HandlerBase {
   public:
    explicit operator bool() const noexcept { return m_Call.fn != nullptr; }
    // Equal when both are null, or both call the same function on the same
    // target: a function pointer equals the same pointer; a member function
    // bound to an object equals the same member function on the same object;
    // a stateless callable (a lambda without captures) equals any of its
    // type; a stateful one (a capturing lambda, a std::function) equals only
    // the Handler made from it and that Handler's copies.
    friend bool operator==(const HandlerBase& a, const HandlerBase& b) noexcept {
      if (!a || !b) return !a && !b;
      return a.m_Id == b.m_Id;
    }

   protected:
    HandlerBase() noexcept = default;
    // Set only when the call runs on a handler object (a HandlerOf).
    std::shared_ptr<const Detail::HandlerCore> m_Core;
    Detail::InlineCall m_Call;
    Detail::HandlerIdentity m_Id;
    friend class EventManager;
  };

  // A handler of messages of type TMessageType: takes `const TMessageType&`
  // and returns nothing. Made implicitly from any such callable, or from an
  // object and one of its member functions. An empty std::function or a null
  // function pointer gives a null handler.
  template <class TMessageType>
  class Handler : public HandlerBase {
   public:
    Handler() noexcept = default;
    Handler(std::nullptr_t) noexcept {}  // NOLINT: implicit on purpose

    template <class F>
      requires(!std::is_base_of_v<HandlerBase, std::decay_t<F>> && !std::is_same_v<std::decay_t<F>, std::nullptr_t> &&
               std::is_invocable_v<std::decay_t<F>&, const TMessageType&>)
    Handler(F&& fn) {  // NOLINT: implicit on purpose
      using Fn = std::decay_t<F>;
      if constexpr (std::is_pointer_v<Fn> || std::is_member_pointer_v<Fn> ||
                    requires(const Fn& f) { static_cast<bool>(f); }) {
        if constexpr (!std::is_class_v<Fn> || !std::is_empty_v<Fn>) {
          if (!static_cast<bool>(fn)) return;
        }
      }
      Detail::HandlerIdentity id;
      id.function = &typeid(Fn);
      if constexpr (std::is_class_v<Fn> && std::is_empty_v<Fn> && std::is_default_constructible_v<Fn>) {
        // Stateless: every Handler of this type is the same function, made
        // afresh for each call, so registering one allocates nothing.
        m_Id = id;
        m_Call.fn = &Detail::CallStateless<TMessageType, Fn>;
        return;
      } else if constexpr (std::is_pointer_v<Fn>) {
        id.code = Detail::CodeBits(fn);
      } else if constexpr (!(std::is_class_v<Fn> && std::is_empty_v<Fn>)) {
        id.instance = Detail::NextHandlerInstance();
      }
      m_Id = id;
      if constexpr (Detail::KeptInCall<TMessageType, Fn>()) {
        const Fn kept(std::forward<F>(fn));
        m_Call = Detail::KeepInCall<TMessageType>(kept);
      } else {
        using Body = Detail::HandlerOf<TMessageType, Fn>;
        auto body = std::make_shared<const Body>(Fn(std::forward<F>(fn)));
        m_Call.fn = &Body::Call;
        m_Call.words[0] = reinterpret_cast<uintptr_t>(body.get());
        m_Core = std::move(body);
      }
    }

    // `method` called on `target`. The bus does not keep `target` alive: it
    // must outlive the registration (usually it is the listener itself).
    template <class C>
    Handler(C* target, void (C::*method)(const TMessageType&)) {
      if (!target || !method) return;
      Bind(target, method);
    }
    template <class C>
    Handler(const C* target, void (C::*method)(const TMessageType&) const) {
      if (!target || !method) return;
      Bind(target, method);
    }

    // Calls the handler. Throws MissingObjectError when null.
    void operator()(const TMessageType& message) const {
      if (!m_Call.fn) throw Engine::MissingObjectError("The handler is null: there is nothing to call.");
      m_Call(&message);
    }

   private:
    // A member function on its object: held in the call itself, no handler
    // object is made (unless its pointer is wider than one word).
    template <class C, class M>
    void Bind(C* target, M method) {
      m_Id.target = static_cast<const void*>(target);
      m_Id.function = &typeid(M);
      m_Id.code = Detail::CodeBits(method);
      using K = typename Detail::MemberOf<M>::Class;
      if (Detail::InlineCall::Fn direct = Detail::DirectMember<TMessageType>(method)) {
        // The object as the member's own class sees it (a base may sit at
        // an offset inside C).
        m_Call.fn = direct;
        m_Call.words = {reinterpret_cast<uintptr_t>(static_cast<const K*>(target)), 0};
        return;
      }
      if (Detail::FitsOneWord(method)) {
        uintptr_t bits = 0;
        std::memcpy(&bits, &method, std::min(sizeof(M), sizeof(bits)));
        m_Call.fn = &Detail::CallMember<TMessageType, C, M>;
        m_Call.words = {reinterpret_cast<uintptr_t>(target), bits};
        return;
      }
      using Body = Detail::HandlerOf<TMessageType, Detail::BoundMember<TMessageType, C, M>>;
      auto body = std::make_shared<const Body>(Detail::BoundMember<TMessageType, C, M>{target, method});
      m_Call.fn = &Body::Call;
      m_Call.words[0] = reinterpret_cast<uintptr_t>(body.get());
      m_Core = std::move(body);
    }
  };

  //--------------------------------------------------------------------------
  // Handles and waits
  //--------------------------------------------------------------------------

  // The handle ListenManual returns. It holds its registration until
  // Dispose; afterwards it is inert. Not copyable; shared by pointer.
  class ManualHandlerDisposable {
   public:
    ManualHandlerDisposable(const ManualHandlerDisposable&) = delete;             // deleted on purpose
    ManualHandlerDisposable& operator=(const ManualHandlerDisposable&) = delete;  // deleted on purpose

    // The message type of the registration; nullptr after Dispose.
    const std::type_info* MessageType() const noexcept;
    // The registered handler; null after Dispose.
    const HandlerBase& Handler() const noexcept { return m_Handler; }

    // Takes every slot of the message type whose handler equals this one,
    // also those of other ListenManual calls with an equal handler. A second
    // Dispose does nothing; after Clear(true) it finds nothing and succeeds.
    void Dispose();

   private:
    ManualHandlerDisposable(TypeSlot& type, HandlerBase handler) : m_Type(&type), m_Handler(std::move(handler)) {}
    TypeSlot* m_Type;
    HandlerBase m_Handler;
    friend class EventManager;
  };

  // A wait for the next message of a type, for routines:
  //
  //   auto wait = EventManager::ListenWait<LevelLoaded>();
  //   co_await wait;                       // inside an Engine::Routine
  //   use(*wait->First());
  //
  // Registered from ListenWait on. Every message of the type raised while it
  // is registered is kept in Messages(). The routine's step (KeepWaiting)
  // keeps it waiting until a message is there, then disposes the wait and
  // lets the routine go on, at the routine's next step. A wait made inside a
  // handler while a message of its type is raised starts with the next one.
  // The bus keeps the wait alive while it is registered: one that is never
  // stepped after its message, or that gets none, stays until Dispose or a
  // Clear of the bus. Main thread only.
  template <class TMessageType>
  class YieldListener final : public Engine::CustomYield, public std::enable_shared_from_this<YieldListener<TMessageType>> {
   public:
    YieldListener(const YieldListener&) = delete;             // deleted on purpose
    YieldListener& operator=(const YieldListener&) = delete;  // deleted on purpose

    // True while no message has arrived. Once one has: disposes the wait and
    // answers false.
    bool KeepWaiting() override {
      if (!m_Messages) return true;
      Dispose();
      return false;
    }

    // Every message received so far, in arrival order; nullopt until the
    // first one. The reference is valid as long as the wait.
    const std::optional<std::vector<TMessageType>>& Messages() const noexcept { return m_Messages; }
    // The first message received, or nullptr before any. Valid as long as the wait.
    const TMessageType* First() const noexcept { return m_Messages ? &m_Messages->front() : nullptr; }

    // Unregisters the wait; Messages() stays as it is. A further Dispose does nothing.
    void Dispose() {
      if (!handler) return;
      Handler<TMessageType> taken = std::move(handler);
      handler = nullptr;
      UnlistenHandler(SlotOf<TMessageType>(), taken);
    }

   private:
    YieldListener() = default;
    void OnMessage(const TMessageType& msg) {
      if (!m_Messages) m_Messages.emplace();
      m_Messages->push_back(msg);
    }

    Handler<TMessageType> handler;
    std::optional<std::vector<TMessageType>> m_Messages;
    friend class EventManager;
  };

  //--------------------------------------------------------------------------
  // Public operations
  //--------------------------------------------------------------------------

  // Registers `handler` for TMessageType, tied to `listener`. The same
  // listener and handler may be registered any number of times; each is a
  // slot of its own. `once`: the slot goes after its handler has returned.
  // `excludeInactive`: the slot is passed over (and kept) while its listener
  // is not active: a behaviour that is not active and enabled, a scene object
  // not active in the hierarchy. `persistent`: the slot survives Clear(false).
  // A destroyed but still present listener is accepted; its handler never
  // runs. Throws ArgumentNullError "listener" / "handler".
  template <class TEventType, class TMessageType>
  static void Listen(const Engine::Ref<TEventType>& listener, Handler<TMessageType> handler, bool once = false,
                     bool excludeInactive = false, bool persistent = false) {
    static_assert(std::is_base_of_v<Engine::Object, TEventType>, "the listener of Listen is an engine object");
    HandlerFlags flags = HandlerFlags::IsEngineObject;
    if (once) flags = flags | HandlerFlags::Once;
    if (excludeInactive) flags = flags | HandlerFlags::OnlyIfActiveAndEnabled;
    if (persistent) flags = flags | HandlerFlags::Persistent;
    // The slot is made as RegisterInternal makes it, without handing the
    // handler back.
    RegisterSlot(SlotOf<TMessageType>(), PlainListener(listener), handler, flags);
  }

  // Registers `handler` for TMessageType with the bus itself as listener (it
  // never dies). The handle unregisters it. Throws ArgumentNullError "handler".
  template <class TMessageType>
  static std::shared_ptr<ManualHandlerDisposable> ListenManual(Handler<TMessageType> handler) {
    Handler<TMessageType> stored = RegisterInternal<TMessageType>(RegistryListener(), std::move(handler), HandlerFlags::None);
    return std::shared_ptr<ManualHandlerDisposable>(new ManualHandlerDisposable(SlotOf<TMessageType>(), std::move(stored)));
  }

  // Calls the handlers of TMessageType with `message`; true when at least one
  // ran. A type nobody registered gives false and creates nothing. An
  // exception from a handler ends the emission and reaches the caller.
  template <class TMessageType>
  static bool Raise(const TMessageType& message) {
    return EmitInternal<TMessageType>(message);
  }

  // Takes every slot of TMessageType whose listener is this very object;
  // true when one was taken. Throws ArgumentNullError "listener" for a null
  // or destroyed listener.
  template <class TMessageType, class TListener>
  static bool Unlisten(const Engine::Ref<TListener>& listener) {
    const void* target = CheckedListener(listener.Get());
    return UnlistenOf(SlotOf<TMessageType>().entry, target);
  }

  // Unlisten over every message type. Throws ArgumentNullError "listener".
  template <class TListener>
  static bool UnlistenAll(const Engine::Ref<TListener>& listener) {
    return UnlistenAllOf(CheckedListener(listener.Get()));
  }

  // true (default): forgets every registration. false: takes every slot
  // that was not registered with `persistent`, also manual handles and waits.
  static void Clear(bool clearPersistent = true);

  // Drops the slots whose listeners died. Runs once per frame after the
  // behaviours' LateUpdate; may be called at any time.
  static void RemoveUnusedHandlers();

  // Diagnostic: true while any slot holds a listener (a destroyed listener
  // that no sweep or emission has met yet counts).
  static bool Test_IsLeaking();

  // A wait for the next message of TMessageType (see YieldListener).
  template <class TMessageType>
  static std::shared_ptr<YieldListener<TMessageType>> ListenWait() {
    std::shared_ptr<YieldListener<TMessageType>> wait(new YieldListener<TMessageType>());
    wait->handler = RegisterInternal<TMessageType>(std::shared_ptr<void>(wait),
                                                   Handler<TMessageType>(wait.get(), &YieldListener<TMessageType>::OnMessage),
                                                   HandlerFlags::DontInvokeIfAddedInAHandler);
    return wait;
  }

  // A task that completes with the next message of TMessageType raised after
  // this call (one started inside a handler of that type skips the message
  // being raised). The registration stays until the task's own code resumes,
  // which happens inside the emission that delivers the message (Task.h);
  // then it is removed. The awaiting code runs there as a handler would:
  // what it changes follows the rules above for changes during an emission,
  // and an exception it lets out fails its own task, not the raise. A Clear
  // of the bus before the message drops the registration, and the task never
  // completes.
  template <class TMessageType>
  static Platform::Tasks::Task<TMessageType> ListenAsync() {
    Platform::Tasks::CompletionSource<TMessageType> source;
    Platform::Tasks::Task<TMessageType> pending = source.GetTask();
    // The bus's handler is the task's only source: when the bus drops it
    // unfired, the task is abandoned and the waiting frame freed.
    Handler<TMessageType> stored = RegisterInternal<TMessageType>(
        RegistryListener(),
        Handler<TMessageType>([source = std::move(source)](const TMessageType& message) { source.TrySetResult(message); }),
        HandlerFlags::DontInvokeIfAddedInAHandler);
    return AwaitMessage<TMessageType>(std::move(pending), stored.m_Id);
  }

 private:
  //--------------------------------------------------------------------------
  // Registry
  //--------------------------------------------------------------------------

  enum class HandlerFlags : int32_t {
    None = 0,
    OnlyIfActiveAndEnabled = 1,
    Once = 2,
    DontInvokeIfAddedInAHandler = 4,
    IsEngineObject = 8,
    Persistent = 16,
  };
  friend constexpr HandlerFlags operator|(HandlerFlags a, HandlerFlags b) noexcept {
    return static_cast<HandlerFlags>(static_cast<int32_t>(a) | static_cast<int32_t>(b));
  }
  friend constexpr HandlerFlags operator&(HandlerFlags a, HandlerFlags b) noexcept {
    return static_cast<HandlerFlags>(static_cast<int32_t>(a) & static_cast<int32_t>(b));
  }

  // What a raise reads of one registration, in one place (32 bytes): the
  // gate and the call. The gate is an engine object while the call may run
  // right away, as long as it is not destroyed: the listener itself for a
  // plain Listen registration, an object of the bus that is never destroyed
  // for the other plain ones. It is null (closed) for every slot that needs
  // more than its call (once, active-only, a wait added during an emission,
  // a destroyed listener, emptied): those go through EmitSlot.
  struct Slot {
    const Engine::Object* gate = nullptr;
    Detail::InlineCall call;
  };

  // The rest of a registration, beside its slot.
  struct Registration {
    std::shared_ptr<void> listener;                      // null in an emptied slot
    std::shared_ptr<const Detail::HandlerCore> handler;  // null without a handler object
    Detail::HandlerIdentity identity;
    HandlerFlags flags = HandlerFlags::None;  // None in an emptied slot
  };

  // The registrations of one message type as two parallel lists in
  // registration order: the slots a raise walks, and what keeps their
  // listeners and handler objects alive and tells handlers apart. Slots are
  // emptied in place (NullifyAt) while an emission of the type runs and
  // removed (RemoveAt) otherwise.
  class EventEntry {
   public:
    uint32_t invocationCount = 0;  // emissions of this type running now
    bool needsCleanup = false;     // a slot was emptied during an emission
    // Engine::Object::DestroyedCount() when a walk last found every gate
    // alive or closed; a gate set since (by Add, SetFlag, NullifyAt) is too.
    uint64_t gatesCheckedAt = ~uint64_t{0};
    std::vector<Slot> slots;
    std::vector<Registration> registrations;

    size_t Count() const noexcept { return slots.size(); }
    bool HasFlag(size_t i, HandlerFlags flag) const noexcept { return (registrations[i].flags & flag) == flag; }
    void SetFlag(size_t i, HandlerFlags flag, bool value) noexcept;
    void Add(std::shared_ptr<void> listener, const HandlerBase& handler, HandlerFlags flag);
    void NullifyAt(size_t i);
    void RemoveAt(size_t i);
  };

  // The bus's state of one message type: its current entry. Kept in the
  // bus's table (Statics::s_types), made at the type's first use and never
  // freed or moved, so its address is the same for every caller in every
  // binary for the life of the process.
  struct TypeSlot {
    const std::type_info* type = nullptr;
    EventEntry* entry = nullptr;  // null before the first registration and after Clear(true)
  };

  // Identifies the sweep in the frame loop.
  struct EventCleanupSystem {
    static constexpr std::string_view kFrameSystemName = "Game.Core.Events.EventManager+EventCleanupSystem";
  };

  // The bus's static state, made at set-up.
  struct Statics {
    // Every message type met so far, by the TypeId of its C++ name; types
    // of one name (those in unnamed namespaces) are told apart by type_info.
    std::unordered_map<Engine::TypeId, std::vector<std::unique_ptr<TypeSlot>>> s_types;
    std::vector<std::shared_ptr<EventEntry>> s_entriesList;  // the current entries, in creation order
    std::shared_ptr<const Engine::Object> s_openGate;  // never destroyed
    uint32_t s_emitting = 0;    // emissions of any type running now
    bool s_releasing = false;
    // Listeners, handlers and entries that left the bus, freed once no
    // emission runs (their destructors may run any code).
    std::vector<std::shared_ptr<const void>> s_released;
    std::vector<std::shared_ptr<const void>> s_releaseBuffer;
  };

  static Statics* s_statics;
  static Statics& SetUp();
  static Statics& Bus() {
    if (s_statics) [[likely]] return *s_statics;
    return SetUp();
  }

  // The slot of `type` in the table (sets the bus up first; throws what
  // set-up throws).
  static TypeSlot& TypeSlotOf(const std::type_info& type);

  // TMessageType's slot. The function-local reference only remembers the
  // slot's address, which is the same in every binary and never changes, so
  // a code module's own copy of it agrees with the program's; the state
  // itself is in the table. A failed set-up leaves it unset, and the next use
  // asks (and fails) again.
  template <class TMessageType>
  static TypeSlot& SlotOf() {
    static TypeSlot& slot = TypeSlotOf(typeid(TMessageType));
    return slot;
  }

  // The listener of manual handles and task waits: the registry itself.
  static std::shared_ptr<void> RegistryListener();

  //--------------------------------------------------------------------------
  // Internal operations
  //--------------------------------------------------------------------------

  // Registration under T; returns the handler it stored.
  template <class T>
  static Handler<T> RegisterInternal(std::shared_ptr<void> listener, Handler<T> handler, HandlerFlags flags) {
    RegisterSlot(SlotOf<T>(), std::move(listener), handler, flags);
    return handler;
  }

  template <class ListenerType, class MessageType>
  static Handler<MessageType> RegisterInternal(const Engine::Ref<ListenerType>& listener, Handler<MessageType> handler,
                                               HandlerFlags flags) {
    return RegisterInternal<MessageType>(PlainListener(listener), std::move(handler), flags);
  }

  template <class ListenerType>
  static std::shared_ptr<void> PlainListener(const Engine::Ref<ListenerType>& listener) {
    if (!listener.IsPresent()) return nullptr;
    // A destroyed listener whose memory has gone is kept as the stand-in: it never runs.
    if (auto shared = listener.Shared()) return std::static_pointer_cast<Engine::Object>(shared);
    return Engine::Detail::ReleasedStandIn();
  }

  // Checks the listener, then the handler; makes the type's entry when it
  // has none and appends the slot.
  static void RegisterSlot(TypeSlot& type, std::shared_ptr<void> listener, const HandlerBase& handler, HandlerFlags flags);

  static bool UnlistenHandler(const TypeSlot& type, const HandlerBase& handler);
  static bool UnlistenHandler(const TypeSlot& type, const Detail::HandlerIdentity& handler);

  // The predicate receives the entry, the slot index and `param`; a null
  // predicate (nullptr_t) takes every live slot.
  template <class ParamType, class Predicate>
  static bool UnregisterInternal(EventEntry& entry, const ParamType& param, Predicate predicate);
  static bool ListenerIs(const EventEntry& entry, size_t i, const void* const& listener);
  static bool HandlerIs(const EventEntry& entry, size_t i, const Detail::HandlerIdentity& handler);

  static const void* CheckedListener(const Engine::Object* listener);
  static bool UnlistenOf(EventEntry* entry, const void* listener);
  static bool UnlistenAllOf(const void* listener);
  // Frees what left the bus when no emission runs; passes `result` through.
  static bool FinishChange(bool result);
  static void ReleasePending() noexcept;

  template <class T>
  static bool EmitInternal(const T& message) {
    EventEntry* entry = SlotOf<T>().entry;
    if (!entry) return false;
    return Emit(*entry, &message);
  }

  // The emission's walk. Slots with an open gate (plain Listen registrations
  // with a live listener, plain manual handles and waits) are called here;
  // every other slot goes through EmitSlot. While no object has been
  // destroyed since the entry's gates were last all found alive, a gate that
  // is not null is open, and the walk does not read it. The end step runs on
  // every way out, a handler's exception included.
  static bool Emit(EventEntry& entry, const void* message) {
    // A handler may destroy its own object, or any other, also with
    // DestroyImmediate outside a frame: destroyed objects keep their memory
    // until the outermost raise returns. Opened first, closed last.
    const Engine::DestroyHold hold;
    struct EndStep {
      Statics& bus;
      EventEntry& entry;
      ~EndStep() {
        --bus.s_emitting;
        --entry.invocationCount;
        if (entry.needsCleanup || !bus.s_released.empty()) [[unlikely]] EndEmission(entry, entry.invocationCount);
      }
    } end{*s_statics, entry};
    ++entry.invocationCount;
    ++end.bus.s_emitting;

    const uint64_t destroyed = Engine::Object::DestroyedCount();
    size_t count = entry.slots.size();  // slots of this walk not added during it
    size_t i = 0;
    bool invoked = false;
    // One step of the walk; `kGatesOpen`: a gate that is not null is open.
    auto step = [&]<bool kGatesOpen>() {
      const Slot& slot = entry.slots[i];
      if (slot.gate && (kGatesOpen || !slot.gate->IsDestroyed())) [[likely]] {
        // The call's words are read before it runs (a handler may add
        // slots, moving the list). A handler object stays alive for the
        // call even if a nested change empties its slot: released objects
        // wait for the end of all emissions.
        slot.call(message);
        invoked = true;
        ++i;
      } else {
        const int outcome = EmitSlot(entry, i, i >= count, message);
        invoked |= (outcome & kSlotInvoked) != 0;
        if (outcome & kSlotRemoved) --count; else ++i;  // removed: the next slot is now at i
      }
    };
    // The size is read afresh at every step: slots added by handlers are
    // visited. The first loop runs while the gates need not be read; once a
    // handler has destroyed an object, the second one reads them.
    if (entry.gatesCheckedAt == destroyed) {
      while (i < entry.slots.size()) {
        step.template operator()<true>();
        if (Engine::Object::DestroyedCount() != destroyed) [[unlikely]] break;
      }
    }
    while (i < entry.slots.size()) step.template operator()<false>();
    // Every gate has been read or set while the count stayed the same.
    if (entry.gatesCheckedAt != destroyed && Engine::Object::DestroyedCount() == destroyed) entry.gatesCheckedAt = destroyed;
    return invoked;
  }
  static constexpr int kSlotInvoked = 1;
  static constexpr int kSlotRemoved = 2;  // later slots moved down by one
  // The depth is that of the running emission: entry.invocationCount - 1.
  static int EmitSlot(EventEntry& entry, size_t at, bool addedDuringThisEmission, const void* message);
  static void EndEmission(EventEntry& entry, uint32_t depth) noexcept;

  // null for null and for a destroyed engine object, otherwise the target.
  static const void* GetAliveTarget(const EventEntry& entry, size_t i) noexcept;
  // The gate of a registration (see Slot).
  static const Engine::Object* GateOf(const Registration& registration) noexcept;
  static bool IsPassedOverAsInactive(const void* listener);
  static void RemoveUnusedHandlers(EventEntry& entry);
  static void RemoveNonPersistentHandlers(EventEntry& entry);
  static void InstallCleanupSystem();

  template <class T>
  static Platform::Tasks::Task<T> AwaitMessage(Platform::Tasks::Task<T> pending, Detail::HandlerIdentity handler) {
    std::optional<T> message;
    std::exception_ptr failure;
    try {
      message.emplace(co_await pending);
    } catch (...) {
      failure = std::current_exception();
    }
    UnlistenHandler(SlotOf<T>(), handler);
    if (failure) std::rethrow_exception(failure);
    co_return std::move(*message);
  }

  friend struct EventManagerTestPeer;
};

}  // namespace Game::Core::Events
