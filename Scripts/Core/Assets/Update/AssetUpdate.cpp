// The launcher's update flow. Index:
//   core            first frame, settings, state machine, state forwarding
//   Initialize      package manager, package and play-mode parameters
//   RequestVersion  the package version from the content server
//   UpdateManifest  the manifest of that version
//   CreateDownloader / DownloadFiles   planning, the question, the download
//   Error           the retry action and the error dialog
// StartGame lives in AssetUpdateStartGame.cpp.
#include "Scripts/Core/Assets/Update/AssetUpdate.h"

#include <charconv>

#include "Engine/App/Application.h"
#include "Engine/Core/Log.h"
#include "Platform/Packages/PackageManager.h"
#include "Platform/Packages/PlayMode.h"
#include "Scripts/Core/Assets/Update/AssetError.h"
#include "Scripts/Core/Assets/Update/PackageFileSystems.h"
#include "Scripts/Core/Assets/Update/RemoteServices.h"

namespace Game::Core {

using Platform::Packages::InitializeParameters;
using Platform::Packages::OperationStatus;
using Platform::Packages::PackageManager;
using Platform::Packages::PlayMode;

namespace {

// A single-precision value in its shortest form that reads back exactly
// ("5", "1.5").
std::string FloatText(float value) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  // to_chars writes no terminating zero, so the end of the text is taken from result.ptr: 1.5f
  // gives three characters.
  return std::string(buffer, result.ptr);
}

}  // namespace

// ===========================================================================
// Core

void AssetUpdate::OnStart() {
  // The settings come first because entering the Initialize state reads m_Setting.
  InitSettings();
  InitStates();
}

void AssetUpdate::InitSettings() {
  m_Setting = AssetSettings::Instance();
  // Picks the current environment anew at each launch; the play mode and both server addresses are
  // read from it later.
  m_Setting->Initialize();
}

void AssetUpdate::InitStates() {
  m_Fsm = std::make_unique<Platform::StateMachine::StateMachine<UpdateState>>(Engine::RefOf<Engine::Behaviour>(this));
  // Subscribed before the first ChangeState, so that the view can follow the flow from its first
  // state.
  m_Fsm->Changed().Add([this](UpdateState state) { OnStateChange(state); });
  m_Fsm->ChangeState(UpdateState::Initialize);
}

void AssetUpdate::OnStateChange(UpdateState state) { m_View->SetState(state); }

// For callbacks that the view or the downloader may hold longer than the launcher lives: they must
// not keep it alive. Users lock the result and also test IsDestroyed(), since a destroyed object
// can still be held by a reference elsewhere.
std::weak_ptr<AssetUpdate> AssetUpdate::Weak() { return std::static_pointer_cast<AssetUpdate>(shared_from_this()); }

// ===========================================================================
// Initialize

Engine::Routine AssetUpdate::Initialize_Enter() {
  PackageManager::Initialize();
  m_PackageName = m_Setting->Package();
  try {
    // A retry comes through here again, so an existing package is looked up before one is created.
    m_Package = PackageManager::GetPackage(m_PackageName);
    if (!m_Package) m_Package = PackageManager::CreatePackage(m_PackageName);
  } catch (const std::exception& e) {
    // A package name the manager refuses fails like an initialisation.
    Engine::Log::Error("[Asset] Initialize package failed : " + m_PackageName + " : " + e.what(), this);
    // Without a callback, the retry requests Initialize again and so repeats this whole method.
    ShowError(UpdateState::Initialize);
    co_return;
  }

  // Without a current environment there is no play mode to read: the launch
  // stops here, logged, like a play mode without parameters.
  if (!m_Setting->currentEnvironmentSetting()) {
    // No dialog is shown and no state is requested, so there is no retry from here. The text is
    // kept in m_StoppedError as well as logged.
    m_StoppedError = "[Asset] No environment to launch with: the settings asset lists none.";
    Engine::Log::Error(*m_StoppedError, this);
    co_return;
  }
  auto parameters = BuildInitializationOperation();
  if (!parameters) {
    auto mode = static_cast<PlayMode>(m_Setting->currentEnvironmentSetting()->PlayMode);
    m_StoppedError = "[Asset] Invalid PlayMode: " + Platform::Packages::ToString(mode);
    Engine::Log::Error(*m_StoppedError, this);
    co_return;
  }

  // The parameters are moved out, so they must not be read after this line.
  auto operation = m_Package->InitializeAsync(std::move(*parameters));
  co_await operation;
  if (operation->Status() == OperationStatus::Succeeded) {
    Engine::Log::Info("[Asset] Initialize package : " + m_PackageName, this);
    m_Fsm->ChangeState(UpdateState::RequestVersion);
  } else {
    Engine::Log::Error("[Asset] Initialize package failed : " + m_PackageName + " : " + operation->Error(), this);
    ShowError(UpdateState::Initialize);
  }
}

