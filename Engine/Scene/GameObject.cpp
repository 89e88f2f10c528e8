#include "Engine/Scene/GameObject.h"

#include <algorithm>

#include "Engine/Core/Detail/Lifetime.h"
#include "Engine/Core/Detail/SizePool.h"
#include "Engine/Core/MainThread.h"
#include "Engine/Reflection/TypeBuilder.h"
#include "Engine/Scene/Detail/World.h"
#include "Engine/Scene/LifecycleBatch.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Scene/SceneManager.h"

namespace Engine {

GameObject::~GameObject() = default;

namespace {

// Scene objects and transforms come from the components' memory (see
// Engine/Core/Detail/SizePool.h), and so do their shared counts: made
// together, they lie together, and making one takes no call of the global
// allocator. The deleter destroys the object as the type it was made as.
template <class T>
struct PooledDelete {
  void operator()(T* p) const noexcept {
    p->~T();
    Detail::GiveComponentMemory(p, sizeof(T), alignof(T));
  }
};

// `make` constructs a T in the memory it is given (the constructors are
// private to the scene model) and returns it.
template <class T, class Make>
std::shared_ptr<T> MakePooled(Make make) {
  void* memory = Detail::TakeComponentMemory(sizeof(T), alignof(T));
  T* made;
  try {
    made = make(memory);
  } catch (...) {
    Detail::GiveComponentMemory(memory, sizeof(T), alignof(T));
    throw;
  }
  return std::shared_ptr<T>(made, PooledDelete<T>{}, Detail::ComponentAllocator<T>{});
}

}  // namespace

Ref<GameObject> GameObject::CreateWith(std::string name, Scene* scene, std::shared_ptr<Transform> transform) {
  MainThread::Check("GameObject::Create");
  Ref<GameObject> go(MakePooled<GameObject>([](void* memory) { return new (memory) GameObject(); }));
  go->Object::SetName(std::move(name));
  transform->m_Owner = go;
  transform->m_Created = true;  // the transform has no hooks of its own to defer
  go->m_Transform = transform.get();
  go->m_Components.reserve(4);  // the transform and a few components without growing
  go->m_Components.emplace_back(std::move(transform));
  if (!scene) scene = SceneManager::TargetScene();
  go->m_Scene = scene;
  scene->AddRoot(go.Get());
  auto& w = Detail::GetWorld();
  w.objects.emplace(go->GetInstanceID(), go);
  if (LifecycleBatch::IsActive()) {
    go->m_Batched = true;
    w.batched.push_back(go);
  }
  return go;
}

Ref<GameObject> GameObject::Create(std::string name, Scene* scene) {
  return CreateWith(std::move(name), scene, MakePooled<Transform>([](void* memory) { return new (memory) Transform(); }));
}

Ref<GameObject> GameObject::CreateUI(std::string name, Scene* scene) {
  return CreateWith(std::move(name), scene,
                    MakePooled<RectTransform>([](void* memory) { return new (memory) RectTransform(); }));
}

Ref<Transform> GameObject::GetTransform() const {
  ThrowIfDestroyed();
  // The first component is the transform: its Ref shares the link.
  if (!m_Components.empty() && m_Components.front().Get() == m_Transform && m_Transform) {
    return Ref<Transform>(m_Components.front(), m_Transform);
  }
  return RefOf(m_Transform);
}

Ref<RectTransform> GameObject::GetRectTransform() const {
  ThrowIfDestroyed();
  auto* rect = dynamic_cast<RectTransform*>(m_Transform);
  return rect ? RefOf(rect) : Ref<RectTransform>{};
}

Ref<Scene> GameObject::GetSceneRef() const { return m_Scene ? RefOf(m_Scene) : Ref<Scene>{}; }

// Null for a root and for a destroyed object, whose transform pointer is null.
GameObject* GameObject::ParentObject() const noexcept {
  return m_Transform && m_Transform->m_Parent ? m_Transform->m_Parent->m_Owner.Get() : nullptr;
}

void GameObject::SetActive(bool active) {
  ThrowIfDestroyed();
  if (m_ActiveSelf == active) return;
  m_ActiveSelf = active;
  // Refresh recomputes the effective flag over the subtree and runs the hooks; under an inactive
  // parent only the object's own flag changes.
  Lifecycle::Refresh(this);
}

void GameObject::SetLayer(int layer) {
  ThrowIfDestroyed();
  m_Layer = layer;
}

Ref<Component> GameObject::AttachComponent(const std::shared_ptr<Component>& component) {
  MainThread::Check("AddComponent");
  if (m_Destroying)
    throw InvalidOperationError("A component cannot be added to the scene object '" + GetName() +
                                "' while it is being destroyed.");
  // The transform holds a Ref to this object already: a copy of it is
  // cheaper than a new one.
  component->m_Owner = m_Transform && m_Transform->m_Owner.Get() == this ? m_Transform->m_Owner : RefOf(this);
  Ref<Component> kept = m_Components.emplace_back(component);
  if (LifecycleBatch::IsActive()) {
    if (!m_Batched) {
      m_Batched = true;
      Detail::GetWorld().batched.push_back(component->m_Owner);
    }
    return kept;
  }
  if (!IsActiveInHierarchy()) return kept;
  // A hook may destroy this object: its memory stays until the step ends.
  Detail::DestroyHold hold;
  Lifecycle::Create(component.get());
  if (auto* b = component->AsBehaviour(); b && IsActiveInHierarchy()) Lifecycle::Enable(b);
  return kept;
}

Ref<Component> GameObject::AddComponentInstance(std::shared_ptr<Component> component) {
  ThrowIfDestroyed();
  if (!component) throw ArgumentNullError("component");
  if (component->m_Owner.IsPresent() || component->IsDestroyed())
    throw ArgumentError("The component is already attached to a scene object.");
  if (dynamic_cast<Transform*>(component.get()))
    throw ArgumentError("A scene object has exactly one transform.");
  return AttachComponent(component);
}

Ref<Component> Detail::AttachNewComponent(GameObject& go, std::shared_ptr<Component> component) {
  // Made just now, of a type that is no transform (the type builder checks
  // that at compile time): AddComponentInstance's checks of the component
  // hold already.
  go.ThrowIfDestroyed();
  return go.AttachComponent(component);
}

void GameObject::RemoveComponent(Component* component) {
  std::erase_if(m_Components, [component](const Ref<Component>& c) { return c.Get() == component; });
}

void GameObject::DestroyNow() {
  // A destroy hook that destroys this object again ends here instead of restarting the teardown.
  if (m_Destroying || IsDestroyed()) return;
  m_Destroying = true;
  // Keeps this object's memory valid while the table entry and the components' owner links go
  // away.
  Ref<GameObject> self = RefOf(this);

  // Children first.
  for (Transform* child : std::vector<Transform*>(m_Transform->m_Children)) DestroyImmediate(child->m_Owner.Get());

  // Then the components in order, the transform last.
  std::vector<Ref<Component>> components(m_Components);
  // Moves the transform from front to back: [T, A, B] becomes [A, B, T]. The list holds at least
  // the transform, so begin() + 1 is valid.
  std::rotate(components.begin(), components.begin() + 1, components.end());
  for (auto& c : components)
    if (!c->IsDestroyed()) c->DestroyNow();

  // Leave the hierarchy and the scene.
  if (Transform* parent = m_Transform->m_Parent) {
    // Only a root is in the scene's root list, so a child is unlinked from its parent instead.
    std::erase(parent->m_Children, m_Transform);
    m_Transform->m_Parent = nullptr;
  } else if (m_Scene) {
    m_Scene->RemoveRoot(this);
  }
  m_Transform->m_Children.clear();
  m_Scene = nullptr;
  m_ActiveInHierarchy = false;
  m_Components.clear();  // breaks the owner/component cycle
  m_Transform = nullptr;
  Detail::GetWorld().objects.erase(GetInstanceID());
  m_Destroying = false;
  Object::DestroyNow();
}

}  // namespace Engine
