// EventManager: the process-wide message bus. Code raises a message of some
// type; every handler registered for exactly that C++ type (the type named
// at the call, never a base type or the message's dynamic type) is called
// with it, in registration order.
//
//   EventManager::Listen<Engine::Object, Damage>(RefOf(this), {this, &Health::OnDamage});
//   EventManager::Listen<&Health::OnDamage>(RefOf(this));   // the member named at compile time
//   EventManager::Raise(Damage{10});
//
// Index
//   Handler<T> / HandlerBase   callables with an identity the bus compares
//   Member<&C::M>(target)      a handler of a member function named at compile time
//   ManualHandlerDisposable    the handle ListenManual returns
//   YieldListener<T>           a wait a routine can co_await (more below)
//   public operations          Listen, ListenManual, Raise, Unlisten, ...
//   (end of the file)          how a callable is bound into a handler
// The slots of a message type and the raise's common walk are inline below;
// the rest of the registry lives in EventManager.cpp
// (Scripts/Core/Events/Detail/EventRegistry.h, not installed).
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
// Threads: main thread only; no locks. In builds with thread checks (every
// build type but Release and MinSizeRel, Engine/Core/MainThread.h) Raise
// from another thread than the main one throws InvalidOperationError.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "Engine/Core/Errors.h"
#include "Engine/Core/MainThread.h"
#include "Engine/Core/Object.h"
#include "Engine/Core/Routine.h"
#include "Platform/Tasks/CompletionSource.h"
#include "Platform/Tasks/Task.h"

namespace Game::Core::Events {

namespace Detail {

// What makes two handlers equal: the same function on the same target.
struct HandlerIdentity {
  const void* target = nullptr;              // the object a member function runs on
  const std::type_info* function = nullptr;  // the callable's type
  std::array<unsigned char, 16> code{};      // the bytes of a function or member-function pointer
  uint64_t instance = 0;                     // a stateful callable: unique per Handler made

  friend bool operator==(const HandlerIdentity& a, const HandlerIdentity& b) noexcept {
    return a.target == b.target && a.code == b.code && a.instance == b.instance &&
           (a.function == b.function || (a.function && b.function && *a.function == *b.function));
  }
};

// What a raise calls: a function of exactly this type and two words that it
// is handed with the message (the object and a member-function pointer, the
// bytes of a small callable, or the address of a handler object). Every
// function stored here is defined with this very type (see the end of the
// file), so the call is a plain indirect call of a function of its own type.
struct HandlerCall {
  static constexpr size_t kWords = 2;
  using Fn = void (*)(uintptr_t w0, const void* message, uintptr_t w1);
  Fn fn = nullptr;
  std::array<uintptr_t, kWords> words{};

  void operator()(const void* message) const { fn(words[0], message, words[1]); }
};

// The owner of a callable that its call cannot hold.
class HandlerCore {
 public:
  HandlerCore() noexcept = default;
  HandlerCore(const HandlerCore&) = delete;             // deleted on purpose
  HandlerCore& operator=(const HandlerCore&) = delete;  // deleted on purpose
  virtual ~HandlerCore() = default;
};

// A fresh identity for a stateful callable. Process-wide (one counter across
// every loaded module).
uint64_t NextHandlerInstance() noexcept;

// The class and message of a member function a handler can call: `void
// (K::*)(const T&)`, const and noexcept or not. Class is const K for a const
// member function.
template <class M>
struct MemberHandlerOf {};
template <class K, class T>
struct MemberHandlerOf<void (K::*)(const T&)> { using Class = K; using Message = T; };
template <class K, class T>
struct MemberHandlerOf<void (K::*)(const T&) noexcept> { using Class = K; using Message = T; };
template <class K, class T>
struct MemberHandlerOf<void (K::*)(const T&) const> { using Class = const K; using Message = T; };
template <class K, class T>
struct MemberHandlerOf<void (K::*)(const T&) const noexcept> { using Class = const K; using Message = T; };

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
    // bound to an object equals the same member function on the same object
    // (bound at run time or named at compile time alike); a stateless
    // callable (a lambda without captures) equals any of its type; a
    // stateful one (a capturing lambda, a std::function) equals only the
    // Handler made from it and that Handler's copies.
    friend bool operator==(const HandlerBase& a, const HandlerBase& b) noexcept {
      if (!a || !b) return !a && !b;
      return a.m_Id == b.m_Id;
    }