// Maps the environment's play-mode number to parameters. The default of 2 selects host mode; a
// number without a case, such as 4, gives nullopt, which the caller turns into a stopped launch.
// The current environment must not be null here.
std::optional<InitializeParameters> AssetUpdate::BuildInitializationOperation() {
  switch (static_cast<PlayMode>(m_Setting->currentEnvironmentSetting()->PlayMode)) {
    case PlayMode::EditorSimulate: return BuildSimulateMode();
    case PlayMode::Offline: return BuildOfflineMode();
    case PlayMode::Host: return BuildHostMode();
    case PlayMode::Web: return BuildWebMode();
    default: return std::nullopt;
  }
}

std::optional<InitializeParameters> AssetUpdate::BuildSimulateMode() {
  InitializeParameters parameters;
  parameters.playMode = PlayMode::EditorSimulate;
  // For the default package name this is the folder "GameArt" under the simulation root. No remote
  // services are set in this mode.
  parameters.contentFolder = PackageFileSystems::SimulationRoot() / m_PackageName;
  return parameters;
}

std::optional<InitializeParameters> AssetUpdate::BuildOfflineMode() {
  InitializeParameters parameters;
  parameters.playMode = PlayMode::Offline;
  parameters.builtInRoot = PackageFileSystems::BuiltInRoot();
  parameters.trustedPublicKey = PackageFileSystems::TrustedPublicKey();
  parameters.platform = m_Setting->CurrentPlatformName();
  return parameters;
}

std::optional<InitializeParameters> AssetUpdate::BuildHostMode() {
  std::string defaultHostServer = m_Setting->HostServer();
  std::string fallbackHostServer = m_Setting->FallbackHostServer();
  InitializeParameters parameters;
  parameters.playMode = PlayMode::Host;
  parameters.builtInRoot = PackageFileSystems::BuiltInRoot();
  parameters.cacheRoot = PackageFileSystems::CacheRoot();
  parameters.remoteServices = std::make_shared<RemoteServices>(defaultHostServer, fallbackHostServer);
  parameters.trustedPublicKey = PackageFileSystems::TrustedPublicKey();
  // Signed answers and manifests must be for this platform; the highest
  // sequence accepted is remembered in the data folder.
  parameters.platform = m_Setting->CurrentPlatformName();
  parameters.stateRoot = PackageFileSystems::StateRoot();
  return parameters;
}

std::optional<InitializeParameters> AssetUpdate::BuildWebMode() {
  // The web-server file system reads from the current environment's servers.
  InitializeParameters parameters;
  parameters.playMode = PlayMode::Web;
  parameters.remoteServices = std::make_shared<RemoteServices>(m_Setting->HostServer(), m_Setting->FallbackHostServer());
  parameters.trustedPublicKey = PackageFileSystems::TrustedPublicKey();
  parameters.platform = m_Setting->CurrentPlatformName();
  parameters.stateRoot = PackageFileSystems::StateRoot();
  return parameters;
}

// ===========================================================================
// RequestVersion

Engine::Routine AssetUpdate::RequestVersion_Enter() {
  auto operation = m_Package->RequestPackageVersionAsync(true, 60);
  co_await operation;
  if (operation->Status() == OperationStatus::Succeeded) {
    // Kept in a member because the next state passes it on to the manifest update; a retry of this
    // state overwrites it.
    m_PackageVersion = operation->PackageVersion();
    Engine::Log::Info("[Asset] Request package version : " + m_PackageVersion, this);
    m_Fsm->ChangeState(UpdateState::UpdateManifest);
  } else {
    Engine::Log::Error("[Asset] Request package version failed. " + operation->Error(), this);
    ShowError(UpdateState::RequestVersion);
  }
}

// ===========================================================================
// UpdateManifest

Engine::Routine AssetUpdate::UpdateManifest_Enter() {
  auto operation = m_Package->UpdatePackageManifestAsync(m_PackageVersion, 60);
  co_await operation;
  if (operation->Status() == OperationStatus::Succeeded) {
    Engine::Log::Info("[Asset] Update package manifest : " + m_PackageVersion, this);
    m_Fsm->ChangeState(UpdateState::CreateDownloader);
  } else {
    Engine::Log::Error("[Asset] Update package manifest failed : " + m_PackageVersion, this);
    Engine::Log::Warning(operation->Error(), this);
    // The retry repeats only this state, with the same m_PackageVersion; the version is not
    // requested again.
    ShowError(UpdateState::UpdateManifest);
  }
}

