// EventManager: set-up, the entry's slot operations, emission, taking slots
// out, clearing and the sweep. See EventManager.h for the rules, the entry's
// layout and the raise's common walk (inline there), and
// Detail/EventRegistry.h for the rest of the registry.
//
// Index
//   Registry          the internal operations, declared here
//   set-up            SetUp, InstallCleanupSystem, the type table
//   EventEntry        Add, SetFlag, NullifyAt, RemoveAt
//   emission          EmitFrom, EmitSlot, EndEmission (the common walk: Emit)
//   taking slots out  UnregisterInternal, Unlisten*, Clear, sweep
//   releasing         ReleasePending
#include "Scripts/Core/Events/EventManager.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <memory>
#include <string>
#include <type_traits>

#include "Engine/Loop/FrameLoop.h"
#include "Engine/Reflection/TypeRegistry.h"
#include "Engine/Scene/Behaviour.h"
#include "Engine/Scene/GameObject.h"
#include "Scripts/Core/Base/ClassKey.h"
#include "Scripts/Core/Events/Detail/EventRegistry.h"

namespace Game::Core::Events {

// The operations on the registry that EventManager's own members build on.
struct EventManager::Registry {
  using Slot = EventEntry::Slot;
  using Registration = EventEntry::Registration;

  static Statics* s_statics;  // set at set-up
  static Statics& SetUp();
  static void InstallCleanupSystem();

  static constexpr int kSlotInvoked = 1;
  static constexpr int kSlotRemoved = 2;  // later slots moved down by one
  // One step of the walk for the slot at `at` in the general case; the depth
  // is that of the running emission: entry.invocationCount - 1.
  static int EmitSlot(EventEntry& entry, size_t at, bool addedDuringThisEmission, const void* message);
  // What a walk keeps besides its place: the slots present at its start
  // that are still there, and whether a handler ran.
  struct Walk {
    size_t count;
    bool invoked;
  };
  // EmitSlot for the slot at i; returns the index of the next slot. Out of
  // line, so the walk's common step keeps its registers.
  [[gnu::noinline]] static size_t GeneralStep(EventEntry& entry, size_t i, const void* message, Walk& walk);
  // True while an emission of any type runs.
  static bool Emitting() noexcept { return (s_emitting & ~kReleasePending) != 0; }

  // null for null and for a destroyed engine object, otherwise the target.
  static const void* GetAliveTarget(const EventEntry& entry, size_t i) noexcept;
  // The gate of a registration (see Slot).
  static const Engine::Object* GateOf(const Registration& registration) noexcept;
  static bool IsPassedOverAsInactive(const void* listener);

  // The predicate receives the entry, the slot index and `param`.
  template <class ParamType, class Predicate>
  static bool UnregisterInternal(EventEntry& entry, const ParamType& param, Predicate predicate);
  static bool ListenerIs(const EventEntry& entry, size_t i, const void* const& listener);
  static bool HandlerIs(const EventEntry& entry, size_t i, const Detail::HandlerIdentity& handler);

