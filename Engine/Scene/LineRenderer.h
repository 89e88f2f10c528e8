// Engine::LineRenderer: a line through an ordered list of points, drawn with
// one width and one colour. The points are in the object's own coordinates
// unless UseWorldSpace() is set; the renderer never converts them.
//
// A component on any scene object; registered as "Engine.LineRenderer" with
// the fields "positions", "width", "color" and "useWorldSpace", so documents
// can set them.
//
// Threads: main thread only.
#pragma once

#include <vector>

#include "Engine/Math/Color.h"
#include "Engine/Math/Vector3.h"
#include "Engine/Reflection/TypeDescription.h"
#include "Engine/Scene/Behaviour.h"

namespace Engine {

class LineRenderer : public Behaviour {
 public:
  LineRenderer() = default;

  int PositionCount() const noexcept { return static_cast<int>(m_Positions.size()); }
  // Keeps the first points; new points are at the origin. A negative count
  // throws ArgumentOutOfRangeError("count").
  void SetPositionCount(int count);
  // Throws ArgumentOutOfRangeError("index") outside 0..PositionCount()-1.
  Vector3 GetPosition(int index) const;
  void SetPosition(int index, Vector3 position);
  // Every point in order (valid until the next change of the points).
  const std::vector<Vector3>& Positions() const noexcept { return m_Positions; }
  void SetPositions(std::vector<Vector3> positions) { m_Positions = std::move(positions); }

  // 1 unless set; a negative width counts as 0.
  float Width() const noexcept { return m_Width; }
  void SetWidth(float width) noexcept { m_Width = width < 0.0f ? 0.0f : width; }
  // White unless set.
  Color GetColor() const noexcept { return m_Color; }
  void SetColor(Color color) noexcept { m_Color = color; }
  bool UseWorldSpace() const noexcept { return m_UseWorldSpace; }
  void SetUseWorldSpace(bool world) noexcept { m_UseWorldSpace = world; }

 private:
  ENGINE_TYPE_ACCESS;
  std::vector<Vector3> m_Positions;
  float m_Width = 1.0f;
  Color m_Color = Color::White();
  bool m_UseWorldSpace = false;
};

}  // namespace Engine
