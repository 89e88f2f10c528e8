// Engine::SubAssets: implemented by an asset made of named parts that are
// assets of their own (an audio mixer's groups). Engine::Resources finds the
// part "B" of the asset at "A" under the path "A/B", so documents can refer to
// a part as {"asset": "A/B"}.
#pragma once

#include <string_view>

#include "Engine/Core/Object.h"

namespace Engine {

class SubAssets {
 public:
  virtual ~SubAssets() = default;
  // The part named `name`, or a null Ref.
  virtual Ref<Object> FindSubAsset(std::string_view name) = 0;
};

}  // namespace Engine
