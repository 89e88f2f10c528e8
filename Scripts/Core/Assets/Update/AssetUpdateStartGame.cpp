// The launcher's last step: bind the asset manager to the updated package,
// load the supplementary metadata and the code modules the package lists,
// and ask for the scene "Game". Every failure here is only logged; the scene
// is requested in every case.
#include <exception>
#include <string>
#include <vector>

#include "Engine/JsonDocument.h"
#include "Engine/Log.h"
#include "Engine/SceneManager.h"
#include "Engine/TextAsset.h"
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

Engine::Routine AssetUpdate::LoadAOTDlls() {
  auto list = m_Package->LoadAssetAsync<Engine::TextAsset>("AOTDlls", 0);
  co_await list;
  if (list->Status() != OperationStatus::Succeeded) {
    Engine::Log::Error("[Asset] Failed to load aot dlls.", this);
    co_return;
  }
  auto keys = ReadKeyList("AOTDlls", list->AssetObjectAs<Engine::TextAsset>()->Text(), this);
  for (const auto& key : keys) {
    auto handle = m_Package->LoadAssetAsync<Engine::TextAsset>(key, 0);
    co_await handle;
    if (handle->Status() != OperationStatus::Succeeded) {
      Engine::Log::Error("[Asset] Failed to load aot dll: " + key, this);
      continue;
    }
    auto asset = handle->AssetObjectAs<Engine::TextAsset>();
    if (!asset || asset->Bytes().empty()) {
      Engine::Log::Error("[Asset] AOT DLL " + key + " is null or empty.", this);
      continue;
    }
    auto result = Platform::CodeRuntime::MetadataLoader::Load(asset->Bytes(), Platform::CodeRuntime::MetadataMode::Superset);
    Engine::Log::Info("[Asset] LoadMetadataForAOTAssembly: " + key + ". Result: " +
                          std::string(Platform::CodeRuntime::ToString(result)),
                      this);
  }
}

Engine::Routine AssetUpdate::LoadUpdateDlls() {
  auto list = m_Package->LoadAssetAsync<Engine::TextAsset>("HotUpdateDlls", 0);
  co_await list;
  if (list->Status() != OperationStatus::Succeeded) {
    Engine::Log::Error("[Asset] Failed to load hot update dlls.", this);
    co_return;
  }
  auto keys = ReadKeyList("HotUpdateDlls", list->AssetObjectAs<Engine::TextAsset>()->Text(), this);
  for (const auto& key : keys) {
    auto handle = m_Package->LoadAssetAsync<Engine::TextAsset>(key, 0);
    co_await handle;
    if (handle->Status() != OperationStatus::Succeeded) {
      Engine::Log::Error("[Asset] Failed to load hot update dll: " + key, this);
      continue;
    }
    auto asset = handle->AssetObjectAs<Engine::TextAsset>();
    if (!asset || asset->Bytes().empty()) {
      Engine::Log::Error("[Asset] Hot update DLL " + key + " is null or empty.", this);
      continue;
    }
    // A module the runtime refuses (bad image, foreign stamp, a name already
    // loaded) is logged and the next entry follows.
    try {
      Platform::CodeRuntime::CodeModuleLoader::LoadFromBytes(asset->Bytes(), key);
    } catch (const std::exception& e) {
      Engine::Log::Error("[Asset] Failed to load hot update dll: " + key + " : " + e.what(), this);
      continue;
    }
    Engine::Log::Info("[Asset] LoadUpdateDlls: " + key, this);
  }
}

}  // namespace Game::Core
