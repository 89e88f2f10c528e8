/*
 * Checks a texture rectangle and scale before building a sprite that shares the texture and takes
 * its name.
 */
#include "Engine/Assets/Sprite.h"

#include "Engine/Core/Errors.h"

namespace Engine {

Ref<Sprite> Sprite::Create(const Ref<Texture2D>& texture, Rect rect, Vector2 pivot, float pixelsPerUnit) {
  if (!texture.IsPresent()) throw ArgumentNullError("texture");
  if (rect.x < 0 || rect.y < 0 || rect.width < 0 || rect.height < 0 || rect.XMax() > static_cast<float>(texture->Width()) ||
      rect.YMax() > static_cast<float>(texture->Height())) {
    throw ArgumentError("The sprite's rectangle must lie inside its texture.");
  }
  // The negated comparison also refuses NaN, which a plain test for zero or less would let
  // through.
  if (!(pixelsPerUnit > 0)) throw ArgumentError("A sprite's pixels per unit must be positive.");
  auto sprite = MakeObject<Sprite>(texture, rect, pivot, pixelsPerUnit);
  sprite->SetName(texture->GetName());
  return sprite;
}

}  // namespace Engine
