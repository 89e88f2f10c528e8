// Engine::Component: the base of everything attached to a scene object.
//
// A component belongs to exactly one scene object for its whole life; it is
// created by GameObject::AddComponent and ends with Destroy (alone, or with
// its scene object). Its name is its scene object's name.
//
// Lifecycle hooks of every component: OnCreate (the creation step),
// OnDestroy (the destroy step, only for a component whose creation step ran)
// and OnTeardown (the destroy notification: once for every destroyed
// component, created or not, after OnDestroy). Behaviour adds the per-frame
// hooks; the order of all hooks is written down in Engine/Scene/Behaviour.h.
// Bookkeeping that must not depend on activation (a table of instances, a
// flag that says a manager is gone) belongs in OnTeardown: a component added
// to an object that never became active gets neither OnCreate nor OnDestroy.
//
// A destroyed component keeps a reference to its scene object, so
// GetGameObject() still answers (with a destroyed object) after destruction.
#pragma once

#include <string>
#include <vector>

#include "Engine/Core/Object.h"

namespace Engine {

class Behaviour;
class GameObject;
class Transform;

class Component : public Object {
 public:
  ~Component() override;

  // The scene object this component is attached to.
  Ref<GameObject> GetGameObject() const;
  // Its transform. Throws MissingObjectError when the component is destroyed.
  Ref<Transform> GetTransform() const;

  std::string GetName() const override;
  void SetName(std::string name) override;

  // Shortcuts to the scene object's component queries.
  template <class T>
  Ref<T> GetComponent() const;
  template <class T>
  std::vector<Ref<T>> GetComponents() const;
  template <class T>
  Ref<T> GetComponentInChildren(bool includeInactive = false) const;
  template <class T>
  Ref<T> GetComponentInParent(bool includeInactive = false) const;

  // True once OnCreate has run.
  bool IsCreated() const noexcept { return m_Created; }

  // This component as a behaviour, or nullptr: cheaper than a dynamic_cast,
  // which compares type names across libraries on every miss.
  virtual Behaviour* AsBehaviour() noexcept { return nullptr; }

 protected:
  Component() { LetMemoryGoWhenDestroyed(); }

  virtual void OnCreate() {}
  virtual void OnDestroy() {}
  // Runs once when the component is destroyed, whether or not OnCreate ran.
  virtual void OnTeardown() {}

  void DestroyNow() override;

 protected:
  // The owner. Strong on purpose: a destroyed component still answers
  // GetGameObject(); the owner drops its components when it is destroyed,
  // which breaks the cycle.
  Ref<GameObject> m_Owner;

 private:
  friend class GameObject;
  friend struct Lifecycle;

  bool m_Created = false;
};

}  // namespace Engine
