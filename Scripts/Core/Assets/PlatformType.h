// Game::Core::PlatformType: the target platform of a content-server
// environment; its name is the second segment of the content-server base
// addresses.
#pragma once

#include <cstdint>

namespace Game::Core {

enum class PlatformType : int32_t {
  WebGL = 0,
  WeixinMiniGame = 1,
  PC = 2,
  Android = 3,
  iOS = 4,
};

}  // namespace Game::Core
