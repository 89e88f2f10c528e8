// Engine::Object is the base of every engine object: scene objects,
// components and assets. Engine::Ref<T> is the shared handle through which
// they are held.
//
// Lifetime: every Ref to one object shares a small link block, and the link
// owns the object. While the object is not destroyed, Refs keep it alive as
// shared handles do (assets, templates and scene objects are owned by the
// Refs that hold them: the scene's own, the caller's). Destroying an object
// (Engine::Destroy, Engine::DestroyImmediate) marks it destroyed and makes
// the engine drop its own references. For scene objects and components, once
// the destroy pass that follows has run, the link lets go of the object's
// memory, so Refs that other objects still hold (two components referring to
// each other, say) keep only the link: cycles of Refs never keep dead memory.
// Such a Ref stays present and reads as destroyed. A destroyed asset or scene
// stays in memory while Refs hold it. That yields two different tests:
//   - `if (ref)` / IsAlive(ref): present and not destroyed (destroyed-object test);
//   - `ref.IsPresent()` / `ref != nullptr`: the plain presence test.
// Dereferencing a null Ref, or a Ref whose destroyed object's memory has been
// let go (Get() answers nullptr for it), throws MissingObjectError; engine
// operations that need a live object throw MissingObjectError for a destroyed
// one. Nothing crashes on a missing object.
//
// Instance ids are positive, only grow, and are never handed out again.
// Objects are created only through the engine (GameObject::Create,
// GameObject::AddComponent, Instantiate, asset loaders, MakeObject): copy and
// move are deleted on purpose.
//
// Destroyed during a frame: an object destroyed while a frame runs (also by
// DestroyImmediate of its own scene object from inside one of its hooks or
// routines) reads as destroyed at once, but its memory stays valid until the
// frame's destroy pass has run, so the code still running inside it may
// finish. Outside a frame the same holds until the outermost hook, routine
// step or event raise returns.
//
// Threads: objects belong to the main thread; Destroy and DestroyImmediate
// check it (see Engine/Core/MainThread.h). Instance ids are drawn from an
// atomic counter, so creating an asset on another thread is safe.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "Engine/Core/Errors.h"

namespace Engine {

class Object;

namespace Detail {
// The block every Ref to one object shares (see the header comment). `owner`
// keeps the object's memory; the engine empties it and sets `released` after
// the destroy pass that follows the object's destruction.
struct ObjectLink {
  std::shared_ptr<void> owner;
  Object* object = nullptr;  // the Object part; nullptr once released
  bool released = false;
};
// The object's link, made when it has none. `object` may be nullptr for a
// handle to something that is not an engine object.
std::shared_ptr<ObjectLink> LinkOf(std::shared_ptr<void> owner, Object* object);
void HoldDestroyed(Object& obj) noexcept;
// The state of the DestroyHolds, one for the whole process, defined in
// Object.cpp and exported from the engine library: the number open now, plus
// kDestroyHeldFlag while destroyed objects wait for the last one to end. So
// the last hold reads exactly kDestroyHeldFlag when it has memory to let go.
inline constexpr int kDestroyHeldFlag = 1 << 30;
extern int s_DestroyHold;
// Lets go of the memory held for destroyed objects (the last hold ended).
void ReleaseHeldDestroyed();
// One destroyed object that stands for any whose memory has been let go,
// where a holder needs an object to keep (an event listener, say).
std::shared_ptr<Object> ReleasedStandIn();
}  // namespace Detail

class Object : public std::enable_shared_from_this<Object> {
 public:
  virtual ~Object();

  Object(const Object&) = delete;             // deleted on purpose
  Object& operator=(const Object&) = delete;  // deleted on purpose
  Object(Object&&) = delete;                  // deleted on purpose
  Object& operator=(Object&&) = delete;       // deleted on purpose

  // Unique, positive, never reused.
  int64_t GetInstanceID() const noexcept { return m_InstanceId; }

  // A component's name is the name of its scene object.
  virtual std::string GetName() const { return m_Name; }
  virtual void SetName(std::string name) { m_Name = std::move(name); }

  // True once the object's destroy step has run. A destroyed object is still
  // present to every Ref that holds it.
  bool IsDestroyed() const noexcept { return m_Destroyed; }

  // How many objects have been destroyed in the process so far. A holder of
  // many objects that reads the same count as when it last found them all
  // alive knows that they still are, without reading each of them.
  static uint64_t DestroyedCount() noexcept { return s_DestroyedCount.load(std::memory_order_relaxed); }

  // True between Destroy(obj) and the end of the frame (or the delay): the
  // object is still alive and usable in that window.
  bool IsQueuedForDestroy() const noexcept { return m_QueuedForDestroy; }