   protected:
    HandlerBase() noexcept = default;
    // Set only when the call runs on a handler object.
    std::shared_ptr<const Detail::HandlerCore> m_Core;
    Detail::HandlerCall m_Call;
    Detail::HandlerIdentity m_Id;
    friend class EventManager;
  };

  // A handler of messages of type TMessageType: takes `const TMessageType&`
  // and returns nothing. Made implicitly from any such callable, or from an
  // object and one of its member functions (see also Member). An empty
  // std::function or a null function pointer gives a null handler.
  template <class TMessageType>
  class Handler : public HandlerBase {
   public:
    Handler() noexcept = default;
    Handler(std::nullptr_t) noexcept {}  // NOLINT: implicit on purpose

    template <class F>
      requires(!std::is_base_of_v<HandlerBase, std::decay_t<F>> && !std::is_same_v<std::decay_t<F>, std::nullptr_t> &&
               std::is_invocable_v<std::decay_t<F>&, const TMessageType&>)
    Handler(F&& fn);  // NOLINT: implicit on purpose

    // `method` called on `target`. The bus does not keep `target` alive: it
    // must outlive the registration (usually it is the listener itself). A
    // null target or method gives a null handler.
    template <class C>
    Handler(C* target, void (C::*method)(const TMessageType&));
    template <class C>
    Handler(const C* target, void (C::*method)(const TMessageType&) const);

    // Calls the handler. Throws MissingObjectError when null.
    void operator()(const TMessageType& message) const {
      if (!m_Call.fn) throw Engine::MissingObjectError("The handler is null: there is nothing to call.");
      m_Call(&message);
    }

   private:
    template <class C, class M>
    void Bind(C* target, M method);
  };

