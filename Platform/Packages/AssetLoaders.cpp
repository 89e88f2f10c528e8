#include "Platform/Packages/AssetLoaders.h"

#include <sndfile.h>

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
  return std::to_string(static_cast<int32_t>(mode));
}

namespace {

// Reads a WAV (or any file libsndfile reads) from memory.
class AudioClipLoader final : public AssetLoader {
 public:
  std::vector<Engine::Ref<Engine::Object>> Load(const std::string& key, std::string bytes) override {
    struct Memory {
      std::string* bytes;
      sf_count_t at = 0;
    } memory{&bytes};
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void* u) -> sf_count_t { return static_cast<sf_count_t>(static_cast<Memory*>(u)->bytes->size()); };
    io.seek = [](sf_count_t offset, int whence, void* u) -> sf_count_t {
      auto* m = static_cast<Memory*>(u);
      sf_count_t size = static_cast<sf_count_t>(m->bytes->size());
      sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->at : size;
      m->at = std::clamp<sf_count_t>(base + offset, 0, size);
      return m->at;
    };
    io.read = [](void* out, sf_count_t count, void* u) -> sf_count_t {
      auto* m = static_cast<Memory*>(u);
      sf_count_t n = std::min<sf_count_t>(count, static_cast<sf_count_t>(m->bytes->size()) - m->at);
      std::memcpy(out, m->bytes->data() + m->at, static_cast<size_t>(n));
      m->at += n;
      return n;
    };
    io.write = [](const void*, sf_count_t, void*) -> sf_count_t { return 0; };
    io.tell = [](void* u) -> sf_count_t { return static_cast<Memory*>(u)->at; };
    SF_INFO info{};
    SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &memory);
    if (!file) throw Engine::FormatError("The audio clip '" + key + "' cannot be read: " + sf_strerror(nullptr));
    std::vector<float> samples(static_cast<size_t>(info.frames * info.channels));
    sf_count_t frames = sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    samples.resize(static_cast<size_t>(frames * info.channels));
    return {Engine::MakeObject<Engine::AudioClip>(key, std::move(samples), info.channels, info.samplerate)};
  }
};

std::mutex s_Mutex;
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
  auto it = Loaders().find(kind);
  return it == Loaders().end() ? nullptr : it->second;
}

std::shared_ptr<SceneLoader> AssetLoaders::Scenes() {
  std::lock_guard lock(s_Mutex);
  return SceneLoaderSlot();
}

}  // namespace Platform::Packages
