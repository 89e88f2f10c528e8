// EngineAssetLoaders: the loaders of the engine's own asset kinds, which
// AssetLoaders registers by default:
//   text      Engine::TextAsset with the file's bytes
//   template  Engine::ObjectTemplate read by Engine::Documents; Instantiate
//             builds an instance under the given parent
//   data      an Engine::DataAsset read by Engine::Documents (on the main
//             thread: its asset references load from the built-in resources)
//   texture   Engine::Texture2D decoded from PNG
//   scene     a scene document, read and verified on a loader thread and
//             built on the main thread by Engine::Documents as it is parsed
// Every loaded object is named after its location key. A file that does not
// read throws (FormatError naming the key), which fails the load.
#pragma once

#include <memory>

#include "Platform/Packages/AssetLoader.h"
#include "Platform/Packages/SceneLoader.h"

namespace Platform::Packages {

class EngineAssetLoaders {
 public:
  EngineAssetLoaders() = delete;  // a static class

  static std::shared_ptr<AssetLoader> TextAssets();
  static std::shared_ptr<AssetLoader> ObjectTemplates();
  static std::shared_ptr<AssetLoader> DataAssets();
  static std::shared_ptr<AssetLoader> Textures();
  static std::shared_ptr<SceneLoader> Scenes();
};

}  // namespace Platform::Packages