  static void RemoveUnusedHandlers(EventEntry& entry);
  static void RemoveNonPersistentHandlers(EventEntry& entry);
  // Frees what left the bus when no emission runs; passes `result` through.
  static bool FinishChange(bool result);
  static void ReleasePending() noexcept;
};

uint64_t Detail::NextHandlerInstance() noexcept {
  static std::atomic<uint64_t> s_next{1};
  return s_next.fetch_add(1, std::memory_order_relaxed);
}

//----------------------------------------------------------------------------
// Set-up
//----------------------------------------------------------------------------

EventManager::Statics* EventManager::Registry::s_statics = nullptr;
uint32_t EventManager::s_emitting = 0;

EventManager::Statics& EventManager::Bus() {
  if (Registry::s_statics) [[likely]] return *Registry::s_statics;
  return Registry::SetUp();
}

namespace {

// The gate of plain registrations whose listener is not an engine object.
class OpenGate final : public Engine::Object {
 public:
  OpenGate() : Engine::Object("EventManager") {}
};

}  // namespace

EventManager::Statics& EventManager::Registry::SetUp() {
  // A failed set-up leaves the bus unusable: every later use reports the
  // same failure.
  static std::exception_ptr s_failure;
  if (s_failure) std::rethrow_exception(s_failure);
  auto statics = std::make_unique<Statics>();
  statics->s_openGate = std::make_shared<const OpenGate>();
  try {
    InstallCleanupSystem();
  } catch (...) {
    s_failure = std::current_exception();
    throw;
  }
  s_statics = statics.release();
  return *s_statics;
}

// Walks the path of the behaviours' LateUpdate step from the root and
// inserts the sweep right after it, inside the same group.
void EventManager::Registry::InstallCleanupSystem() {
  using Engine::FrameSystem;
  using Engine::FrameSystemId;
  namespace Steps = Engine::FrameSteps;

  FrameSystem tree = Engine::FrameLoop::Current();
  const FrameSystemId path[] = {FrameSystemId::Of<Steps::LateUpdate>(),
                                FrameSystemId::Of<Steps::LateUpdate::RunBehaviourLateUpdate>()};
  FrameSystem* parent = &tree;
  for (size_t level = 0; level < std::size(path); ++level) {
    std::vector<FrameSystem>& children = parent->children;
    auto found = std::find_if(children.begin(), children.end(), [&](const FrameSystem& s) { return s.id == path[level]; });
    if (found == children.end()) {
      throw Engine::InvalidOperationError("SubSystem " + path[level].name + " is not found in " + parent->id.name);
    }
    if (level + 1 < std::size(path)) {
      parent = &*found;
      continue;
    }
    std::vector<FrameSystem> edited = children;
    edited.insert(edited.begin() + (found - children.begin()) + 1,
                  FrameSystem{FrameSystemId::Of<EventCleanupSystem>(), [] { EventManager::RemoveUnusedHandlers(); }, {}});
    parent->children = std::move(edited);
  }
  Engine::FrameLoop::Set(std::move(tree));
}

std::shared_ptr<void> EventManager::RegistryListener() {
  Statics& bus = Bus();
  // Not owning: the registry outlives every registration.
  return std::shared_ptr<void>(std::shared_ptr<void>(), &bus.s_types);
}

EventManager::TypeSlot& EventManager::TypeSlotOf(const std::type_info& type) {
  Statics& bus = Bus();
  // The id of the C++ name, not of a registered name: every binary finds the
  // same slot whatever has been registered when it first asks.
  const Engine::TypeId id =
      Engine::TypeId::FromFullName(Engine::TypeRegistry::FullNameFromCpp(Engine::TypeRegistry::Demangle(type)));
  std::vector<std::unique_ptr<TypeSlot>>& named = bus.s_types[id];
  // A type in an unnamed namespace is told apart by its own type_info: the
  // equality of type_info compares names, and two such types of one name
  // (of two source files, or of the program and a module) share theirs.
  const bool local = Game::Core::Detail::LocalTypeOf(type) != nullptr;
  for (const std::unique_ptr<TypeSlot>& slot : named) {
    if (local ? slot->type == &type : *slot->type == type) return *slot;
  }
  named.push_back(std::make_unique<TypeSlot>(TypeSlot{&type, nullptr}));
  return *named.back();
}

const std::type_info* EventManager::ManualHandlerDisposable::MessageType() const noexcept {
  return m_Type ? m_Type->type : nullptr;
}

void EventManager::RegisterSlot(TypeSlot& type, std::shared_ptr<void> listener, const HandlerBase& handler,
                                HandlerFlags flags) {
  Statics& bus = Bus();
  if (!listener) throw Engine::ArgumentNullError("listener");
  if (!handler) throw Engine::ArgumentNullError("handler");
  if (!type.entry) {
    auto entry = std::make_shared<EventEntry>();
    bus.s_entriesList.push_back(entry);
    type.entry = entry.get();
  }
  type.entry->Add(std::move(listener), handler.m_Core, handler.m_Id, handler.m_Call, flags);
}

//----------------------------------------------------------------------------
// EventEntry
//----------------------------------------------------------------------------

void EventManager::EventEntry::SetFlag(size_t i, HandlerFlags flag, bool value) noexcept {
  const int32_t bits = static_cast<int32_t>(flag);
  int32_t& flags = reinterpret_cast<int32_t&>(registrations[i].flags);
  flags = value ? (flags | bits) : (flags & ~bits);
  slots[i].gate = Registry::GateOf(registrations[i]);
}

void EventManager::EventEntry::Add(std::shared_ptr<void> listener, std::shared_ptr<const Detail::HandlerCore> handler,
                                   const Detail::HandlerIdentity& identity, Detail::HandlerCall call, HandlerFlags flag) {
  if (invocationCount == 0) {
    flag = static_cast<HandlerFlags>(static_cast<int32_t>(flag) & ~static_cast<int32_t>(HandlerFlags::DontInvokeIfAddedInAHandler));
  }
  // Grow both lists first so that a failed allocation leaves them equal;
  // geometrically, so that a registration costs amortised constant time.
  if (slots.size() == slots.capacity() || registrations.size() == registrations.capacity()) {
    const size_t capacity = std::max<size_t>(8, slots.size() * 2);
    if (invocationCount != 0 && slots.size() == slots.capacity() && slots.capacity() != 0) {
      // A running walk keeps its place as a pointer into the list and takes
      // an unchanged end for an unchanged list (Emit). The old memory stays
      // until no emission runs, so that no later list of this entry can
      // lie where it was.
      Statics& bus = *Registry::s_statics;
      std::vector<Slot> grown;
      grown.reserve(capacity);
      grown.assign(slots.begin(), slots.end());
      auto old = std::make_shared<std::vector<Slot>>();
      bus.s_released.reserve(bus.s_released.size() + 1);
      *old = std::move(slots);
      slots = std::move(grown);
      bus.s_released.push_back(std::move(old));
      MarkReleasePending();
    } else {
      slots.reserve(capacity);
    }
    registrations.reserve(capacity);
  }
  registrations.push_back(Registration{std::move(listener), std::move(handler), identity, flag});
  slots.push_back(Slot{Registry::GateOf(registrations.back()), call});
}

namespace {

// Hands a listener or handler that leaves the bus to the release list, or
// drops it at once when that cannot free it (another owner holds it, or it
// has no owner count) and no emission runs, so no handler can be executing.
template <class P>
void Retire(P& pointer, std::vector<std::shared_ptr<const void>>& released, bool emitting) {
  if (!pointer) return;
  if (!emitting && pointer.use_count() != 1) {
    pointer.reset();
    return;
  }
  released.push_back(std::move(pointer));
}

}  // namespace

void EventManager::EventEntry::NullifyAt(size_t i) {
  Statics& bus = *Registry::s_statics;
  Registration& registration = registrations[i];
  Retire(registration.listener, bus.s_released, Registry::Emitting());
  Retire(registration.handler, bus.s_released, Registry::Emitting());
  if (!bus.s_released.empty()) MarkReleasePending();
  registration = Registration{};
  slots[i] = Slot{Registry::GateOf(registration), {}};
}

void EventManager::EventEntry::RemoveAt(size_t i) {
  Statics& bus = *Registry::s_statics;
  Registration& registration = registrations[i];
  Retire(registration.listener, bus.s_released, Registry::Emitting());
  Retire(registration.handler, bus.s_released, Registry::Emitting());
  if (!bus.s_released.empty()) MarkReleasePending();
  const auto at = static_cast<ptrdiff_t>(i);
  slots.erase(slots.begin() + at);
  registrations.erase(registrations.begin() + at);
}

//----------------------------------------------------------------------------
// Emission
//----------------------------------------------------------------------------

const Engine::Object* EventManager::Registry::GateOf(const Registration& registration) noexcept {
  constexpr int32_t kPlain = static_cast<int32_t>(HandlerFlags::IsEngineObject) | static_cast<int32_t>(HandlerFlags::Persistent);
  const Statics& bus = *s_statics;
  if (!registration.listener || (static_cast<int32_t>(registration.flags) & ~kPlain) != 0) return nullptr;
  if ((registration.flags & HandlerFlags::IsEngineObject) == HandlerFlags::None) return bus.s_openGate.get();
  // A destroyed listener stays destroyed: its gate is closed for good, which
  // keeps the walk's count of destroyed objects (see Emit) true for it.
  const auto* listener = static_cast<const Engine::Object*>(registration.listener.get());
  return listener->IsDestroyed() ? nullptr : listener;
}

const void* EventManager::Registry::GetAliveTarget(const EventEntry& entry, size_t i) noexcept {
  const void* target = entry.registrations[i].listener.get();
  if (target && entry.HasFlag(i, HandlerFlags::IsEngineObject) &&
      static_cast<const Engine::Object*>(target)->IsDestroyed()) {
    return nullptr;
  }
  return target;
}

bool EventManager::Registry::IsPassedOverAsInactive(const void* listener) {
  const auto* object = static_cast<const Engine::Object*>(listener);
  if (const auto* behaviour = dynamic_cast<const Engine::Behaviour*>(object)) return !behaviour->IsActiveAndEnabled();
  if (const auto* gameObject = dynamic_cast<const Engine::GameObject*>(object)) return !gameObject->IsActiveInHierarchy();
  return false;
}

// The rest of an emission from the slot at i, in the general case. The size
// is read afresh after every step: slots added by handlers are visited, and
// the list may have moved. The first loop runs while the gates need not be
// read; once a handler has destroyed an object, the second one reads them.
// While no object has been destroyed since the entry's gates were last all
// found alive, a gate that is not null is open, and the walk does not read it.
bool EventManager::EmitFrom(EventEntry& entry, size_t i, size_t count, bool invoked, const void* message,
                            uint64_t destroyed) {
  using Slot = EventEntry::Slot;
  Registry::Walk walk{count, invoked};
  if (entry.gatesCheckedAt == destroyed && Engine::Object::DestroyedCount() == destroyed) {
    while (i < entry.slots.size()) {
      const Slot& slot = entry.slots[i];
      if (slot.gate) [[likely]] {
        slot.call(message);
        walk.invoked = true;
        ++i;
      } else {
        i = Registry::GeneralStep(entry, i, message, walk);
      }
      if (Engine::Object::DestroyedCount() != destroyed) [[unlikely]] break;
    }
  }
  while (i < entry.slots.size()) {
    const Slot& slot = entry.slots[i];
    if (slot.gate && !slot.gate->IsDestroyed()) [[likely]] {
      slot.call(message);
      walk.invoked = true;
      ++i;
    } else {
      i = Registry::GeneralStep(entry, i, message, walk);
    }
  }
  // Every gate has been read or set while the count stayed the same.
  if (entry.gatesCheckedAt != destroyed && Engine::Object::DestroyedCount() == destroyed) entry.gatesCheckedAt = destroyed;
  return walk.invoked;
}

size_t EventManager::Registry::GeneralStep(EventEntry& entry, size_t i, const void* message, Walk& walk) {
  const int outcome = EmitSlot(entry, i, i >= walk.count, message);
  walk.invoked |= (outcome & kSlotInvoked) != 0;
  if (outcome & kSlotRemoved) {
    --walk.count;  // the next slot is now at i
    return i;
  }
  return i + 1;
}

// One step of the walk for the slot at `at` in the general case: dead,
// passed over, added during this emission, or once.
int EventManager::Registry::EmitSlot(EventEntry& entry, size_t at, bool addedDuringThisEmission, const void* message) {
  const uint32_t depth = entry.invocationCount - 1;
  int outcome = 0;
  if (GetAliveTarget(entry, at)) {
    const HandlerFlags flags = entry.registrations[at].flags;
    if ((flags & HandlerFlags::OnlyIfActiveAndEnabled) != HandlerFlags::None &&
        (flags & HandlerFlags::IsEngineObject) != HandlerFlags::None &&
        IsPassedOverAsInactive(entry.registrations[at].listener.get())) {
      return outcome;
    }
    if (addedDuringThisEmission && (flags & HandlerFlags::DontInvokeIfAddedInAHandler) != HandlerFlags::None) {
      entry.SetFlag(at, HandlerFlags::DontInvokeIfAddedInAHandler, false);
      return outcome;
    }
    const bool once = (flags & HandlerFlags::Once) != HandlerFlags::None;
    const Detail::HandlerCall call = entry.slots[at].call;  // a handler may move the list
    call(message);
    outcome = kSlotInvoked;
    if (!once) return outcome;
  }
  // Take the slot out: empty it while an enclosing emission of this type
  // walks the same lists, remove it otherwise.
  if (depth != 0) {
    entry.needsCleanup = true;
    entry.NullifyAt(at);
    return outcome;
  }
  entry.RemoveAt(at);
  return outcome | kSlotRemoved;
}

// The rest of the end step, when there is something to clean or release.
void EventManager::EndEmission(EventEntry& entry, uint32_t depth) noexcept {
  if (depth == 0 && entry.needsCleanup) {
    entry.needsCleanup = false;
    Registry::RemoveUnusedHandlers(entry);
  }
  Registry::ReleasePending();
}

//----------------------------------------------------------------------------
// Taking slots out
//----------------------------------------------------------------------------

inline bool EventManager::Registry::ListenerIs(const EventEntry& entry, size_t i, const void* const& listener) {
  return entry.registrations[i].listener.get() == listener;
}

inline bool EventManager::Registry::HandlerIs(const EventEntry& entry, size_t i, const Detail::HandlerIdentity& handler) {
  return entry.registrations[i].listener && entry.registrations[i].identity == handler;
}

template <class ParamType, class Predicate>
bool EventManager::Registry::UnregisterInternal(EventEntry& entry, const ParamType& param, Predicate predicate) {
  bool taken = false;
  for (size_t i = 0; i < entry.Count(); ++i) {
    if (!entry.registrations[i].listener) continue;  // already emptied
    if constexpr (!std::is_null_pointer_v<Predicate>) {
      if (!predicate(entry, i, param)) continue;
    }
    taken = true;
    if (entry.invocationCount != 0) {
      entry.needsCleanup = true;
      entry.NullifyAt(i);
    } else {
      entry.RemoveAt(i);
      --i;
    }
  }
  return taken;
}

const void* EventManager::CheckedListener(const Engine::Object* listener) {
  Bus();
  if (!Engine::IsAlive(listener)) throw Engine::ArgumentNullError("listener");
  return static_cast<const void*>(listener);
}

bool EventManager::UnlistenOf(const TypeSlot& type, const void* listener) {
  if (!type.entry) return false;
  return Registry::FinishChange(Registry::UnregisterInternal<const void*>(
      *type.entry, listener, [](const EventEntry& e, size_t i, const void* l) { return Registry::ListenerIs(e, i, l); }));
}

bool EventManager::UnlistenAllOf(const void* listener) {
  Statics& bus = Bus();
  bool taken = false;
  // Every entry is walked, whatever the earlier ones answered.
  for (const std::shared_ptr<EventEntry>& entry : bus.s_entriesList) {
    if (Registry::UnregisterInternal<const void*>(
            *entry, listener, [](const EventEntry& e, size_t i, const void* l) { return Registry::ListenerIs(e, i, l); })) {
      taken = true;
    }
  }
  return Registry::FinishChange(taken);
}

bool EventManager::UnlistenHandler(const TypeSlot& type, const HandlerBase& handler) {
  if (!handler) return false;
  return UnlistenHandler(type, handler.m_Id);
}

bool EventManager::UnlistenHandler(const TypeSlot& type, const Detail::HandlerIdentity& handler) {
  if (!type.entry) return false;
  return Registry::FinishChange(Registry::UnregisterInternal<Detail::HandlerIdentity>(
      *type.entry, handler,
      [](const EventEntry& e, size_t i, const Detail::HandlerIdentity& h) { return Registry::HandlerIs(e, i, h); }));
}

bool EventManager::Registry::FinishChange(bool result) {
  ReleasePending();
  return result;
}

void EventManager::ManualHandlerDisposable::Dispose() {
  if (!m_Handler) return;
  TypeSlot* type = m_Type;
  HandlerBase handler = std::move(m_Handler);
  // Both go first: the handle is inert even if the call below fails.
  m_Type = nullptr;
  m_Handler = HandlerBase();
  UnlistenHandler(*type, handler);
}

void EventManager::Clear(bool clearPersistent) {
  Statics& bus = Bus();
  if (clearPersistent) {
    // Entries are detached, not changed: a running emission goes on over its
    // entry, which is freed once no emission runs.
    bus.s_released.reserve(bus.s_released.size() + bus.s_entriesList.size());
    for (std::shared_ptr<EventEntry>& entry : bus.s_entriesList) bus.s_released.push_back(std::move(entry));
    if (!bus.s_released.empty()) MarkReleasePending();
    bus.s_entriesList.clear();
    for (auto& named : bus.s_types) {
      for (const std::unique_ptr<TypeSlot>& slot : named.second) slot->entry = nullptr;
    }
  } else {
    for (const std::shared_ptr<EventEntry>& entry : bus.s_entriesList) Registry::RemoveNonPersistentHandlers(*entry);
  }
  Registry::ReleasePending();
}

void EventManager::Registry::RemoveNonPersistentHandlers(EventEntry& entry) {
  for (size_t i = 0; i < entry.Count(); ++i) {
    if (entry.HasFlag(i, HandlerFlags::Persistent)) continue;
    if (entry.invocationCount != 0) {
      if (!entry.registrations[i].listener) continue;  // already emptied
      entry.needsCleanup = true;
      entry.NullifyAt(i);
    } else {
      entry.RemoveAt(i);
      --i;
    }
  }
}

void EventManager::RemoveUnusedHandlers() {
  Statics& bus = Bus();
  for (const std::shared_ptr<EventEntry>& entry : bus.s_entriesList) Registry::RemoveUnusedHandlers(*entry);
  Registry::ReleasePending();
}

void EventManager::Registry::RemoveUnusedHandlers(EventEntry& entry) {
  for (size_t i = 0; i < entry.Count(); ++i) {
    if (GetAliveTarget(entry, i)) continue;
    if (entry.invocationCount != 0) {
      entry.NullifyAt(i);
    } else {
      entry.RemoveAt(i);
      --i;
    }
  }
}

bool EventManager::Test_IsLeaking() {
  Statics& bus = Bus();
  for (const std::shared_ptr<EventEntry>& entry : bus.s_entriesList) {
    for (const EventEntry::Registration& registration : entry->registrations) {
      if (registration.listener) return true;
    }
  }
  return false;
}

//----------------------------------------------------------------------------
// Releasing
//----------------------------------------------------------------------------

void EventManager::Registry::ReleasePending() noexcept {
  Statics& bus = *s_statics;
  if (Emitting() || bus.s_releasing) return;
  if (bus.s_released.empty()) {
    s_emitting &= ~kReleasePending;
    return;
  }
  bus.s_releasing = true;
  // Destructors may use the bus again and add to s_released meanwhile.
  while (!bus.s_released.empty()) {
    bus.s_released.swap(bus.s_releaseBuffer);
    bus.s_releaseBuffer.clear();
  }
  bus.s_releasing = false;
  s_emitting &= ~kReleasePending;
}

}  // namespace Game::Core::Events
