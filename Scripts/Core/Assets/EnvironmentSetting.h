// Game::Core::EnvironmentSetting: one content-server environment of the
// settings asset. A plain serialisable record; texts that may be absent are
// optional (an absent name matches no environment name).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Scripts/Core/Assets/PlatformType.h"

namespace Game::Core {

class EnvironmentSetting {
 public:
  EnvironmentSetting() = default;

  // Matched against AssetSettings' environment name.
  std::optional<std::string> Name;
  // For the game code.
  bool UseNativePay = false;
  // For the game code.
  bool EnableGM = false;
  // Its name is the second segment of the content-server base addresses.
  Game::Core::PlatformType PlatformType = Game::Core::PlatformType::WebGL;
  // The resource package's play mode: 0 editor simulation, 1 offline, 2 host
  // (local cache and remote content server), 3 web, 4 custom.
  int32_t PlayMode = 2;
  // For the game code.
  int32_t ChannelId = 0;
  // For the game code.
  std::optional<std::string> LoginServerUrl;
  // Base address of the content server.
  std::optional<std::string> CdnUrl;
  // Base address of the fallback content server.
  std::optional<std::string> CdnFallbackUrl;
};

}  // namespace Game::Core
