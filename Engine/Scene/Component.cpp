/*
 * Forwards a component's name and transform to its owning scene object, and carries out its
 * destroy step.
 */
#include "Engine/Scene/Component.h"

#include <algorithm>

#include "Engine/Scene/Detail/World.h"
#include "Engine/Scene/GameObject.h"
#include "Engine/Core/Log.h"

namespace Engine {

Component::~Component() = default;

Ref<GameObject> Component::GetGameObject() const { return m_Owner; }

Ref<Transform> Component::GetTransform() const {
  // m_Owner outlives destruction, so the owner check below would not catch a destroyed component.
  ThrowIfDestroyed();
  if (!m_Owner.IsPresent()) throw MissingObjectError("The component is not attached to a scene object.");
  return RefOf(m_Owner->m_Transform);
}

std::string Component::GetName() const { return m_Owner.IsPresent() ? m_Owner->GetName() : Object::GetName(); }

void Component::SetName(std::string name) {
  if (m_Owner.IsPresent())
    m_Owner->SetName(std::move(name));
  else
    Object::SetName(std::move(name));
}

// The owner's state is read before the hooks run, since they may change it. A transform is refused
// unless its object is going too. When the owner is being destroyed, the component is not removed
// from it here.
void Component::DestroyNow() {
  GameObject* owner = m_Owner.Get();
  const bool ownerGoing = owner && (owner->m_Destroying || owner->IsDestroyed());
  if (owner && !ownerGoing && static_cast<Component*>(owner->m_Transform) == this) {
    Log::Error("The transform of '" + owner->GetName() +
                   "' cannot be destroyed on its own; destroy its scene object instead.",
               owner);
    return;
  }
  Lifecycle::Destroy(this);
  if (owner && !ownerGoing) owner->RemoveComponent(this);
  Object::DestroyNow();
}

}  // namespace Engine
