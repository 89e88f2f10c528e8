// The launcher's last step: bind the asset manager to the updated package,
// load the supplementary metadata and the code modules the package lists,
// and ask for the scene "Game". A list or image that fails is only logged and
// the start goes on; the scene "Game" that does not load (it does not read,
// or names a type that no loaded module registered) fails the step loudly:
// logged with its reason, the start-game error dialog, and a stopped launch
// for a scripted run.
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
  // The version is complete here (downloaded and verified, or nothing to
  // download) and the game has loaded nothing yet: the one point where the
  // cache can drop what no kept version names.
  if (m_Package) m_Package->RemoveUnusedCacheFiles();
  m_View->SetProgress(1.0f);
  co_await Engine::WaitForSeconds(0.5f);
  try {
    AssetManager::Initialize();
  } catch (const std::exception& e) {
    OnStartGameFailed(std::string("the asset manager cannot use the package: ") + e.what());
    co_return;
  }
  m_RefusedModules.clear();
  co_await LoadDlls();
  // The outcome is observed so a scene that does not load ends the launch
  // loudly instead of leaving the launcher scene up forever; on success the
  // scene "Game" replaces the launcher, and this callback with it.
  auto weak = Weak();
  AssetManager::LoadSceneAsync(
      "Game", nullptr,
      [weak](const std::string& key) {
        if (auto self = weak.lock(); self && !self->IsDestroyed())
          self->OnStartGameFailed("the scene " + key + " did not load: " + AssetManager::SceneLoadError(key));
      },
      Engine::LoadSceneMode::Single, Engine::LocalPhysicsMode::None, false, true, 0);
}

void AssetUpdate::OnStartGameFailed(const std::string& reason) {
  // A type the scene names may have been in a module the runtime refused:
  // the refusals go with the reason, since the scene's error alone cannot
  // tell a misspelled type from a module that did not load.
  std::string text = "[Asset] The game did not start: " + reason;
  if (!m_RefusedModules.empty()) {
    text += " (code modules refused at load: ";
    for (size_t i = 0; i < m_RefusedModules.size(); ++i) text += (i ? "; " : "") + m_RefusedModules[i];
    text += ")";
  }
  Engine::Log::Error(text, this);
  m_StoppedError = text;
  // The retry plans the content again (a file refetched meanwhile is picked
  // up), then starts the game once more.
  auto weak = Weak();
  ShowError(UpdateState::StartGame, [weak] {
    if (auto self = weak.lock(); self && !self->IsDestroyed()) {
      self->m_StoppedError.reset();
      self->m_Fsm->ChangeState(UpdateState::CreateDownloader);
    }
  });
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
                        m_RefusedModules.push_back(key + ": " + e.what());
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
