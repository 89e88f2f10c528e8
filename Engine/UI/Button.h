// Engine::UI::Button: a UI element the player taps. Click listeners are kept
// in an Engine::Event (add, remove by handle, invoke; see Engine/Core/Event.h for
// changes while it runs).
//
// Click() is a tap: it raises Clicked when the button is interactable and
// active and enabled (IsActiveAndEnabled), and does nothing otherwise.
// Clicked().Invoke() raises the listeners directly, whatever the state.
//
// A component on a UI scene object; registered as "Engine.UI.Button" with the
// field "interactable" (true unless set).
//
// Threads: main thread only.
#pragma once

#include "Engine/Scene/Behaviour.h"
#include "Engine/Core/Event.h"
#include "Engine/Reflection/TypeDescription.h"

namespace Engine::UI {

class Button : public Behaviour {
 public:
  Button() = default;

  bool IsInteractable() const noexcept { return m_Interactable; }
  void SetInteractable(bool interactable) noexcept { m_Interactable = interactable; }

  // The click listeners; valid as long as the button. A listener's exception
  // reaches the caller of Click or Invoke.
  Event<>& Clicked() noexcept { return m_Clicked; }

  // A tap. True when the listeners were raised.
  bool Click();

 private:
  ENGINE_TYPE_ACCESS;
  bool m_Interactable = true;
  Event<> m_Clicked;
};

}  // namespace Engine::UI