  // The member function kMethod on `target`, named at compile time: the raise
  // calls it with one indirect call. Equal to Handler(target, kMethod). A
  // null target gives a null handler; `target` must outlive the
  // registration, as above.
  //   EventManager::ListenManual(EventManager::Member<&Hud::OnScore>(this));
  template <auto kMethod, class C>
  static Handler<typename Detail::MemberHandlerOf<decltype(kMethod)>::Message> Member(C* target);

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
    RegisterSlot(SlotOf<TMessageType>(), PlainListener(listener), handler, ListenFlags(once, excludeInactive, persistent));
  }

  // Listen with the member function kMethod of the listener itself as the
  // handler, named at compile time:
  //   EventManager::Listen<&Health::OnDamage>(RefOf(this));
  // The same as Listen(listener, Member<kMethod>(the listener), ...).
  template <auto kMethod, class TListener>
  static void Listen(const Engine::Ref<TListener>& listener, bool once = false, bool excludeInactive = false,
                     bool persistent = false) {
    using Message = typename Detail::MemberHandlerOf<decltype(kMethod)>::Message;
    static_assert(std::is_base_of_v<Engine::Object, TListener>, "the listener of Listen is an engine object");
    RegisterSlot(SlotOf<Message>(), PlainListener(listener), Member<kMethod>(listener.Pointer()),
                 ListenFlags(once, excludeInactive, persistent));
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
#ifdef ENGINE_THREAD_CHECKS
    Engine::MainThread::Check("EventManager::Raise");  // InvalidOperationError off the main thread
#endif
    return EmitInternal<TMessageType>(message);
  }

  // Takes every slot of TMessageType whose listener is this very object;
  // true when one was taken. Throws ArgumentNullError "listener" for a null
  // or destroyed listener.
  template <class TMessageType, class TListener>
  static bool Unlisten(const Engine::Ref<TListener>& listener) {
    const void* target = CheckedListener(listener.Get());
    return UnlistenOf(SlotOf<TMessageType>(), target);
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
  static constexpr HandlerFlags ListenFlags(bool once, bool excludeInactive, bool persistent) noexcept {
    HandlerFlags flags = HandlerFlags::IsEngineObject;
    if (once) flags = flags | HandlerFlags::Once;
    if (excludeInactive) flags = flags | HandlerFlags::OnlyIfActiveAndEnabled;
    if (persistent) flags = flags | HandlerFlags::Persistent;
    return flags;
  }

  // The registrations of one message type as two parallel lists in
  // registration order: the slots a raise walks, and what keeps their
  // listeners and handler objects alive and tells handlers apart. Slots are
  // emptied in place (NullifyAt) while an emission of the type runs and
  // removed (RemoveAt) otherwise, so while one runs the lists only grow.
  // Defined here for the raise's walk, which is inline (Emit, below); the
  // operations are in EventManager.cpp.
  class EventEntry {
   public:
    // What a raise reads of one registration, in one place (32 bytes): the
    // gate and the call. The gate is an engine object while the call may run
    // right away, as long as it is not destroyed: the listener itself for a
    // plain Listen registration, an object of the bus that is never destroyed
    // for the other plain ones. It is null (closed) for every slot that needs
    // more than its call (once, active-only, a wait added during an emission,
    // a destroyed listener, emptied): those take the walk's general step.
    struct Slot {
      const Engine::Object* gate = nullptr;
      Detail::HandlerCall call;
    };

    // The rest of a registration, beside its slot.
    struct Registration {
      std::shared_ptr<void> listener;                      // null in an emptied slot
      std::shared_ptr<const Detail::HandlerCore> handler;  // null without a handler object
      Detail::HandlerIdentity identity;
      HandlerFlags flags = HandlerFlags::None;  // None in an emptied slot
    };

    // What a raise reads and writes first, in the entry's first cache line
    // with the list of slots.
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
    void Add(std::shared_ptr<void> listener, std::shared_ptr<const Detail::HandlerCore> handler,
             const Detail::HandlerIdentity& identity, Detail::HandlerCall call, HandlerFlags flag);
    void NullifyAt(size_t i);
    void RemoveAt(size_t i);
  };

  // The bus's state of one message type: its current entry. Kept in the bus's
  // table (Statics::s_types), made at the type's first use and never freed or
  // moved, so its address is the same for every caller in every binary for
  // the life of the process.
  struct TypeSlot {
    const std::type_info* type = nullptr;
    EventEntry* entry = nullptr;  // null before the first registration and after Clear(true)
  };

  // The rest of the registry and its operations: Detail/EventRegistry.h,
  // used by EventManager.cpp (and the bus's tests) only.
  struct Statics;     // the bus's static state
  struct Registry;    // the operations on entries and the emission's walk
  struct EventCleanupSystem;

  static Statics& Bus();

  // The slot of `type` in the bus's table (sets the bus up first; throws
  // what set-up throws). Slots are never freed or moved.
  static TypeSlot& TypeSlotOf(const std::type_info& type);

  // TMessageType's slot. The function-local reference is the per-module
  // cache of the slot's address, which is the same in every binary and never
  // changes; the state itself is in the table. A failed set-up leaves it
  // unset, and the next use asks (and fails) again.
  template <class TMessageType>
  static TypeSlot& SlotOf() {
    static TypeSlot& slot = TypeSlotOf(typeid(TMessageType));
    return slot;
  }

  // The listener of manual handles and task waits: the registry itself.
  static std::shared_ptr<void> RegistryListener();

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
  static const void* CheckedListener(const Engine::Object* listener);
  static bool UnlistenOf(const TypeSlot& type, const void* listener);
  static bool UnlistenAllOf(const void* listener);

  template <class T>
  static bool EmitInternal(const T& message) {
    return Emit(SlotOf<T>(), &message);
  }

  // Emissions of any type running now, plus kReleasePending while the bus
  // holds listeners or handlers to free once none runs (EventManager.cpp).
  // One word, so that a raise counts itself and learns at its end whether
  // there is anything to do in one step.
  static uint32_t s_emitting;
  static constexpr uint32_t kReleasePending = uint32_t{1} << 31;
  static void MarkReleasePending() noexcept { s_emitting |= kReleasePending; }

  // The emission of `message` over the entry of `type`. Its common case is
  // a walk over slots whose gates are open while nothing changes: no object
  // is destroyed and the slot list stays as it was. Then the walk keeps its
  // place as a pointer into the list and reads nothing but the slots, the
  // count of destroyed objects and the end of the list after each call.
  // Anything else (a closed gate, an object destroyed, a slot added, gates
  // that need reading) hands the rest of the walk to EmitFrom. While an
  // emission of the type runs the list only grows, and memory it leaves
  // stays until no emission runs (EventEntry::Add), so an unchanged end
  // means an unchanged list. The end step runs on every way out, a handler's
  // exception included, and calls out only when there is something to clean
  // or release.
  [[gnu::always_inline]] static bool Emit(const TypeSlot& type, const void* message) {
    EventEntry* const found = type.entry;
    if (!found) return false;
    EventEntry& entry = *found;
    // A handler may destroy its own object, or any other, also with
    // DestroyImmediate outside a frame: destroyed objects keep their memory
    // until the outermost raise returns. Opened first, closed last.
    const Engine::DestroyHold hold;
    struct EndStep {
      EventEntry& entry;
      ~EndStep() {
        const uint32_t emitting = --s_emitting;
        const uint32_t depth = --entry.invocationCount;
        if (entry.needsCleanup || (emitting & kReleasePending) != 0) [[unlikely]] EndEmission(entry, depth);
      }
    } end{entry};
    ++entry.invocationCount;
    ++s_emitting;

    const uint64_t destroyed = Engine::Object::DestroyedCount();
    const EventEntry::Slot* at = entry.slots.data();
    const EventEntry::Slot* const last = std::to_address(entry.slots.end());
    const size_t count = static_cast<size_t>(last - at);
    if (entry.gatesCheckedAt != destroyed) [[unlikely]] return EmitFrom(entry, 0, count, false, message, destroyed);
    if (at == last) return false;
    // The call's words are read before it runs. A handler object stays alive
    // for the call even if a nested change empties its slot: released
    // objects wait for the end of all emissions.
    do {
      if (!at->gate) [[unlikely]] {
        const size_t index = count - static_cast<size_t>(last - at);
        return EmitFrom(entry, index, count, index != 0, message, destroyed);
      }
      at->call(message);
      ++at;
      if (Engine::Object::DestroyedCount() != destroyed || std::to_address(entry.slots.end()) != last) [[unlikely]] {
        return EmitFrom(entry, count - static_cast<size_t>(last - at), count, true, message, destroyed);
      }
    } while (at != last);
    return true;
  }
  // The rest of an emission from the slot at `at`, in the general case:
  // `count` slots were there at its start, `invoked` tells whether a handler
  // has run (EventManager.cpp).
  [[gnu::noinline]] static bool EmitFrom(EventEntry& entry, size_t at, size_t count, bool invoked, const void* message,
                                         uint64_t destroyed);
  // The rest of the end step, when there is something to clean or release.
  [[gnu::noinline]] static void EndEmission(EventEntry& entry, uint32_t depth) noexcept;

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

//----------------------------------------------------------------------------
// Binding: how a callable becomes a handler's call. Every function stored in
// a HandlerCall is one of the functions below, defined with the type
// HandlerCall::Fn, so a raise calls each through a pointer of its own type.
//----------------------------------------------------------------------------

namespace Detail {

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
         sizeof(F) <= sizeof(uintptr_t) * HandlerCall::kWords && alignof(F) <= alignof(uintptr_t) &&
         std::is_invocable_v<const F&, const TMessage&>;
}

template <class TMessage, class F>
void CallKept(uintptr_t w0, const void* message, uintptr_t w1) {
  const uintptr_t words[HandlerCall::kWords] = {w0, w1};
  alignas(F) unsigned char bytes[sizeof(F)];
  std::memcpy(bytes, words, sizeof(F));
  const F& fn = *std::launder(reinterpret_cast<const F*>(bytes));
  fn(*static_cast<const TMessage*>(message));
}

// A callable without state, made afresh for the call.
template <class TMessage, class F>
void CallStateless(uintptr_t, const void* message, uintptr_t) {
  F fn{};
  fn(*static_cast<const TMessage*>(message));
}

// kMethod, named at compile time, on the object w0: a direct call.
template <class TMessage, class C, auto kMethod>
void CallNamedMember(uintptr_t w0, const void* message, uintptr_t) {
  (reinterpret_cast<C*>(w0)->*kMethod)(*static_cast<const TMessage*>(message));
}

// The member-function pointer M (of C, taking TMessage) on the object w0. w1
// holds the first word of M's bytes; the rest are zero (see FitsOneWord), so
// copying them back gives the very pointer that was bound.
template <class TMessage, class C, class M>
void CallMember(uintptr_t w0, const void* message, uintptr_t w1) {
  const uintptr_t bytes[2] = {w1, 0};
  M method;
  std::memcpy(&method, bytes, sizeof(M));
  (reinterpret_cast<C*>(w0)->*method)(*static_cast<const TMessage*>(message));
}

// True when the bytes of `method` past its first word are all zero, so that
// the call can keep it in one word beside its object (a member function of a
// class without virtual or multiple bases: the usual case).
template <class M>
bool FitsOneWord(const M& method) noexcept {
  static_assert(sizeof(M) <= 2 * sizeof(uintptr_t), "member-function pointer wider than expected");
  std::array<uintptr_t, 2> bytes{};
  std::memcpy(bytes.data(), &method, sizeof(M));
  return bytes[1] == 0;
}

// A member function on its object, as a callable (a pointer that does not
// fit one word runs on a HandlerOf of this).
template <class TMessage, class C, class M>
struct BoundMember {
  C* target;
  M method;
  void operator()(const TMessage& message) const { (target->*method)(message); }
};

template <class P>
std::array<unsigned char, 16> CodeBits(P pointer) noexcept {
  static_assert(sizeof(P) <= 16, "function pointer wider than expected");
  std::array<unsigned char, 16> bytes{};
  std::memcpy(bytes.data(), &pointer, sizeof(P));
  return bytes;
}

}  // namespace Detail

