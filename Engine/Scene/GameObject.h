// Engine::GameObject: a scene object. It has a name, a layer, its own active
// flag, one transform (a RectTransform for UI objects), an ordered list of
// components and a scene.
//
// Ownership: the engine's object table owns every live scene object; Refs
// held elsewhere only keep the memory of a destroyed one. A scene object owns
// its components.
//
// Component queries match derived types (GetComponent<Behaviour>() finds any
// behaviour). A component queued for destruction is still found until it is
// destroyed at the end of the frame.
//
// Changes during a destroy: adding a component to a scene object while it is
// being destroyed (from one of its destroy hooks or a child's) throws
// InvalidOperationError; the destroy has already taken its component list.
//
// Threads: main thread only; Create and AddComponent check it (see
// Engine/Core/MainThread.h). Operations on a destroyed scene object throw
// MissingObjectError, except the name, the id and the presence tests.
#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "Engine/Scene/Behaviour.h"
#include "Engine/Scene/Component.h"
#include "Engine/Core/Detail/SizePool.h"
#include "Engine/Core/Object.h"
#include "Engine/Scene/RectTransform.h"
#include "Engine/Scene/Transform.h"

namespace Engine {

class Scene;
class GameObject;

namespace Detail {
Ref<Component> AttachNewComponent(GameObject& go, std::shared_ptr<Component> component);
}  // namespace Detail

class GameObject final : public Object {
 public:
  ~GameObject() override;

  // A new, active scene object in `scene` (the active scene when null, or
  // the scene being built while a scene loads).
  static Ref<GameObject> Create(std::string name = "GameObject", Scene* scene = nullptr);
  // The same with a RectTransform in place of the plain transform.
  static Ref<GameObject> CreateUI(std::string name = "GameObject", Scene* scene = nullptr);

  Ref<Transform> GetTransform() const;
  // The RectTransform of a UI object, or a null Ref.
  Ref<RectTransform> GetRectTransform() const;

  bool IsActiveSelf() const noexcept { return m_ActiveSelf; }
  bool IsActiveInHierarchy() const noexcept { return m_ActiveInHierarchy && !IsDestroyed(); }
  void SetActive(bool active);

  int Layer() const noexcept { return m_Layer; }
  void SetLayer(int layer);

  // The scene holding this object (null once destroyed).
  Scene* GetScene() const noexcept { return m_Scene; }
  Ref<Scene> GetSceneRef() const;

  // Throws InvalidOperationError while this object is being destroyed.
  template <class T>
  Ref<T> AddComponent() {
    static_assert(std::is_base_of_v<Component, T>, "AddComponent takes component types");
    static_assert(!std::is_base_of_v<Transform, T>, "a scene object has exactly one transform");
    ThrowIfDestroyed();
    // From the components' pool (Engine/Core/Detail/SizePool.h): components
    // of one type lie together, so the frame's walks read memory in order.
    auto component = std::allocate_shared<T>(Detail::ComponentAllocator<T>{});
    T* made = component.get();
    return Ref<T>(AttachComponent(component), made);
  }
  // Attaches a component made elsewhere (by a type registry's factory). The
  // component must be new: never attached before.
  Ref<Component> AddComponentInstance(std::shared_ptr<Component> component);

  template <class T>
  Ref<T> GetComponent() const {
    for (const auto& c : m_Components)
      if (auto* t = dynamic_cast<T*>(c.Get())) return Ref<T>(c, t);
    return {};
  }
  template <class T>
  std::vector<Ref<T>> GetComponents() const {
    std::vector<Ref<T>> out;
    for (const auto& c : m_Components)
      if (auto* t = dynamic_cast<T*>(c.Get())) out.emplace_back(c, t);
    return out;
  }
  // This object first, then its descendants depth first. Inactive objects
  // are skipped unless `includeInactive`.
  template <class T>
  Ref<T> GetComponentInChildren(bool includeInactive = false) const {
    Ref<T> found;
    VisitHierarchy(includeInactive, [&](const GameObject& go) {
      found = go.GetComponent<T>();
      return !found.IsPresent();
    });
    return found;
  }
  template <class T>
  std::vector<Ref<T>> GetComponentsInChildren(bool includeInactive = false) const {
    std::vector<Ref<T>> out;
    VisitHierarchy(includeInactive, [&](const GameObject& go) {
      for (auto& c : go.GetComponents<T>()) out.push_back(std::move(c));
      return true;
    });
    return out;
  }
  // This object first, then its ancestors.
  template <class T>
  Ref<T> GetComponentInParent(bool includeInactive = false) const {
    for (const GameObject* go = this; go; go = go->ParentObject()) {
      if (!includeInactive && !go->IsActiveInHierarchy()) continue;
      if (auto c = go->GetComponent<T>(); c.IsPresent()) return c;
    }
    return {};
  }

  // Every component in order, the transform first.
  const std::vector<Ref<Component>>& Components() const noexcept { return m_Components; }

  // Inside the engine.
  GameObject* ParentObject() const noexcept;
  // Visits this object and its descendants depth first, parent first, until
  // `visit` answers false. Inactive subtrees are skipped unless asked for.
  template <class F>
  bool VisitHierarchy(bool includeInactive, F&& visit) const {
    if (IsDestroyed() || (!includeInactive && !IsActiveInHierarchy())) return true;
    if (!visit(*this)) return false;
    for (Transform* child : m_Transform->ChildPtrs())
      if (!child->m_Owner->VisitHierarchy(includeInactive, visit)) return false;
    return true;
  }

 protected:
  void DestroyNow() override;

 private:
  friend class Transform;
  friend class Component;
  friend class Behaviour;
  friend class Scene;
  friend class SceneManager;
  friend struct Lifecycle;
  friend class LifecycleBatch;
  friend Ref<Component> Detail::AttachNewComponent(GameObject& go, std::shared_ptr<Component> component);

  GameObject() { LetMemoryGoWhenDestroyed(); }
  static Ref<GameObject> CreateWith(std::string name, Scene* scene, std::shared_ptr<Transform> transform);
  // Attaches `component` and answers the Ref it is kept by.
  Ref<Component> AttachComponent(const std::shared_ptr<Component>& component);
  void RemoveComponent(Component* component);

  std::vector<Ref<Component>> m_Components;
  Transform* m_Transform = nullptr;  // == m_Components[0]; null once destroyed
  Scene* m_Scene = nullptr;
  int m_Layer = 0;
  bool m_ActiveSelf = true;
  bool m_ActiveInHierarchy = true;
  bool m_Destroying = false;  // inside its destroy step
  // Listed among the objects of the open lifecycle batch and not run yet:
  // its entry runs every component it has by then, so one entry is enough.
  bool m_Batched = false;
};

// --- Component shortcuts ---------------------------------------------------

template <class T>
Ref<T> Component::GetComponent() const {
  return m_Owner.IsPresent() ? m_Owner->GetComponent<T>() : Ref<T>{};
}
template <class T>
std::vector<Ref<T>> Component::GetComponents() const {
  return m_Owner.IsPresent() ? m_Owner->GetComponents<T>() : std::vector<Ref<T>>{};
}
template <class T>
Ref<T> Component::GetComponentInChildren(bool includeInactive) const {
  return m_Owner.IsPresent() ? m_Owner->GetComponentInChildren<T>(includeInactive) : Ref<T>{};
}
template <class T>
Ref<T> Component::GetComponentInParent(bool includeInactive) const {
  return m_Owner.IsPresent() ? m_Owner->GetComponentInParent<T>(includeInactive) : Ref<T>{};
}

}  // namespace Engine
