// AssetLoaders: the registry of loaders per asset kind and of the scene
// loader. The audio-clip kind is registered by default (WAV through
// libsndfile); text assets, templates, data assets, textures and scenes are
// registered by the layer that provides their engine types. A kind without
// a loader fails its loads with a clear error.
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
