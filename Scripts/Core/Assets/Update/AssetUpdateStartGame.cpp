// The launcher's last step: bind the asset manager to the updated package,
// load the supplementary metadata and the code modules the package lists,
// and ask for the scene "Game". Every failure here is only logged; the scene
// is requested in every case.
#include <exception>
#include <string>
#include <vector>

#include "Engine/Json/JsonDocument.h"
#include "Engine/Core/Log.h"
#include "Engine/Scene/SceneManager.h"
#include "Engine/Assets/TextAsset.h"
#include "Platform/CodeRuntime/CodeModuleLoader.h"
#include "Platform/CodeRuntime/MetadataLoader.h"
#include "Scripts/Core/Assets/AssetManager.h"
#include "Scripts/Core/Assets/Update/AssetUpdate.h"

namespace Game::Core {

using Platform::Packages::OperationStatus;

namespace {

// The location keys of a list text: a JSON array whose entries are texts
// (null stands for the empty key). A text that is not such an array is
// logged and counts as an empty list; an entry of another kind is logged
// and skipped.
std::vector<std::string> ReadKeyList(const std::string& listKey, const std::string& text, const Engine::Object* context) {
  std::vector<std::string> keys;
  try {
    auto document = Engine::JsonDocument::Parse(text);
    auto root = document.Root();
    if (!root.IsList()) {
      Engine::Log::Error("[Asset] The list " + listKey + " is not a JSON array of texts.", context);
      return keys;
    }
    for (size_t i = 0; i < root.Size(); ++i) {
      auto entry = root.At(i);
      if (entry.IsNull()) {
        keys.emplace_back();
      } else if (entry.IsText()) {
        keys.emplace_back(entry.AsText());
      } else {
        Engine::Log::Error("[Asset] The list " + listKey + " has an entry that is not a text at index " +
                               std::to_string(i) + ".",
                           context);
      }
    }
  } catch (const std::exception& e) {
    Engine::Log::Error("[Asset] The list " + listKey + " is not a JSON array of texts: " + e.what(), context);
  }
  return keys;
}

}  // namespace

Engine::Routine AssetUpdate::StartGame_Enter() {
  Engine::Log::Info("[Asset] Start Game.", this);
  m_View->SetProgress(1.0f);
  co_await Engine::WaitForSeconds(0.5f);
  AssetManager::Initialize();
  co_await LoadDlls();
  AssetManager::LoadSceneAsync("Game", nullptr, nullptr, Engine::LoadSceneMode::Single, Engine::LocalPhysicsMode::None,
                               false, true, 0);
}

Engine::Routine AssetUpdate::LoadDlls() {
  co_await LoadAOTDlls();
  co_await LoadUpdateDlls();
}

// The two lists return LoadListed's routine rather than co_await it with the
// arguments built inside the co_await expression: built with g++ 12, that
// form corrupted the heap once the routine resumed.
Engine::Routine AssetUpdate::LoadAOTDlls() {
  return LoadListed("AOTDlls",
                    {"[Asset] Failed to load aot dlls.", "[Asset] Failed to load aot dll: ", "[Asset] AOT DLL"},
                    [this](const std::string& key, std::span<const uint8_t> bytes) {
                      auto result =
                          Platform::CodeRuntime::MetadataLoader::Load(bytes, Platform::CodeRuntime::MetadataMode::Superset);
                      Engine::Log::Info("[Asset] LoadMetadataForAOTAssembly: " + key + ". Result: " +
                                            std::string(Platform::CodeRuntime::ToString(result)),
                                        this);
                    });
}

Engine::Routine AssetUpdate::LoadUpdateDlls() {
  return LoadListed("HotUpdateDlls",
                    {"[Asset] Failed to load hot update dlls.", "[Asset] Failed to load hot update dll: ",
                     "[Asset] Hot update DLL"},
                    [this](const std::string& key, std::span<const uint8_t> bytes) {
                      // A module the runtime refuses (bad image, foreign stamp, a name
                      // already loaded) is logged and the next entry follows.
                      try {
                        Platform::CodeRuntime::CodeModuleLoader::LoadFromBytes(bytes, key);
                      } catch (const std::exception& e) {
                        Engine::Log::Error("[Asset] Failed to load hot update dll: " + key + " : " + e.what(), this);
                        return;
                      }
                      Engine::Log::Info("[Asset] LoadUpdateDlls: " + key, this);
                    });
}

Engine::Routine AssetUpdate::LoadListed(std::string listKey, ListTexts texts,
                                        std::function<void(const std::string& key, std::span<const uint8_t> bytes)> use) {
  auto list = m_Package->LoadAssetAsync<Engine::TextAsset>(listKey, 0);
  co_await list;
  if (list->Status() != OperationStatus::Succeeded) {
    Engine::Log::Error(texts.listFailed, this);
    co_return;
  }
  auto keys = ReadKeyList(listKey, list->AssetObjectAs<Engine::TextAsset>()->Text(), this);
  for (const auto& key : keys) {
    auto handle = m_Package->LoadAssetAsync<Engine::TextAsset>(key, 0);
    co_await handle;
    if (handle->Status() != OperationStatus::Succeeded) {
      Engine::Log::Error(texts.entryFailed + key, this);
      continue;
    }
    auto asset = handle->AssetObjectAs<Engine::TextAsset>();
    if (!asset || asset->Bytes().empty()) {
      Engine::Log::Error(texts.entryName + " " + key + " is null or empty.", this);
      continue;
    }
    use(key, asset->Bytes());
  }
}

}  // namespace Game::Core
