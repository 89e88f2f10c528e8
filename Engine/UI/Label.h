// Engine::UI::Label: a line or block of text shown in the colour of its
// Visual base. The text is empty unless set.
//
// A component on a UI scene object; registered as "Engine.UI.Label" with the
// fields "text" and (from Visual) "color".
//
// Threads: main thread only.
#pragma once

#include <string>

#include "Engine/Reflection/TypeDescription.h"
#include "Engine/UI/Visual.h"

namespace Engine::UI {

class Label : public Visual {
 public:
  Label() = default;

  // Valid until the next SetText.
  const std::string& Text() const noexcept { return m_Text; }
  void SetText(std::string text) { m_Text = std::move(text); }

 private:
  ENGINE_TYPE_ACCESS;
  std::string m_Text;
};

}  // namespace Engine::UI