template <class TMessageType>
template <class F>
  requires(!std::is_base_of_v<EventManager::HandlerBase, std::decay_t<F>> && !std::is_same_v<std::decay_t<F>, std::nullptr_t> &&
           std::is_invocable_v<std::decay_t<F>&, const TMessageType&>)
EventManager::Handler<TMessageType>::Handler(F&& fn) {
  using Fn = std::decay_t<F>;
  if constexpr (std::is_pointer_v<Fn> || std::is_member_pointer_v<Fn> || requires(const Fn& f) { static_cast<bool>(f); }) {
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
    m_Call.fn = &Detail::CallKept<TMessageType, Fn>;
    std::memcpy(m_Call.words.data(), std::addressof(kept), sizeof(Fn));
  } else {
    using Body = Detail::HandlerOf<TMessageType, Fn>;
    auto body = std::make_shared<const Body>(Fn(std::forward<F>(fn)));
    m_Call.fn = &Body::Call;
    m_Call.words[0] = reinterpret_cast<uintptr_t>(body.get());
    m_Core = std::move(body);
  }
}

template <class TMessageType>
template <class C>
EventManager::Handler<TMessageType>::Handler(C* target, void (C::*method)(const TMessageType&)) {
  if (!target || !method) return;
  Bind(target, method);
}

