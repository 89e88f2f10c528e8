// The 0..1 clamp shared by the UI widgets whose values are fractions.
#pragma once

namespace Engine::UI {

// Clamps to 0..1; negative values, zero and NaN give 0.
constexpr float Clamp01(float value) noexcept {
  if (!(value > 0.0f)) return 0.0f;
  return value < 1.0f ? value : 1.0f;
}

}  // namespace Engine::UI
