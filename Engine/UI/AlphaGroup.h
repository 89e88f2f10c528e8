// Engine::UI::AlphaGroup: the opacity of a UI element and everything under
// it, from 0 (invisible) to 1 (opaque). Values outside that range are
// clamped; NaN counts as 0.
//
// A component on a UI scene object; registered as "Engine.UI.AlphaGroup" with
// the field "alpha" (1 unless set).
//
// Threads: main thread only.
#pragma once

#include "Engine/Scene/Behaviour.h"
#include "Engine/Reflection/TypeDescription.h"
#include "Engine/UI/Clamp01.h"

namespace Engine::UI {

class AlphaGroup : public Behaviour {
 public:
  AlphaGroup() = default;

  float Alpha() const noexcept { return Clamp01(m_Alpha); }
  void SetAlpha(float alpha) noexcept { m_Alpha = Clamp01(alpha); }

 private:
  ENGINE_TYPE_ACCESS;
  float m_Alpha = 1.0f;
};

}  // namespace Engine::UI