// ===========================================================================
// CreateDownloader, DownloadFiles

void AssetUpdate::CreateDownloader_Enter() {
  // Replaces the downloader of an earlier attempt, so the count and size below describe what is
  // still to be fetched according to the current plan.
  m_Downloader = m_Package->CreateResourceDownloader(kDownloadingMaxNum, kFailedTryAgain, 60);
  int32_t count = m_Downloader->TotalDownloadCount();
  if (count == 0) {
    Engine::Log::Info("[Asset] Not found any download files !", this);
    // Nothing to fetch means nothing to ask: the download question and the DownloadFiles state are
    // both skipped.
    m_Fsm->ChangeState(UpdateState::StartGame);
    return;
  }
  int64_t bytes = m_Downloader->TotalDownloadBytes();
  // The conversion to float comes before the divisions to keep the fraction: 1572864 bytes give
  // 1.5, where integer division would give 1. Only the log uses this value; the view gets the
  // exact byte count.
  float megabytes = static_cast<float>(bytes) / 1024.0f / 1024.0f;
  Engine::Log::Info("[Asset] Found " + std::to_string(count) + " download files, " + "total size " +
                        FloatText(megabytes) + " MB",
                    this);
  auto weak = Weak();
  // The flow waits in this state until the player answers; the answer moves it on through
  // OnDownloadConfirm.
  m_View->ShowDownloadMessage(count, bytes, [weak](bool confirm) {
    if (auto self = weak.lock(); self && !self->IsDestroyed()) self->OnDownloadConfirm(confirm);
  });
}

void AssetUpdate::OnDownloadConfirm(bool confirm) {
  if (confirm) {
    m_Fsm->ChangeState(UpdateState::DownloadFiles);
  } else {
    // Declining ends the application, as the game is not started without the files.
    Engine::Application::Quit();
  }
}

Engine::Routine AssetUpdate::DownloadFiles_Enter() {
  auto weak = Weak();
  // Both callbacks are set before StartDownload begins the download, so that no early error or
  // progress report is missed.
  m_Downloader->SetDownloadErrorCallback([weak](const Platform::Packages::DownloadError& record) {
    if (auto self = weak.lock(); self && !self->IsDestroyed()) self->OnDownloadError(record);
  });
  m_Downloader->SetDownloadUpdateCallback([weak](const Platform::Packages::DownloadProgress& record) {
    if (auto self = weak.lock(); self && !self->IsDestroyed()) self->OnDownloadUpdate(record);
  });
  // Waiting for the inner routine keeps this enter routine running until the download has ended.
  co_await StartCoroutine(StartDownload());
}

Engine::Routine AssetUpdate::StartDownload() {
  // The local copy stays with the downloader being awaited. A retry can put a new one in
  // m_Downloader meanwhile, and the status read below must belong to the download that was started
  // here.
  auto downloader = m_Downloader;
  // Clears the progress left by an earlier attempt.
  m_View->Setprogress(0.0f);
  downloader->BeginDownload();
  co_await downloader;
  // There is no failure branch because errors arrive through OnDownloadError, which shows the
  // dialog.
  if (downloader->Status() == OperationStatus::Succeeded) m_Fsm->ChangeState(UpdateState::StartGame);
}

void AssetUpdate::OnDownloadUpdate(const Platform::Packages::DownloadProgress& record) {
  m_View->UpdateDownloadData(record);
}

void AssetUpdate::OnDownloadError(const Platform::Packages::DownloadError& record) {
  Engine::Log::Error("[Asset] Download error. " + record.errorInfo, this);
  auto weak = Weak();
  // DownloadFiles is the state shown in the dialog, but the retry goes to CreateDownloader: a
  // fresh downloader is made and, if files remain, the player is asked again.
  ShowError(UpdateState::DownloadFiles, [weak] {
    if (auto self = weak.lock(); self && !self->IsDestroyed()) self->m_Fsm->ChangeState(UpdateState::CreateDownloader);
  });
}

// ===========================================================================
// Error

// The retry of one failure: runs the failure's callback, or requests the
// failed state again.
class AssetUpdate::RetryAction : public std::enable_shared_from_this<RetryAction> {
 public:
  // An empty callback is allowed and selects the plain retry of `state`.
  RetryAction(UpdateState state, std::function<void()> callback, std::weak_ptr<AssetUpdate> launcher)
      : m_State(state), m_Callback(std::move(callback)), m_Launcher(std::move(launcher)) {}

