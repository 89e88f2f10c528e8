// Engine::Camera: a view of the scene. The picture is cleared to its
// background colour before the scene is drawn.
//
// A component on any scene object; registered as "Engine.Camera" with the
// fields "backgroundColor" and "orthographicSize".
//
// Threads: main thread only.
#pragma once

#include "Engine/Math/Color.h"
#include "Engine/Reflection/TypeDescription.h"
#include "Engine/Scene/Behaviour.h"

namespace Engine {

class Camera : public Behaviour {
 public:
  Camera() = default;

  // A dark blue unless set; channels are kept as given.
  Color BackgroundColor() const noexcept { return m_BackgroundColor; }
  void SetBackgroundColor(Color color) noexcept { m_BackgroundColor = color; }
  // Half the height of the view in world units (5 unless set).
  float OrthographicSize() const noexcept { return m_OrthographicSize; }
  void SetOrthographicSize(float size) noexcept { m_OrthographicSize = size; }

 private:
  ENGINE_TYPE_ACCESS;
  Color m_BackgroundColor{0.19f, 0.3f, 0.47f, 1.0f};
  float m_OrthographicSize = 5.0f;
};

}  // namespace Engine
