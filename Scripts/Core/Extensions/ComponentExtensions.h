// Game::Core::ComponentExtensions: operations that read as members of a
// component and work on that component's scene object.
//
// Threads: main thread only. A null component raises MissingObjectError;
// adding to the scene object of a destroyed component does too.
#pragma once

#include "Engine/Scene/Component.h"
#include "Engine/Scene/GameObject.h"
#include "Engine/Core/Object.h"

namespace Game::Core {

class ComponentExtensions {
 public:
  ComponentExtensions() = delete;  // a static class

  // A new T on the component's scene object.
  template <class T, class C>
  static Engine::Ref<T> AddComponent(const Engine::Ref<C>& component) {
    return component->GetGameObject()->template AddComponent<T>();
  }
  // The first T on the same scene object, tested for presence only; a new T
  // when there is none.
  template <class T, class C>
  static Engine::Ref<T> GetOrAddComponent(const Engine::Ref<C>& component) {
    Engine::Ref<T> found = component->template GetComponent<T>();
    if (found.IsPresent()) return found;
    return AddComponent<T>(component);
  }
  // True when the first T on the same scene object is alive.
  template <class T, class C>
  static bool HasComponent(const Engine::Ref<C>& component) {
    return static_cast<bool>(component->template GetComponent<T>());
  }
};

}  // namespace Game::Core
