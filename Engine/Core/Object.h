// Engine::Object is the base of every engine object: scene objects,
// components and assets. Engine::Ref<T> is the shared handle through which
// they are held.
//
// Lifetime: a Ref keeps the C++ object's memory alive. Destroying an object
// (Engine::Destroy, Engine::DestroyImmediate) marks it destroyed and makes the
// engine drop its own references, but every Ref that still points at it stays
// valid. That yields two different tests:
//   - `if (ref)` / IsAlive(ref): present and not destroyed (destroyed-object test);
//   - `ref.IsPresent()` / `ref != nullptr`: the plain presence test.
// Dereferencing a null Ref throws MissingObjectError; engine operations that
// need a live object throw MissingObjectError for a destroyed one. Nothing
// crashes on a missing object.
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

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include "Engine/Core/Errors.h"

namespace Engine {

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

 private:
  friend void Destroy(Object* obj, float seconds);
  friend void DestroyImmediate(Object* obj);
  friend struct ObjectAccess;

  int64_t m_InstanceId;
  std::string m_Name;
  bool m_Destroyed = false;
  bool m_QueuedForDestroy = false;
};

// Shared handle to an engine object (see the header comment).
template <class T>
class Ref {
 public:
  using element_type = T;

  Ref() noexcept = default;
  Ref(std::nullptr_t) noexcept {}  // NOLINT: implicit on purpose
  explicit Ref(std::shared_ptr<T> ptr) noexcept : m_Ptr(std::move(ptr)) {}
  template <class U>
    requires std::is_convertible_v<U*, T*>
  Ref(const Ref<U>& other) noexcept : m_Ptr(other.Shared()) {}  // NOLINT: upcast
  template <class U>
    requires std::is_convertible_v<U*, T*>
  Ref(Ref<U>&& other) noexcept : m_Ptr(std::move(other).ReleaseShared()) {}  // NOLINT: upcast

  // The destroyed-object test: present and not destroyed.
  explicit operator bool() const noexcept {
    const Object* o = AsObject(m_Ptr.get());
    return o && !o->IsDestroyed();
  }
  // The plain presence test: a destroyed object still referenced is present.
  bool IsPresent() const noexcept { return m_Ptr != nullptr; }

  // Throws MissingObjectError when null. A destroyed object is reachable, so
  // its name and id can still be read; live-only operations check themselves.
  T* operator->() const {
    if (!m_Ptr) ThrowNull();
    return m_Ptr.get();
  }
  T& operator*() const {
    if (!m_Ptr) ThrowNull();
    return *m_Ptr;
  }

  // The raw pointer, or nullptr. Never throws.
  T* Get() const noexcept { return m_Ptr.get(); }
  const std::shared_ptr<T>& Shared() const& noexcept { return m_Ptr; }
  std::shared_ptr<T> ReleaseShared() && noexcept { return std::move(m_Ptr); }

  // Checked downcast (or cross-cast): a null Ref when the object is not a U.
  template <class U>
  Ref<U> As() const noexcept {
    return Ref<U>(std::dynamic_pointer_cast<U>(m_Ptr));
  }

  void Reset() noexcept { m_Ptr.reset(); }

  friend bool operator==(const Ref& a, std::nullptr_t) noexcept { return a.m_Ptr == nullptr; }
  // Identity: two Refs are equal when they hold the same object.
  template <class U>
  friend bool operator==(const Ref& a, const Ref<U>& b) noexcept {
    return AsObject(a.Get()) == Ref<U>::AsObject(b.Get());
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

 private:
  [[noreturn]] static void ThrowNull() { throw MissingObjectError("The object reference is null: no object is present."); }

  std::shared_ptr<T> m_Ptr;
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
  size_t operator()(const Engine::Ref<T>& r) const noexcept { return std::hash<const void*>{}(r.Get()); }
};
