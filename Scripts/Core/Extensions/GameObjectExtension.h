// Game::Core::GameObjectExtension: operations that read as members of a
// scene object; each takes the scene object as its first argument.
//
// Threads: main thread only. A null Ref where a scene object is needed, or a
// destroyed scene object, raises MissingObjectError.
#pragma once

#include <functional>

#include "Engine/Scene/Component.h"
#include "Engine/Core/Errors.h"
#include "Engine/Scene/GameObject.h"
#include "Engine/Core/Object.h"
#include "Engine/Reflection/TypeInfo.h"

namespace Game::Core {

class GameObjectExtension {
 public:
  GameObjectExtension() = delete;  // a static class

  // Destroys `obj` after `t` seconds of game time; with 0 at the end of the
  // current frame. Until then `obj`, its components and its children stay
  // usable; their destroy steps run then. A destroyed `obj` is ignored.
  static void Destroy(const Engine::Ref<Engine::GameObject>& obj, float t = 0.0f);

  // Adds a T whose set-up step `onInit` runs before the component's own
  // creation step: `obj` is deactivated while the T is added, `onInit` runs,
  // `obj` gets its own active flag back (creation and enable steps run now if
  // it is active), then `onCompleted` runs. An exception from a callback
  // reaches the caller and the later steps do not run (the object then stays
  // inactive when `onInit` threw).
  template <class T>
  static Engine::Ref<T> AddComponentWithInit(const Engine::Ref<Engine::GameObject>& obj,
                                             const std::function<void(const Engine::Ref<T>&)>& onInit,
                                             const std::function<void(const Engine::Ref<T>&)>& onCompleted = {}) {
    const bool wasActive = obj->IsActiveSelf();
    obj->SetActive(false);
    Engine::Ref<T> component = obj->template AddComponent<T>();
    if (onInit) onInit(component);
    obj->SetActive(wasActive);
    if (onCompleted) onCompleted(component);
    return component;
  }

  // The first component that is a T (or derives from T), tested for presence
  // only; a new T added to `gameObject` when there is none.
  template <class T>
  static Engine::Ref<T> GetOrAddComponent(const Engine::Ref<Engine::GameObject>& gameObject) {
    Engine::Ref<T> found = gameObject->template GetComponent<T>();
    if (found.IsPresent()) return found;
    return gameObject->template AddComponent<T>();
  }
  // The same by registered run-time type (InvalidOperationError when `type`
  // is not a concrete component type and none is found).
  static Engine::Ref<Engine::Component> GetOrAddComponent(const Engine::Ref<Engine::GameObject>& gameObject,
                                                          const Engine::TypeInfo& type);

  // True when the first component that is a T is alive.
  template <class T>
  static bool HasComponent(const Engine::Ref<Engine::GameObject>& gameObject) {
    return static_cast<bool>(gameObject->template GetComponent<T>());
  }
};

}  // namespace Game::Core
