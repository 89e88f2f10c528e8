// Engine::RectTransform: the transform of a UI element. Besides the 3D
// placement it has a rectangle relative to its parent's rectangle:
//   - anchors (minimum and maximum, 0..1 of the parent's size),
//   - the pivot (0..1 of its own size),
//   - the anchored position (the pivot relative to the anchor reference point;
//     AnchoredPosition3D adds the local position's z),
//   - the size delta (its size minus the distance between the anchors),
//   - offsets: the lower-left corner relative to the minimum anchor
//     (OffsetMin) and the upper-right corner relative to the maximum anchor
//     (OffsetMax). They follow from the values above:
//       OffsetMin = AnchoredPosition - SizeDelta * Pivot
//       OffsetMax = AnchoredPosition + SizeDelta * (1 - Pivot)
//     and setting one moves that edge only.
#pragma once

#include "Engine/Scene/Transform.h"
#include "Engine/Math/Vector2.h"

namespace Engine {

class RectTransform final : public Transform {
 public:
  Vector2 AnchorMin() const { return m_AnchorMin; }
  void SetAnchorMin(Vector2 v) { m_AnchorMin = v; }
  Vector2 AnchorMax() const { return m_AnchorMax; }
  void SetAnchorMax(Vector2 v) { m_AnchorMax = v; }
  Vector2 Pivot() const { return m_Pivot; }
  void SetPivot(Vector2 v) { m_Pivot = v; }
  Vector2 AnchoredPosition() const { return m_AnchoredPosition; }
  void SetAnchoredPosition(Vector2 v) { m_AnchoredPosition = v; }
  // The anchored position with the local position's z as its third part.
  Vector3 AnchoredPosition3D() const { return {m_AnchoredPosition.x, m_AnchoredPosition.y, LocalPosition().z}; }
  // Sets the anchored position from x and y, and the local position's z.
  void SetAnchoredPosition3D(Vector3 v) {
    m_AnchoredPosition = {v.x, v.y};
    Vector3 local = LocalPosition();
    local.z = v.z;
    SetLocalPosition(local);
  }
  Vector2 SizeDelta() const { return m_SizeDelta; }
  void SetSizeDelta(Vector2 v) { m_SizeDelta = v; }

  Vector2 OffsetMin() const { return m_AnchoredPosition - Vector2::Scale(m_SizeDelta, m_Pivot); }
  void SetOffsetMin(Vector2 v) {
    Vector2 change = v - OffsetMin();
    m_SizeDelta -= change;
    m_AnchoredPosition += Vector2::Scale(change, Vector2::One() - m_Pivot);
  }
  Vector2 OffsetMax() const { return m_AnchoredPosition + Vector2::Scale(m_SizeDelta, Vector2::One() - m_Pivot); }
  void SetOffsetMax(Vector2 v) {
    Vector2 change = v - OffsetMax();
    m_SizeDelta += change;
    m_AnchoredPosition += Vector2::Scale(change, m_Pivot);
  }

 private:
  friend class GameObject;
  RectTransform() = default;

  Vector2 m_AnchorMin{0.5f, 0.5f};
  Vector2 m_AnchorMax{0.5f, 0.5f};
  Vector2 m_Pivot{0.5f, 0.5f};
  Vector2 m_AnchoredPosition;
  Vector2 m_SizeDelta{100.0f, 100.0f};
};

}  // namespace Engine
