// Registrations of the UI widgets, so documents can create them and set
// their fields, and the few out-of-line members.
#include "Engine/Scene/GameObject.h"
#include "Engine/Reflection/TypeBuilder.h"
#include "Engine/UI/AlphaGroup.h"
#include "Engine/UI/Button.h"
#include "Engine/UI/Label.h"
#include "Engine/UI/Slider.h"
#include "Engine/UI/Visual.h"

ENGINE_TYPE(Engine::UI::Visual, type.Abstract().Field("color", &Self::m_Color);)
ENGINE_TYPE(Engine::UI::Label, type.Base<Engine::UI::Visual>().Field("text", &Self::m_Text);)
ENGINE_TYPE(Engine::UI::Slider, type.Field("value", &Self::m_Value);)
ENGINE_TYPE(Engine::UI::Button, type.Field("interactable", &Self::m_Interactable);)
ENGINE_TYPE(Engine::UI::AlphaGroup, type.Field("alpha", &Self::m_Alpha);)

namespace Engine::UI {

bool Button::Click() {
  if (!m_Interactable || !IsActiveAndEnabled()) return false;
  m_Clicked.Invoke();
  return true;
}

}  // namespace Engine::UI
