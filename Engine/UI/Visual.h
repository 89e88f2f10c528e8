// Engine::UI::Visual: a UI element that is drawn in a colour (an image, a
// panel, a text label). The colour is white unless set; its channels are kept
// as given.
//
// A component on a UI scene object (GameObject::CreateUI); registered as
// "Engine.UI.Visual" with the field "color", so documents can set it.
//
// Threads: main thread only.
#pragma once

#include "Engine/Scene/Behaviour.h"
#include "Engine/Math/Color.h"
#include "Engine/Reflection/TypeDescription.h"

namespace Engine::UI {

class Visual : public Behaviour {
 public:
  Color GetColor() const noexcept { return m_Color; }
  void SetColor(Color color) noexcept { m_Color = color; }

 protected:
  Visual() = default;

 private:
  ENGINE_TYPE_ACCESS;
  Color m_Color = Color::White();
};

}  // namespace Engine::UI
