// Game::Core::AssetUpdate: the launcher component, the program's entry. It
// sits in the launcher scene beside its view (m_View) and, on its first
// frame, walks the resource package through the launch:
//
//   Initialize -> RequestVersion -> UpdateManifest -> CreateDownloader
//     -> (download question) -> DownloadFiles -> StartGame
//
// with a state machine over UpdateState whose enter handlers are this
// component's methods "<State>_Enter" (CreateDownloader_Enter is a plain
// call, the others are routines). A failed step logs an error, enters Error
// and opens the error dialog, whose one button repeats that step (after a
// failed download the download is planned anew). StartGame first lets the
// package's cache drop what neither this version nor the previous one names
// (ResourcePackage::RemoveUnusedCacheFiles), then binds the asset manager to
// the package, loads the supplementary metadata listed in the
// package's text asset "AOTDlls" and the code modules listed in
// "HotUpdateDlls", and asks for the scene "Game" in single mode, which
// replaces the launcher scene. Code is only ever loaded from package files
// that matched the manifest's sizes and hashes (and its signature when the
// program gives a trusted key, PackageFileSystems). With the key, a version
// answer that is older than one accepted before, expired, or for another
// platform fails the version request, and another platform's manifest the
// manifest update, each with its dialog and retry.
//
// The state text follows the machine's Changed event, which comes when a
// step has ended: while a step runs the previous step's text stays.
//
// Choices where the launch has no prescribed answer:
//  - No current environment (an empty environment list): an error is logged
//    and the launch stops in Initialize without a dialog, as for a play mode
//    without parameters; no retry could change the settings.
//  - A tap on the error dialog before the held-back Error has been entered
//    is kept and carried out once Error is current, so the retry is never
//    swallowed by the machine.
//  - The scene "Game" that does not load is logged with its reason (and the
//    code modules refused in that start), opens the StartGame error dialog,
//    whose retry plans the content again, and stops a scripted launch.
//  - A list text that is not a JSON array of texts is logged as an error and
//    counts as an empty list; an entry that is neither a text nor null is
//    logged and skipped; a null entry is looked up under the empty key (in
//    both lists). A code module the runtime refuses is logged and the next
//    entry follows.
//
// The launcher offers one query, for the program that hosts it:
// StoppedError(). Threads: main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Engine/Scene/Behaviour.h"
#include "Engine/Core/Routine.h"
#include "Engine/Reflection/TypeBuilder.h"
#include "Platform/Packages/DownloadRecords.h"
#include "Platform/Packages/InitializeParameters.h"
#include "Platform/Packages/ResourceDownloader.h"
#include "Platform/Packages/ResourcePackage.h"
#include "Platform/StateMachine/StateMachine.h"
#include "Scripts/Core/Assets/AssetSettings.h"
#include "Scripts/Core/Assets/Update/AssetUpdateView.h"
#include "Scripts/Core/Assets/Update/UpdateState.h"

namespace Game::Core {

class AssetUpdate : public Engine::Behaviour {
 public:
  AssetUpdate() = default;

  // Files downloaded at once, and further tries for a file that failed.
  static constexpr int32_t kDownloadingMaxNum = 10;
  static constexpr int32_t kFailedTryAgain = 3;

  // The error that stopped the launch (no environment, a play mode without
  // parameters, a game that did not start), as logged; nothing in the launch
  // resumes it (only the player's retry of a game start), so a scripted run
  // can end instead of waiting. Empty while the launch goes on.
  const std::optional<std::string>& StoppedError() const noexcept { return m_StoppedError; }
  // The launch's current state; empty before its first frame.
  std::optional<UpdateState> State() const { return m_Fsm ? m_Fsm->State() : std::nullopt; }

 protected:
  void OnStart() override;

 private:
  ENGINE_TYPE_ACCESS;
  class RetryAction;

  // --- core ---------------------------------------------------------------
  void InitSettings();
  void InitStates();
  void OnStateChange(UpdateState state);
  std::weak_ptr<AssetUpdate> Weak();

  // --- Initialize ---------------------------------------------------------
  Engine::Routine Initialize_Enter();
  std::optional<Platform::Packages::InitializeParameters> BuildInitializationOperation();
  std::optional<Platform::Packages::InitializeParameters> BuildSimulateMode();
  std::optional<Platform::Packages::InitializeParameters> BuildOfflineMode();
  std::optional<Platform::Packages::InitializeParameters> BuildHostMode();
  std::optional<Platform::Packages::InitializeParameters> BuildWebMode();

  // --- RequestVersion, UpdateManifest ---------------------------------------
  Engine::Routine RequestVersion_Enter();
  Engine::Routine UpdateManifest_Enter();

  // --- CreateDownloader, DownloadFiles ----------------------------------------
  void CreateDownloader_Enter();
  void OnDownloadConfirm(bool confirm);
  Engine::Routine DownloadFiles_Enter();
  Engine::Routine StartDownload();
  void OnDownloadUpdate(const Platform::Packages::DownloadProgress& record);
  void OnDownloadError(const Platform::Packages::DownloadError& record);

  // --- StartGame (AssetUpdateStartGame.cpp) -----------------------------------
  Engine::Routine StartGame_Enter();
  Engine::Routine LoadDlls();
  Engine::Routine LoadAOTDlls();
  Engine::Routine LoadUpdateDlls();
  // The scene "Game" did not load (or the step cannot go on): logs `reason`
  // with the modules refused in this start, stops a scripted launch and
  // opens the start-game error dialog.
  void OnStartGameFailed(const std::string& reason);
  // What LoadListed logs when the list does not load ("listFailed"), an
  // entry does not load ("entryFailed" + key) or is empty
  // (entryName + " " + key + " is null or empty.").
  struct ListTexts {
    std::string listFailed;
    std::string entryFailed;
    std::string entryName;
  };
  // Loads the list text `listKey`, then each text asset it names, and hands
  // the bytes of each to `use`; a failed entry is logged and the next follows.
  Engine::Routine LoadListed(std::string listKey, ListTexts texts,
                             std::function<void(const std::string& key, std::span<const uint8_t> bytes)> use);

  // --- Error --------------------------------------------------------------
  void ShowError(UpdateState state, std::function<void()> callback = {});

  Engine::Ref<AssetUpdateView> m_View;
  Engine::Ref<AssetSettings> m_Setting;
  std::unique_ptr<Platform::StateMachine::StateMachine<UpdateState>> m_Fsm;
  std::string m_PackageName;
  std::string m_PackageVersion;
  std::shared_ptr<Platform::Packages::ResourcePackage> m_Package;
  std::shared_ptr<Platform::Packages::ResourceDownloader> m_Downloader;
  std::optional<std::string> m_StoppedError;
  std::vector<std::string> m_RefusedModules;  // "<key>: <reason>" of this game start
};

}  // namespace Game::Core