  // Throws MissingObjectError naming the object's type when destroyed.
  void ThrowIfDestroyed() const;

  // The dynamic type's readable name, for messages.
  std::string TypeDisplayName() const;

 protected:
  Object();
  explicit Object(std::string name);

  // The object's destroy step. The base marks the object destroyed; scene
  // objects and components override it to run their lifecycle hooks and
  // unlink themselves, then call the base. The engine runs it at most once.
  virtual void DestroyNow();

  // Marks the object destroyed. While a frame, a hook or an event raise runs,
  // the engine keeps the object's memory until it ends, so code still running
  // inside the object may finish.
  void MarkDestroyed() noexcept;

  // Scene objects and components call it: once destroyed and past the destroy
  // pass, their memory goes even while Refs still hold them. Assets and scenes
  // stay owned by their Refs, destroyed or not.
  void LetMemoryGoWhenDestroyed() noexcept { m_LetGoWhenDestroyed = true; }

 private:
  friend void Destroy(Object* obj, float seconds);
  friend void DestroyImmediate(Object* obj);
  friend struct ObjectAccess;
  friend std::shared_ptr<Detail::ObjectLink> Detail::LinkOf(std::shared_ptr<void> owner, Object* object);
  friend void Detail::HoldDestroyed(Object& obj) noexcept;

  static std::atomic<uint64_t> s_DestroyedCount;  // defined in Object.cpp

  std::weak_ptr<Detail::ObjectLink> m_Link;  // guarded by the link mutex in Object.cpp
  int64_t m_InstanceId;
  std::string m_Name;
  bool m_Destroyed = false;
  bool m_QueuedForDestroy = false;
  bool m_LetGoWhenDestroyed = false;
};

// While at least one DestroyHold exists, an object that is destroyed keeps
// its memory: the engine holds it until the last hold ends. A frame holds
// for its whole walk (so the frame's destroy pass is the last step before the
// memory goes), and so do every lifecycle hook, routine step and event raise
// made outside a frame, and every raise of the message bus. The object reads
// as destroyed at once all the same. Opening and closing a hold is one
// counter step each, and a call only when the last hold ends with something
// waiting.
// Main thread only.
class DestroyHold {
 public:
  DestroyHold() noexcept { ++Detail::s_DestroyHold; }
  ~DestroyHold() {
    if (--Detail::s_DestroyHold == Detail::kDestroyHeldFlag) [[unlikely]] Detail::ReleaseHeldDestroyed();
  }
  DestroyHold(const DestroyHold&) = delete;             // deleted on purpose
  DestroyHold& operator=(const DestroyHold&) = delete;  // deleted on purpose
};

// Shared handle to an engine object (see the header comment).
template <class T>
class Ref {
 public:
  using element_type = T;

  Ref() noexcept = default;
  Ref(std::nullptr_t) noexcept {}  // NOLINT: implicit on purpose
  explicit Ref(std::shared_ptr<T> ptr) : m_Ptr(ptr.get()) {
    if (m_Ptr) {
      Object* object = const_cast<Object*>(AsObject(m_Ptr));
      m_Link = Detail::LinkOf(std::shared_ptr<void>(std::move(ptr), const_cast<void*>(static_cast<const void*>(m_Ptr))), object);
    }
  }
  // The same object seen as `p` (a cast of other's pointer); null when p is.
  template <class U>
  Ref(const Ref<U>& other, T* p) noexcept : m_Ptr(p && other.IsPresent() ? p : nullptr) {
    if (m_Ptr) m_Link = other.Link();
  }
  Ref(const Ref& other) noexcept = default;
  Ref(Ref&& other) noexcept : m_Ptr(std::exchange(other.m_Ptr, nullptr)), m_Link(std::move(other.m_Link)) {}
  Ref& operator=(const Ref& other) noexcept = default;
  Ref& operator=(Ref&& other) noexcept {
    m_Ptr = std::exchange(other.m_Ptr, nullptr);
    m_Link = std::move(other.m_Link);
    return *this;
  }
  ~Ref() = default;
  template <class U>
    requires std::is_convertible_v<U*, T*>
  Ref(const Ref<U>& other) noexcept : m_Ptr(other.Pointer()), m_Link(other.Link()) {}  // NOLINT: upcast
  template <class U>
    requires std::is_convertible_v<U*, T*>
  Ref(Ref<U>&& other) noexcept : m_Ptr(other.Pointer()), m_Link(std::move(other).TakeLink()) {}  // NOLINT: upcast

