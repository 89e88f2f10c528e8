// Engine::Sprite: a rectangle of a texture (in pixels) with a pivot (0..1
// within the rectangle) and a scale of pixels per world unit. Sprites share
// their texture.
#pragma once

#include "Engine/Core/Object.h"
#include "Engine/Math/Rect.h"
#include "Engine/Assets/Texture2D.h"
#include "Engine/Math/Vector2.h"

namespace Engine {

class Sprite : public Object {
 public:
  Sprite(Ref<Texture2D> texture, Rect rect, Vector2 pivot, float pixelsPerUnit)
      : m_Texture(std::move(texture)), m_Rect(rect), m_Pivot(pivot), m_PixelsPerUnit(pixelsPerUnit) {}

  // A sprite over `rect` of `texture`. Throws ArgumentNullError for a missing
  // texture and ArgumentError for a rectangle outside the texture or a
  // pixels-per-unit value that is not positive.
  static Ref<Sprite> Create(const Ref<Texture2D>& texture, Rect rect, Vector2 pivot = {0.5f, 0.5f},
                            float pixelsPerUnit = 100.0f);

  const Ref<Texture2D>& Texture() const noexcept { return m_Texture; }
  Rect GetRect() const noexcept { return m_Rect; }
  Vector2 Pivot() const noexcept { return m_Pivot; }
  float PixelsPerUnit() const noexcept { return m_PixelsPerUnit; }

 private:
  Ref<Texture2D> m_Texture;
  Rect m_Rect;
  Vector2 m_Pivot;
  float m_PixelsPerUnit;
};

}  // namespace Engine
