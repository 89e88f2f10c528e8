/*
 * Keeps one shared loader per asset kind and a separate slot for the scene loader, and also names
 * play modes. Registration and lookup take the same mutex, and the defaults are built under it on
 * first use. Lookups return a shared_ptr copy, so a loader already handed out survives its
 * replacement.
 */
#include "Platform/Packages/AssetLoaders.h"

#include <cstring>
#include <map>
#include <mutex>

#include "Engine/Assets/AudioClip.h"
#include "Engine/Core/Errors.h"
#include "Platform/Packages/EngineAssetLoaders.h"
#include "Platform/Packages/PlayMode.h"

namespace Platform::Packages {

std::string ToString(PlayMode mode) {
  switch (mode) {
    case PlayMode::EditorSimulate: return "EditorSimulate";
    case PlayMode::Offline: return "Offline";
    case PlayMode::Host: return "Host";
    case PlayMode::Web: return "Web";
    case PlayMode::Custom: return "Custom";
  }
  // A value outside the named modes prints as its number.
  return std::to_string(static_cast<int32_t>(mode));
}

namespace {

// Decodes a WAV, Ogg Vorbis or FLAC file (any file libsndfile reads).
class AudioClipLoader final : public AssetLoader {
 public:
  std::vector<Engine::Ref<Engine::Object>> Load(const std::string& key, std::string bytes) override {
    return {Engine::AudioClip::Decode(key, bytes)};
  }
};

std::mutex s_Mutex;
// Returns a reference to shared state, so callers must hold s_Mutex for as long as they use it.
// Scene and SkeletonData have no default entry here, so Find gives nullptr for them until one is
// registered.
std::map<AssetKind, std::shared_ptr<AssetLoader>>& Loaders() {
  static std::map<AssetKind, std::shared_ptr<AssetLoader>> loaders{
      {AssetKind::AudioClip, std::make_shared<AudioClipLoader>()},
      {AssetKind::TextAsset, EngineAssetLoaders::TextAssets()},
      {AssetKind::ObjectTemplate, EngineAssetLoaders::ObjectTemplates()},
      {AssetKind::DataAsset, EngineAssetLoaders::DataAssets()},
      {AssetKind::Texture, EngineAssetLoaders::Textures()},
  };
  return loaders;
}
std::shared_ptr<SceneLoader>& SceneLoaderSlot() {
  static std::shared_ptr<SceneLoader> loader = EngineAssetLoaders::Scenes();
  return loader;
}

}  // namespace

void AssetLoaders::Register(AssetKind kind, std::shared_ptr<AssetLoader> loader) {
  std::lock_guard lock(s_Mutex);
  Loaders()[kind] = std::move(loader);
}

void AssetLoaders::RegisterScenes(std::shared_ptr<SceneLoader> loader) {
  std::lock_guard lock(s_Mutex);
  SceneLoaderSlot() = std::move(loader);
}

std::shared_ptr<AssetLoader> AssetLoaders::Find(AssetKind kind) {
  std::lock_guard lock(s_Mutex);
  // Uses find because operator[] would insert a null entry for a kind without a loader.
  auto it = Loaders().find(kind);
  return it == Loaders().end() ? nullptr : it->second;
}

std::shared_ptr<SceneLoader> AssetLoaders::Scenes() {
  std::lock_guard lock(s_Mutex);
  return SceneLoaderSlot();
}

}  // namespace Platform::Packages