  // Called by the error dialog. It runs the retry at once when Error is current or the machine is
  // idle, and otherwise hands it to a waiting routine. After the launcher's end it does nothing.
  void Retry() {
    auto launcher = m_Launcher.lock();
    if (!launcher || launcher->IsDestroyed()) return;
    auto& fsm = *launcher->m_Fsm;
    // A tap that comes before the held-back Error has been entered would be
    // ignored by the machine (the failed state is still current) and Error
    // would then land with the dialog closed: the tap waits for Error.
    if (fsm.State() != UpdateState::Error && (fsm.IsInTransition() || fsm.HeldRequest())) {
      // The routine needs its own share of this object, because the dialog may drop its callback
      // before the wait is over.
      auto self = shared_from_this();
      launcher->StartCoroutine(RetryOnceErrorIsCurrent(self));
      return;
    }
    Run(*launcher);
  }

 private:
  // The callback replaces the state request and does not add to it, so a callback has to change
  // the state itself.
  void Run(AssetUpdate& launcher) {
    if (m_Callback) {
      m_Callback();
    } else {
      launcher.m_Fsm->ChangeState(m_State);
    }
  }
  // Static with an owning parameter: the coroutine frame holds the action across the wait, which a
  // bare `this` would not do.
  static Engine::Routine RetryOnceErrorIsCurrent(std::shared_ptr<RetryAction> self) {
    // Named before the co_await: see Engine/Core/Routine.h on capturing lambdas.
    auto errorIsCurrent = [self] {
      auto launcher = self->m_Launcher.lock();
      // A launcher that is gone counts as ready, so the wait ends instead of polling for a state
      // that can no longer come.
      if (!launcher || launcher->IsDestroyed()) return true;
      auto& fsm = *launcher->m_Fsm;
      // The second part covers a machine that has settled elsewhere with no request held: Error is
      // no longer on its way, so waiting on would never end.
      return fsm.State() == UpdateState::Error || (!fsm.IsInTransition() && !fsm.HeldRequest());
    };
    co_await Engine::WaitUntil(std::move(errorIsCurrent));
    // Checked again because the launcher may have been destroyed during the wait, which also ends
    // it.
    if (auto launcher = self->m_Launcher.lock(); launcher && !launcher->IsDestroyed()) self->Run(*launcher);
  }

  UpdateState m_State;
  std::function<void()> m_Callback;
  // Weak, so that an open error dialog does not keep the launcher alive.
  std::weak_ptr<AssetUpdate> m_Launcher;
};

// The common end of the failure paths that offer a retry. `state` names the failed step for the
// dialog and is requested again unless `callback` is given.
void AssetUpdate::ShowError(UpdateState state, std::function<void()> callback) {
  // Must be owned by a shared_ptr, since Retry calls shared_from_this(). The lambda given to the
  // view carries that ownership.
  auto retry = std::make_shared<RetryAction>(state, std::move(callback), Weak());
  // This request may be held back while the failed state is still being entered, so the dialog can
  // be open before Error is current; RetryAction handles a tap in that gap.
  m_Fsm->ChangeState(UpdateState::Error);
  m_View->ShowError(state, [retry] { retry->Retry(); });
}

}  // namespace Game::Core

// The enter methods are registered as an UpdateState name followed by "_Enter", so a renamed state
// needs its method and this string renamed with it. ClearCache and Error have no enter method
// here.
ENGINE_TYPE(Game::Core::AssetUpdate,
  type.Base<Engine::Behaviour>()
      .Field("m_View", &Self::m_View, Engine::MemberFlags::Private)
      .Method("Initialize_Enter", &Self::Initialize_Enter)
      .Method("RequestVersion_Enter", &Self::RequestVersion_Enter)
      .Method("UpdateManifest_Enter", &Self::UpdateManifest_Enter)
      .Method("CreateDownloader_Enter", &Self::CreateDownloader_Enter)
      .Method("DownloadFiles_Enter", &Self::DownloadFiles_Enter)
      .Method("StartGame_Enter", &Self::StartGame_Enter);
)

ENGINE_TYPE(Game::Core::UpdateState,
  type.Value("Initialize", Self::Initialize)
      .Value("RequestVersion", Self::RequestVersion)
      .Value("UpdateManifest", Self::UpdateManifest)
      .Value("CreateDownloader", Self::CreateDownloader)
      .Value("DownloadFiles", Self::DownloadFiles)
      .Value("ClearCache", Self::ClearCache)
      .Value("StartGame", Self::StartGame)
      .Value("Error", Self::Error);
)

ENGINE_TYPE(Game::Core::AssetError,
  type.Value("InitializeFailed", Self::InitializeFailed)
      .Value("PackageVersionRequestFailed", Self::PackageVersionRequestFailed)
      .Value("PackageManifestUpdateFailed", Self::PackageManifestUpdateFailed);
)
