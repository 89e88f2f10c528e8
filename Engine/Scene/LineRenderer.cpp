/*
 * Registers the serialized fields of the line and camera components and implements the line's
 * index-checked point access.
 */
#include "Engine/Scene/LineRenderer.h"

#include <string>

#include "Engine/Core/Errors.h"
#include "Engine/Reflection/TypeBuilder.h"
#include "Engine/Scene/Camera.h"

// Each name is bound to the member itself rather than to a getter and setter pair.
ENGINE_TYPE(Engine::LineRenderer,
  type.Field("positions", &Self::m_Positions)
      .Field("width", &Self::m_Width)
      .Field("color", &Self::m_Color)
      .Field("useWorldSpace", &Self::m_UseWorldSpace);
)
ENGINE_TYPE(Engine::Camera,
  type.Field("backgroundColor", &Self::m_BackgroundColor).Field("orthographicSize", &Self::m_OrthographicSize);
)

namespace Engine {

void LineRenderer::SetPositionCount(int count) {
  // Tested before the cast, which would turn -1 into a huge unsigned size.
  if (count < 0) throw ArgumentOutOfRangeError("count", "A line cannot have a negative number of points.");
  m_Positions.resize(static_cast<size_t>(count));
}

Vector3 LineRenderer::GetPosition(int index) const {
  // With 3 points, 0 to 2 pass and 3 throws; an empty line rejects every index.
  if (index < 0 || index >= PositionCount())
    throw ArgumentOutOfRangeError("index", "The line has " + std::to_string(PositionCount()) + " points.");
  return m_Positions[static_cast<size_t>(index)];
}

void LineRenderer::SetPosition(int index, Vector3 position) {
  // Writing never grows the line, so SetPositionCount or SetPositions must make room first.
  if (index < 0 || index >= PositionCount())
    throw ArgumentOutOfRangeError("index", "The line has " + std::to_string(PositionCount()) + " points.");
  m_Positions[static_cast<size_t>(index)] = position;
}

}  // namespace Engine
