// Engine::UI::Slider: a bar whose value runs from 0 (empty) to 1 (full), such
// as a progress bar. Values outside that range are clamped; NaN counts as 0.
// A value read from a document is clamped the same way when it is read back.
//
// A component on a UI scene object; registered as "Engine.UI.Slider" with the
// field "value".
//
// Threads: main thread only.
#pragma once

#include "Engine/Scene/Behaviour.h"
#include "Engine/Reflection/TypeDescription.h"
#include "Engine/UI/Clamp01.h"

namespace Engine::UI {

class Slider : public Behaviour {
 public:
  Slider() = default;

  // Always within 0..1.
  float Value() const noexcept { return Clamp01(m_Value); }
  void SetValue(float value) noexcept { m_Value = Clamp01(value); }

 private:
  ENGINE_TYPE_ACCESS;
  float m_Value = 0.0f;
};

}  // namespace Engine::UI
