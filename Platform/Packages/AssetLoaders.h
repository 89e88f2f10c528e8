// AssetLoaders: the registry of loaders per asset kind and of the scene
// loader. Every kind is registered by default: audio clips (WAV through
// libsndfile) and the engine's text assets, templates, data assets, textures
// and scenes (EngineAssetLoaders). Register replaces a kind's loader. A kind
// without a loader fails its loads with a clear error.
// Threads: register on the main thread before loading; lookups from any.
#pragma once

#include <memory>

#include "Platform/Packages/AssetKind.h"
#include "Platform/Packages/AssetLoader.h"
#include "Platform/Packages/SceneLoader.h"

namespace Platform::Packages {

class AssetLoaders {
 public:
  static void Register(AssetKind kind, std::shared_ptr<AssetLoader> loader);
  static void RegisterScenes(std::shared_ptr<SceneLoader> loader);
  static std::shared_ptr<AssetLoader> Find(AssetKind kind);
  static std::shared_ptr<SceneLoader> Scenes();
};

}  // namespace Platform::Packages
