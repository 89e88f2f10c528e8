// Game::Core::AssetServer: a pair of content-server addresses (main and
// fallback) as a read-only value. Kept for the game code; the launcher does
// not use it. Threads: any; a value type.
#pragma once

#include <string>
#include <utility>

namespace Game::Core {

class AssetServer {
 public:
  AssetServer(std::string defaultURL, std::string fallbackURL)
      : DefaultURL(std::move(defaultURL)), FallbackURL(std::move(fallbackURL)) {}

  const std::string DefaultURL;
  const std::string FallbackURL;
};

}  // namespace Game::Core
