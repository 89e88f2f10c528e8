// Engine::Transform: placement of a scene object and its place in the
// hierarchy. Every scene object has exactly one, created with it and
// destroyed with it; it cannot be removed on its own.
//
// Local values are relative to the parent; world values combine the chain of
// parents (rotation, scale and position; a non-uniform scale under a rotated
// parent is approximated component-wise, as usual). Children are ordered; a
// root object's sibling order is its order in its scene.
//
// Reparenting onto an object of another scene moves the child into that
// scene. Parenting onto oneself or one's own descendant is refused with
// InvalidOperationError, and so is parenting onto an object that is being
// destroyed (from a destroy hook of it or of a child): the destroy has
// already walked its children and would leave the new one behind. Moving
// under an inactive parent (or out from under
// one) runs the activation rules of Engine/Scene/Behaviour.h.
//
// Threads: main thread only. Every operation on a destroyed transform throws
// MissingObjectError.
#pragma once

#include <string_view>
#include <vector>

#include "Engine/Scene/Component.h"
#include "Engine/Math/Quaternion.h"
#include "Engine/Math/Vector3.h"

namespace Engine {

class Transform : public Component {
 public:
  ~Transform() override;

  Vector3 LocalPosition() const { return m_LocalPosition; }
  void SetLocalPosition(Vector3 p);
  Quaternion LocalRotation() const { return m_LocalRotation; }
  void SetLocalRotation(Quaternion q);
  Vector3 LocalEulerAngles() const { return m_LocalRotation.EulerAngles(); }
  void SetLocalEulerAngles(Vector3 degrees) { SetLocalRotation(Quaternion::Euler(degrees)); }
  Vector3 LocalScale() const { return m_LocalScale; }
  void SetLocalScale(Vector3 s);

  Vector3 Position() const;
  void SetPosition(Vector3 world);
  Quaternion Rotation() const;
  void SetRotation(Quaternion world);
  Vector3 EulerAngles() const { return Rotation().EulerAngles(); }
  void SetEulerAngles(Vector3 degrees) { SetRotation(Quaternion::Euler(degrees)); }
  // The world scale, combined component-wise along the parent chain.
  Vector3 LossyScale() const;
  void SetPositionAndRotation(Vector3 position, Quaternion rotation);

  // Points from local space into world space and back.
  Vector3 TransformPoint(Vector3 local) const;
  Vector3 InverseTransformPoint(Vector3 world) const;

  // The parent, or a null Ref for a root.
  Ref<Transform> GetParent() const;
  // Attaches to `parent` (null: becomes a root of its scene). With
  // `keepWorldPlacement` the world position, rotation and scale stay as they
  // were; otherwise the local values stay and the world ones follow.
  void SetParent(const Ref<Transform>& parent, bool keepWorldPlacement = true);
  Ref<Transform> Root() const;

  int ChildCount() const { return static_cast<int>(m_Children.size()); }
  // Throws ArgumentOutOfRangeError("index") outside 0..ChildCount()-1.
  Ref<Transform> GetChild(int index) const;
  // The children in order (a copy: safe to keep while the hierarchy changes).
  std::vector<Ref<Transform>> Children() const;
  bool IsChildOf(const Ref<Transform>& ancestor) const;

  int GetSiblingIndex() const;
  // Clamped to the valid range.
  void SetSiblingIndex(int index);
  void SetAsFirstSibling() { SetSiblingIndex(0); }
  void SetAsLastSibling();

  // Finds a descendant by a path of names separated by "/" ("A/B/C"); each
  // step takes the first child with that name, inactive ones included. A null
  // Ref when any step fails. An empty path finds nothing.
  Ref<Transform> Find(std::string_view path) const;

  // Inside the engine: the raw links.
  Transform* ParentPtr() const noexcept { return m_Parent; }
  const std::vector<Transform*>& ChildPtrs() const noexcept { return m_Children; }

 protected:
  Transform() = default;

 private:
  friend class GameObject;
  friend struct Lifecycle;

  Vector3 m_LocalPosition;
  Quaternion m_LocalRotation;
  Vector3 m_LocalScale = Vector3::One();
  Transform* m_Parent = nullptr;          // raw: valid while both are alive
  std::vector<Transform*> m_Children;     // raw: children are owned by the engine's object table
};

}  // namespace Engine