template <class TMessageType>
template <class C>
EventManager::Handler<TMessageType>::Handler(const C* target, void (C::*method)(const TMessageType&) const) {
  if (!target || !method) return;
  Bind(target, method);
}

// A member function on its object: the object and the pointer in the call
// itself, called through CallMember; a pointer wider than one word (a
// virtual or multiple base in its class) on a handler object.
template <class TMessageType>
template <class C, class M>
void EventManager::Handler<TMessageType>::Bind(C* target, M method) {
  m_Id.target = static_cast<const void*>(target);
  m_Id.function = &typeid(M);
  m_Id.code = Detail::CodeBits(method);
  if (Detail::FitsOneWord(method)) {
    uintptr_t first = 0;
    std::memcpy(&first, &method, sizeof(first) < sizeof(M) ? sizeof(first) : sizeof(M));
    m_Call.fn = &Detail::CallMember<TMessageType, C, M>;
    m_Call.words = {reinterpret_cast<uintptr_t>(target), first};
    return;
  }
  using Bound = Detail::BoundMember<TMessageType, C, M>;
  using Body = Detail::HandlerOf<TMessageType, Bound>;
  auto body = std::make_shared<const Body>(Bound{target, method});
  m_Call.fn = &Body::Call;
  m_Call.words[0] = reinterpret_cast<uintptr_t>(body.get());
  m_Core = std::move(body);
}

template <auto kMethod, class C>
EventManager::Handler<typename Detail::MemberHandlerOf<decltype(kMethod)>::Message> EventManager::Member(C* target) {
  using Of = Detail::MemberHandlerOf<decltype(kMethod)>;
  using Message = typename Of::Message;
  using Object = std::remove_const_t<C>;
  static_assert(std::is_base_of_v<std::remove_const_t<typename Of::Class>, Object>,
                "the member function belongs to the target's class or one of its bases");
  static_assert(std::is_const_v<typename Of::Class> || !std::is_const_v<C>,
                "a const target takes only const member functions");
  Handler<Message> handler;
  if (!target) return handler;
  // The identity Handler(target, method) gives the same member: the pointer
  // as a member of the target's class, without noexcept.
  using AsBound = std::conditional_t<std::is_const_v<typename Of::Class>, void (Object::*)(const Message&) const,
                                     void (Object::*)(const Message&)>;
  const AsBound bound = kMethod;
  handler.m_Id.target = static_cast<const void*>(target);
  handler.m_Id.function = &typeid(AsBound);
  handler.m_Id.code = Detail::CodeBits(bound);
  handler.m_Call.fn = &Detail::CallNamedMember<Message, C, kMethod>;
  handler.m_Call.words = {reinterpret_cast<uintptr_t>(target), 0};
  return handler;
}

}  // namespace Game::Core::Events
