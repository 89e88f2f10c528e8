/*
 * Stores placement relative to the parent and works out world values by walking up the parent
 * chain on each read, so a moved parent shows at once in its descendants. World setters convert
 * back through the parent's inverse. An object is linked either in its parent's child list or,
 * without a parent, in its scene's root list; SetParent keeps these lists and the scene pointers
 * of the subtree in step.
 */
#include "Engine/Scene/Transform.h"

#include <algorithm>

#include "Engine/Scene/Detail/World.h"
#include "Engine/Scene/GameObject.h"
#include "Engine/Scene/Scene.h"

namespace Engine {

namespace {

// A zero scale cannot be undone, so that axis yields 0 instead of infinity or NaN: (6, 4, 2)
// divided by (2, 0, 1) gives (3, 0, 2).
float SafeDiv(float a, float b) { return b == 0.0f ? 0.0f : a / b; }
Vector3 ScaleDiv(Vector3 v, Vector3 s) { return {SafeDiv(v.x, s.x), SafeDiv(v.y, s.y), SafeDiv(v.z, s.z)}; }

}  // namespace

Transform::~Transform() = default;

void Transform::SetLocalPosition(Vector3 p) {
  ThrowIfDestroyed();
  m_LocalPosition = p;
}
void Transform::SetLocalRotation(Quaternion q) {
  ThrowIfDestroyed();
  // Kept at unit length because Rotation() returns it unchanged for a root.
  m_LocalRotation = q.Normalized();
}
void Transform::SetLocalScale(Vector3 s) {
  ThrowIfDestroyed();
  m_LocalScale = s;
}

Vector3 Transform::Position() const {
  if (!m_Parent) return m_LocalPosition;
  return m_Parent->TransformPoint(m_LocalPosition);
}

void Transform::SetPosition(Vector3 world) {
  ThrowIfDestroyed();
  m_LocalPosition = m_Parent ? m_Parent->InverseTransformPoint(world) : world;
}

Quaternion Transform::Rotation() const {
  // Normalizing at each level keeps rounding errors from growing with depth.
  return m_Parent ? (m_Parent->Rotation() * m_LocalRotation).Normalized() : m_LocalRotation;
}

void Transform::SetRotation(Quaternion world) {
  ThrowIfDestroyed();
  // World rotation is parent * local, so the parent's inverse goes on the left; the order matters.
  m_LocalRotation = m_Parent ? (m_Parent->Rotation().Inverse() * world).Normalized() : world.Normalized();
}

// Multiplies scales axis by axis and ignores rotation, so it is only approximate below a rotated
// child of an unevenly scaled parent.
Vector3 Transform::LossyScale() const {
  return m_Parent ? Vector3::Scale(m_Parent->LossyScale(), m_LocalScale) : m_LocalScale;
}

void Transform::SetPositionAndRotation(Vector3 position, Quaternion rotation) {
  SetPosition(position);
  SetRotation(rotation);
}

// Scales, then rotates, then moves: with position (10, 0, 0), scale 2 and no rotation, local (1,
// 0, 0) becomes (12, 0, 0). InverseTransformPoint undoes the steps in reverse order.
Vector3 Transform::TransformPoint(Vector3 local) const {
  return Position() + Rotation() * Vector3::Scale(LossyScale(), local);
}

Vector3 Transform::InverseTransformPoint(Vector3 world) const {
  return ScaleDiv(Rotation().Inverse() * (world - Position()), LossyScale());
}

Ref<Transform> Transform::GetParent() const { return m_Parent ? RefOf(m_Parent) : Ref<Transform>{}; }

Ref<Transform> Transform::Root() const {
  const Transform* t = this;
  while (t->m_Parent) t = t->m_Parent;
  return RefOf(const_cast<Transform*>(t));
}

// A transform counts as a child of itself; SetParent relies on this to refuse itself as parent.
bool Transform::IsChildOf(const Ref<Transform>& ancestor) const {
  for (const Transform* t = this; t; t = t->m_Parent)
    if (t == ancestor.Get()) return true;
  return false;
}

void Transform::SetParent(const Ref<Transform>& parent, bool keepWorldPlacement) {
  ThrowIfDestroyed();
  Transform* newParent = parent.Get();
  // All refusals come before the first change, so a throw leaves the hierarchy as it was.
  if (newParent) {
    newParent->ThrowIfDestroyed();
    if (const GameObject* owner = newParent->m_Owner.Get(); owner && owner->m_Destroying)
      throw InvalidOperationError("A scene object cannot become a child of '" + owner->GetName() +
                                  "' while that object is being destroyed.");
    if (newParent->IsChildOf(RefOf(this)))
      throw InvalidOperationError("A scene object cannot become a child of itself or of one of its descendants.");
  }
  // Setting the same parent again keeps the sibling position.
  if (newParent == m_Parent) return;

  // Read before relinking, because these getters go through m_Parent.
  const Vector3 worldPos = Position();
  const Quaternion worldRot = Rotation();
  const Vector3 worldScale = LossyScale();
  GameObject* go = m_Owner.Get();

  if (m_Parent) {
    std::erase(m_Parent->m_Children, this);
  } else if (go->m_Scene) {
    go->m_Scene->RemoveRoot(go);
  }

  // An object detached from its parent stays in its current scene and becomes a root there.
  Scene* scene = newParent ? newParent->m_Owner->m_Scene : go->m_Scene;
  m_Parent = newParent;
  if (newParent) {
    newParent->m_Children.push_back(this);
  } else if (scene) {
    scene->AddRoot(go);
  }
  if (scene != go->m_Scene) {
    std::vector<Transform*> stack{this};
    while (!stack.empty()) {
      Transform* t = stack.back();
      stack.pop_back();
      t->m_Owner->m_Scene = scene;
      stack.insert(stack.end(), t->m_Children.begin(), t->m_Children.end());
    }
  }

  // Turns the saved world values into local ones under the new parent: world scale 6 below a
  // parent of scale 2 is stored as 3. Without this step the local values stay and the object
  // shifts with its new parent.
  if (keepWorldPlacement) {
    m_LocalScale = m_Parent ? ScaleDiv(worldScale, m_Parent->LossyScale()) : worldScale;
    SetRotation(worldRot);
    SetPosition(worldPos);
  }
  // Comes last, when links, scene and placement are final.
  Lifecycle::Refresh(go);
}

Ref<Transform> Transform::GetChild(int index) const {
  ThrowIfDestroyed();
  if (index < 0 || index >= ChildCount())
    throw ArgumentOutOfRangeError("index", "The child index " + std::to_string(index) + " is outside 0.." +
                                               std::to_string(ChildCount() - 1) + ".");
  return RefOf(m_Children[static_cast<size_t>(index)]);
}

std::vector<Ref<Transform>> Transform::Children() const {
  std::vector<Ref<Transform>> out;
  out.reserve(m_Children.size());
  for (Transform* c : m_Children) out.push_back(RefOf(c));
  return out;
}

int Transform::GetSiblingIndex() const {
  ThrowIfDestroyed();
  if (m_Parent) {
    auto it = std::find(m_Parent->m_Children.begin(), m_Parent->m_Children.end(), this);
    return static_cast<int>(it - m_Parent->m_Children.begin());
  }
  const Scene* scene = m_Owner->m_Scene;
  if (!scene) return 0;
  const auto& roots = scene->RootPtrs();
  return static_cast<int>(std::find(roots.begin(), roots.end(), m_Owner.Get()) - roots.begin());
}

void Transform::SetSiblingIndex(int index) {
  ThrowIfDestroyed();
  GameObject* go = m_Owner.Get();
  if (m_Parent) {
    auto& list = m_Parent->m_Children;
    std::erase(list, this);
    // Clamped after the removal, so index is the final position: moving A to 2 in A, B, C leaves
    // B, C, and A is inserted at the end.
    index = std::clamp(index, 0, static_cast<int>(list.size()));
    list.insert(list.begin() + index, this);
  } else if (go->m_Scene) {
    go->m_Scene->RemoveRoot(go);
    index = std::clamp(index, 0, go->m_Scene->RootCount());
    go->m_Scene->AddRoot(go, index);
  }
}

void Transform::SetAsLastSibling() {
  // The count still includes this object, so it is one too high after the removal; SetSiblingIndex
  // clamps it to the end.
  SetSiblingIndex(m_Parent ? static_cast<int>(m_Parent->m_Children.size())
                           : (m_Owner->m_Scene ? m_Owner->m_Scene->RootCount() : 0));
}

Ref<Transform> Transform::Find(std::string_view path) const {
  ThrowIfDestroyed();
  if (path.empty()) return {};
  const Transform* current = this;
  size_t start = 0;
  // Using <= lets a trailing slash reach the empty-name check: for "A/", start becomes 2, the
  // path's size, and the result is null. "/A" and "A//B" fail the same way.
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    std::string_view name = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (name.empty()) return {};
    const Transform* next = nullptr;
    // Takes the first child with the name and never backtracks: if two children are called "Arm"
    // and only the second has a "Hand", "Arm/Hand" finds nothing.
    for (Transform* child : current->m_Children)
      if (child->m_Owner->Object::GetName() == name) {
        next = child;
        break;
      }
    if (!next) return {};
    current = next;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return RefOf(const_cast<Transform*>(current));
}

}  // namespace Engine
