// Engine::UI::Visual: a UI element that is drawn in a colour (an image, a
// panel, a text label). The colour is white unless set; its channels are kept
// as given.
//
// A component on a UI scene object (GameObject::CreateUI); registered as
// "Engine.UI.Visual" with the field "color", so documents can set it.
//
// Threads: main thread only.
#pragma once

#include "Engine/Behaviour.h"
#include "Engine/Color.h"

namespace Engine {
template <class T>
struct TypeDescription;  // the type registry's description (Engine/TypeBuilder.h)
}  // namespace Engine

namespace Engine::UI {

class Visual : public Behaviour {
 public:
  Color GetColor() const noexcept { return m_Color; }
  void SetColor(Color color) noexcept { m_Color = color; }

 protected:
  Visual() = default;

 private:
  template <class>
  friend struct ::Engine::TypeDescription;
  Color m_Color = Color::White();
};

}  // namespace Engine::UI
