/*
 * Adapts the engine's object makers and document readers to the AssetLoader and SceneLoader
 * interfaces. The classes hold no fields and stay in the unnamed namespace, so callers reach them
 * through the factory functions at the end, which make a new instance at each call. An asset
 * loader takes a key with the file's bytes and gives back a list of one object; the template
 * loader can also turn that object into an instance.
 */
#include "Platform/Packages/EngineAssetLoaders.h"

#include "Engine/Assets/DataAsset.h"
#include "Engine/Assets/Documents.h"
#include "Engine/Core/Errors.h"
#include "Engine/Assets/Instantiate.h"
#include "Engine/Assets/ObjectTemplate.h"
#include "Engine/Assets/TextAsset.h"
#include "Engine/Assets/Texture2D.h"

namespace Platform::Packages {
namespace {

class TextAssetLoader final : public AssetLoader {
 public:
  std::vector<Engine::Ref<Engine::Object>> Load(const std::string& key, std::string bytes) override {
    return {Engine::MakeObject<Engine::TextAsset>(std::move(bytes), key)};
  }
};

class ObjectTemplateLoader final : public AssetLoader {
 public:
  std::vector<Engine::Ref<Engine::Object>> Load(const std::string& key, std::string bytes) override {
    return {Engine::Documents::ReadTemplate(bytes, key, key + ".template")};
  }
  Engine::Ref<Engine::GameObject> Instantiate(const Engine::Ref<Engine::Object>& asset,
                                              const Engine::Ref<Engine::Transform>& parent) override {
    // An asset of another kind gives an empty reference here, and the caller gets null instead of
    // an exception.
    Engine::Ref<Engine::ObjectTemplate> tmpl = asset.As<Engine::ObjectTemplate>();
    if (!tmpl) return nullptr;
    return parent.IsPresent() ? Engine::Instantiate(tmpl, parent) : Engine::Instantiate(tmpl);
  }
};

class DataAssetLoader final : public AssetLoader {
 public:
  std::vector<Engine::Ref<Engine::Object>> Load(const std::string& key, std::string bytes) override {
    return {Engine::Documents::ReadDataAsset(bytes, key, key + ".data")};
  }
  bool LoadsOnMainThread() const override { return true; }
};

class TextureLoader final : public AssetLoader {
 public:
  std::vector<Engine::Ref<Engine::Object>> Load(const std::string& key, std::string bytes) override {
    auto texture = Engine::MakeObject<Engine::Texture2D>(0, 0);
    // The span borrows the bytes without a copy; they stay alive in the parameter until this
    // function returns.
    std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    std::string why;
    // Thrown before the texture is named or returned, so a failed decode hands out no object; the
    // reason from LoadImage goes into the message.
    if (!texture->LoadImage(data, &why)) throw Engine::FormatError("The texture '" + key + "' cannot be loaded: " + why + ".");
    texture->SetName(key);
    return {texture};
  }
};

class SceneDocumentLoader final : public SceneLoader {
 public:
  Engine::Ref<Engine::Scene> Load(const std::string& key, std::string_view text, Engine::LoadSceneMode mode,
                                  Engine::LocalPhysicsMode physics) override {
    return Engine::Documents::LoadSceneFromText(text, key, mode, key + ".scene", physics);
  }
};

}  // namespace

std::shared_ptr<AssetLoader> EngineAssetLoaders::TextAssets() { return std::make_shared<TextAssetLoader>(); }
std::shared_ptr<AssetLoader> EngineAssetLoaders::ObjectTemplates() { return std::make_shared<ObjectTemplateLoader>(); }
std::shared_ptr<AssetLoader> EngineAssetLoaders::DataAssets() { return std::make_shared<DataAssetLoader>(); }
std::shared_ptr<AssetLoader> EngineAssetLoaders::Textures() { return std::make_shared<TextureLoader>(); }
std::shared_ptr<SceneLoader> EngineAssetLoaders::Scenes() { return std::make_shared<SceneDocumentLoader>(); }

}  // namespace Platform::Packages