  // The destroyed-object test: present and not destroyed.
  explicit operator bool() const noexcept {
    const Object* o = m_Link ? m_Link->object : nullptr;
    return o && !o->IsDestroyed();
  }
  // The plain presence test: a destroyed object still referenced is present.
  bool IsPresent() const noexcept { return m_Ptr != nullptr; }

  // Throws MissingObjectError when null, or when the object was destroyed and
  // its memory let go. A destroyed object is reachable until then, so its name
  // and id can still be read; live-only operations check themselves.
  T* operator->() const {
    if (!m_Ptr) ThrowNull();
    if (m_Link->released) ThrowReleased();
    return m_Ptr;
  }
  T& operator*() const { return *operator->(); }

  // The raw pointer, or nullptr (also once the memory is let go). Never throws.
  T* Get() const noexcept { return m_Ptr && !m_Link->released ? m_Ptr : nullptr; }
  // Shared ownership of the object's memory, empty once it is let go.
  std::shared_ptr<T> Shared() const noexcept {
    if (!m_Ptr || m_Link->released) return nullptr;
    return std::shared_ptr<T>(m_Link->owner, m_Ptr);
  }

  // Checked downcast (or cross-cast): a null Ref when the object is not a U.
  template <class U>
  Ref<U> As() const noexcept {
    return Ref<U>(*this, dynamic_cast<U*>(Get()));
  }

  void Reset() noexcept {
    m_Ptr = nullptr;
    m_Link.reset();
  }

  friend bool operator==(const Ref& a, std::nullptr_t) noexcept { return a.m_Ptr == nullptr; }
  // Identity: two Refs are equal when they hold the same object (one link).
  template <class U>
  friend bool operator==(const Ref& a, const Ref<U>& b) noexcept {
    return a.m_Link == b.Link();
  }

  // The Object part of the held pointer (T may be an interface that an
  // engine object implements).
  static const Object* AsObject(const T* p) noexcept {
    if constexpr (std::is_base_of_v<Object, T>) {
      return p;
    } else {
      return dynamic_cast<const Object*>(p);
    }
  }

  // For conversions between Ref types.
  T* Pointer() const noexcept { return m_Ptr; }
  const std::shared_ptr<Detail::ObjectLink>& Link() const noexcept { return m_Link; }
  std::shared_ptr<Detail::ObjectLink> TakeLink() && noexcept {
    m_Ptr = nullptr;
    return std::move(m_Link);
  }

 private:
  [[noreturn]] static void ThrowNull() { throw MissingObjectError("The object reference is null: no object is present."); }
  [[noreturn]] static void ThrowReleased() {
    throw MissingObjectError("The object has been destroyed but is still being used.");
  }

  T* m_Ptr = nullptr;
  std::shared_ptr<Detail::ObjectLink> m_Link;
};

template <class T>
bool IsAlive(const Ref<T>& ref) noexcept {
  return static_cast<bool>(ref);
}
inline bool IsAlive(const Object* obj) noexcept { return obj && !obj->IsDestroyed(); }

// A Ref to an object the engine already owns (for example `this` inside a
// component). Throws MissingObjectError for nullptr.
template <class T>
Ref<T> RefOf(T* obj) {
  if (!obj) throw MissingObjectError("The object reference is null: no object is present.");
  return Ref<T>(std::static_pointer_cast<T>(static_cast<Object*>(obj)->shared_from_this()));
}

// Creates a free-standing engine object such as an asset. Scene objects and
// components come from GameObject::Create and AddComponent instead.
template <class T, class... Args>
Ref<T> MakeObject(Args&&... args) {
  static_assert(std::is_base_of_v<Object, T>, "MakeObject creates engine objects only");
  return Ref<T>(std::make_shared<T>(std::forward<Args>(args)...));
}

// Destroys obj at the end of the current frame, or once `seconds` of game
// time have passed. A null or already destroyed object is ignored. A scene
// object takes its children and components with it; a component leaves its
// scene object. Calling it again with a shorter delay brings the time forward.
void Destroy(Object* obj, float seconds = 0.0f);
template <class T>
void Destroy(const Ref<T>& ref, float seconds = 0.0f) {
  Destroy(static_cast<Object*>(ref.Get()), seconds);
}

// Destroys obj now: its destroy steps run before this returns. Its memory
// lasts until the running frame's destroy pass (see the header comment).
void DestroyImmediate(Object* obj);
template <class T>
void DestroyImmediate(const Ref<T>& ref) {
  DestroyImmediate(static_cast<Object*>(ref.Get()));
}

}  // namespace Engine

template <class T>
struct std::hash<Engine::Ref<T>> {
  size_t operator()(const Engine::Ref<T>& r) const noexcept { return std::hash<const void*>{}(r.Link().get()); }
};
