// Game::Core::AssetError: the kinds of launch failure. Kept for the game code;
// the launcher itself neither reads nor writes it.
#pragma once

#include <cstdint>

namespace Game::Core {

enum class AssetError : int32_t {
  InitializeFailed = 0,
  PackageVersionRequestFailed = 1,
  PackageManifestUpdateFailed = 2,
};

}  // namespace Game::Core
