// The asset manager's non-template part.
//
//   1. Tables, settings and helpers
//   2. Initialisation
//   3. Assets
//   4. Instantiation and instances
//   5. Scenes
#include "Scripts/Core/Assets/AssetManager.h"

#include <algorithm>

#include "Platform/Packages/PackageManager.h"
#include "Platform/Packages/ResourcePackage.h"
#include "Platform/Packages/SceneHandle.h"
#include "Platform/Packages/SimulatedBuild.h"
#include "Scripts/Core/Assets/AssetReference.h"
#include "Scripts/Core/Assets/AssetSettings.h"
#include "Scripts/Core/Common/SingletonScriptableObject.h"

namespace Game::Core {

using Platform::Packages::AllAssetsHandle;
using Platform::Packages::AssetHandle;
using Platform::Packages::AsyncOperation;
using Platform::Packages::OperationStatus;
using Platform::Packages::PackageManager;
using Platform::Packages::ResourcePackage;
using Platform::Packages::SceneHandle;

// =============================================================================
// 1. Tables, settings and helpers
// =============================================================================

AssetManager::Table<std::shared_ptr<AssetHandle>>& AssetManager::Handles() {
  // A function-local static is built on first use, so the table exists even when another file's
  // static initialiser asks for it first. The reference returned is to one table shared by all
  // callers. ReleaseAsset takes a key out of this table and out of Assets together.
  static Table<std::shared_ptr<AssetHandle>> table;
  return table;
}

// An entry here can outlast the object it refers to, which is why ContainsAsset tests the
// reference as well as the key.
AssetManager::Table<Engine::Ref<Engine::Object>>& AssetManager::Assets() {
  static Table<Engine::Ref<Engine::Object>> table;
  return table;
}

// A handle enters this table once its load has succeeded (OnLoadSceneCompleted) and leaves it
// before its unload starts (TakeSceneForUnload). A scene that is still loading or already
// unloading is therefore not found here.
AssetManager::Table<std::shared_ptr<SceneHandle>>& AssetManager::Scenes() {
  static Table<std::shared_ptr<SceneHandle>> table;
  return table;
}

// Holds the text of the latest failed load for a key. A later success for the same key erases it,
// and SceneLoadError reads it.
AssetManager::Table<std::string>& AssetManager::SceneErrors() {
  static Table<std::string> table;
  return table;
}

// Maps a key to a shared list of its instances. The list is held by shared pointer, so a caller of
// GetInstances sees the same vector the manager edits.
AssetManager::InstanceTable& AssetManager::Instances() {
  static InstanceTable table;
  return table;
}

// One immutable empty list stands in for unknown keys, so GetInstances can return a non-null list
// without adding an entry to the table.
const AssetManager::InstanceList& AssetManager::NoInstanceList() {
  static const InstanceList list = std::make_shared<const std::vector<Engine::Ref<Engine::GameObject>>>();
  return list;
}

// Null until Initialize or InitializeAsync sets it. Code that needs it goes through Package(),
// which turns the null case into an exception.
std::shared_ptr<ResourcePackage> AssetManager::_package;
// This setting governs the invalid-key report in ThrowInvalidKeyException, while the two flags
// below govern Warn and Error. They are independent: setting s_SuppressErrorLogs does not silence
// the invalid-key report.
AssetManager::ExceptionHandleType AssetManager::s_ExceptionHandle = ExceptionHandleType::Log;
bool AssetManager::s_SuppressWarningLogs = false;
bool AssetManager::s_SuppressErrorLogs = false;

AssetManager::ExceptionHandleType AssetManager::ExceptionHandle() noexcept { return s_ExceptionHandle; }
void AssetManager::SetExceptionHandle(ExceptionHandleType value) noexcept { s_ExceptionHandle = value; }
bool AssetManager::SuppressWarningLogs() noexcept { return s_SuppressWarningLogs; }
void AssetManager::SetSuppressWarningLogs(bool value) noexcept { s_SuppressWarningLogs = value; }
bool AssetManager::SuppressErrorLogs() noexcept { return s_SuppressErrorLogs; }
void AssetManager::SetSuppressErrorLogs(bool value) noexcept { s_SuppressErrorLogs = value; }

// Throws MissingObjectError rather than dereferencing null, so every load or version query made
// before initialisation fails with a message that names the remedy.
ResourcePackage& AssetManager::Package() {
  if (!_package)
    throw Engine::MissingObjectError("The asset manager has no resource package: call AssetManager::Initialize first.");
  return *_package;
}

// The text is copied into `result` even when the key is rejected, so callers can still pass it to
// a failure callback or a message. The copy also gives lambdas and coroutines a string of their
// own, independent of the caller's key.
bool AssetManager::GuardKey(const Key& key, std::string& result) {
  result.assign(key.Text());
  return key.IsValid();
}

// Logs and returns; it throws nothing itself, so callers must leave their own work after calling
// it. Every setting except Suppress leads to the log line.
void AssetManager::ThrowInvalidKeyException(const Key& key) {
  if (s_ExceptionHandle == ExceptionHandleType::Suppress) return;
  std::string guarded;
  GuardKey(key, guarded);
  Engine::Log::Error(AssetExceptions::CannotFindAssetByKey(guarded));
}

void AssetManager::Warn(const std::string& message, const Engine::Object* context) {
  if (!s_SuppressWarningLogs) Engine::Log::Warning(message, context);
}

void AssetManager::Error(const std::string& message) {
  if (!s_SuppressErrorLogs) Engine::Log::Error(message);
}

std::string AssetManager::PackageVersion() { return Package().GetPackageVersion(); }

// =============================================================================
// 2. Initialisation
// =============================================================================

namespace {

// The package of that name, created when there is none; null when the name
// cannot name a package.
std::shared_ptr<ResourcePackage> GetOrCreatePackage(const std::string& name) {
  if (auto package = PackageManager::GetPackage(name)) return package;
  // Only ArgumentError, the answer to an unusable name, becomes null. Any other exception passes
  // on to the caller.
  try {
    return PackageManager::CreatePackage(name);
  } catch (const Engine::ArgumentError&) {
    return nullptr;
  }
}

}  // namespace

// The synchronous form only finds or creates the package and makes it the default one. It does not
// run the package's own initialisation, version request or manifest update, which InitializeAsync
// does. `_package` is assigned before the test, so after a failed call Package() throws.
void AssetManager::Initialize() {
  const std::string name = SingletonScriptableObject<AssetSettings>::Instance()->Package();
  _package = GetOrCreatePackage(name);
  if (!_package) {
    Engine::Log::Error("[InitPackages] Package is null. PackageName: " + name);
    return;
  }
  PackageManager::SetDefaultPackage(_package);
}

// Runs the start-up steps in sequence, suspending at each operation. The callback means success: a
// step that fails ends the routine without calling it. When a package is already set, the callback
// runs at once and the steps are skipped.
Engine::Routine AssetManager::InitializeAsync(std::function<void()> callback) {
  if (_package) {
    if (callback) callback();
    co_return;
  }
  PackageManager::Initialize();
  Engine::Ref<AssetSettings> settings = SingletonScriptableObject<AssetSettings>::Instance();
  settings->Initialize();
  const std::string name = settings->Package();
  _package = GetOrCreatePackage(name);
  if (!_package) {
    Engine::Log::Error("[InitPackages] Package is null. PackageName: " + name);
    co_return;
  }

  Engine::Log::Info("[Initialize] Initialize Package...");
  Platform::Packages::InitializeParameters parameters;
  parameters.playMode = Platform::Packages::PlayMode::EditorSimulate;
  // The folder is derived from the same name the package was created with, so the name in
  // AssetSettings decides both.
  parameters.contentFolder = Platform::Packages::SimulatedBuild::PackageRootDirectory(name);
  std::shared_ptr<AsyncOperation> initialize = _package->InitializeAsync(std::move(parameters));
  co_await initialize;
  // The await ends when the operation finishes, whether it succeeded or not, so the status has to
  // be tested before the next step may rely on it. The two later steps follow the same pattern.
  if (initialize->Status() != OperationStatus::Succeeded) co_return;

  Engine::Log::Info("[Initialize] Request Package Version...");
  auto version = _package->RequestPackageVersionAsync(true, 60);
  co_await version;
  if (version->Status() != OperationStatus::Succeeded) co_return;

  Engine::Log::Info("[Initialize] Update Package Manifest... Version: " + version->PackageVersion());
  // The version text obtained by the previous step selects the manifest, so these two steps cannot
  // be swapped or run side by side.
  std::shared_ptr<AsyncOperation> manifest = _package->UpdatePackageManifestAsync(version->PackageVersion(), 60);
  co_await manifest;
  if (manifest->Status() != OperationStatus::Succeeded) co_return;

  if (callback) callback();
}

// =============================================================================
// 3. Assets
// =============================================================================

bool AssetManager::ContainsHandle(const Key& key) {
  // An absent key is a caller's mistake and throws. A key that is present but unknown simply gives
  // false.
  if (!key.IsPresent()) throw Engine::ArgumentNullError("key");
  return Handles().find(key.Text()) != Handles().end();
}

bool AssetManager::ContainsAsset(const Key& key) {
  if (!key.IsPresent()) throw Engine::ArgumentNullError("key");
  auto& assets = Assets();
  auto it = assets.find(key.Text());
  // Finding the key is not enough: the stored reference must still lead to an object. An entry
  // whose reference tests false counts as not contained.
  return it != assets.end() && static_cast<bool>(it->second);
}

// An invalid key is reported, while a valid key with no handle is ignored, so releasing the same
// key twice does nothing the second time.
void AssetManager::ReleaseAsset(const Key& key) {
  std::string guarded;
  if (!GuardKey(key, guarded)) return ThrowInvalidKeyException(key);
  auto& handles = Handles();
  auto it = handles.find(guarded);
  if (it == handles.end()) return;
  // The handle is moved out first because the erase destroys the table entry. Both tables are
  // cleared before Release, so code that runs during the release already finds the key gone.
  std::shared_ptr<AssetHandle> handle = std::move(it->second);
  handles.erase(it);
  Assets().erase(guarded);
  if (handle) handle->Release();
}

// The operation returned by the package is dropped, so a caller gets no sign of when the unloading
// ends.
void AssetManager::UnloadUnusedAssets() { Package().UnloadUnusedAssetsAsync(10); }

// =============================================================================
// 4. Instantiation and instances
// =============================================================================

std::shared_ptr<AssetHandle> AssetManager::StartAssetLoad(const std::string& key) {
  return Package().LoadAssetAsync(key, 0, {});
}

std::shared_ptr<AllAssetsHandle> AssetManager::StartAssetListLoad(const std::string& key) {
  return Package().LoadAllAssetsAsync(key, 0);
}

std::shared_ptr<AssetHandle> AssetManager::LoadTemplate(const std::string& key) {
  // No type filter in the package: a key that holds no template then
  // succeeds without an instance and is reported as such.
  return Package().LoadAssetAsync(key, 0, {});
}

// This overload and the one below differ only in the lambda that places the instance. The parent
// is captured by value, because the lambda runs when the template has loaded, possibly long after
// the caller's arguments are gone.
void AssetManager::InstantiateAsync(const Key& key, const Engine::Ref<Engine::Transform>& parent,
                                    InstanceCallback onSucceeded, FailedCallback onFailed) {
  InstantiateWith(
      key, [parent](AssetHandle& handle) { return handle.InstantiateSync(parent); }, std::move(onSucceeded),
      std::move(onFailed));
}

void AssetManager::InstantiateAsync(const Key& key, Engine::Vector3 position, Engine::Quaternion rotation,
                                    const Engine::Ref<Engine::Transform>& parent, InstanceCallback onSucceeded,
                                    FailedCallback onFailed) {
  InstantiateWith(
      key, [position, rotation, parent](AssetHandle& handle) { return handle.InstantiateSync(position, rotation, parent); },
      std::move(onSucceeded), std::move(onFailed));
}

// Takes an OwnedKey by value where the callback form takes a reference: the routine can stay
// suspended beyond the caller's statement and needs its own key. This function is not itself a
// coroutine; it hands everything to InstantiateRoutine.
Engine::Routine AssetManager::InstantiateCoroutine(OwnedKey key, Engine::Ref<Engine::Transform> parent,
                                                   InstanceCallback onSucceeded, FailedCallback onFailed) {
  return InstantiateRoutine(
      std::move(key), [parent](AssetHandle& handle) { return handle.InstantiateSync(parent); }, std::move(onSucceeded),
      std::move(onFailed));
}

Engine::Routine AssetManager::InstantiateCoroutine(OwnedKey key, Engine::Vector3 position, Engine::Quaternion rotation,
                                                   Engine::Ref<Engine::Transform> parent, InstanceCallback onSucceeded,
                                                   FailedCallback onFailed) {
  return InstantiateRoutine(
      std::move(key),
      [position, rotation, parent](AssetHandle& handle) { return handle.InstantiateSync(position, rotation, parent); },
      std::move(onSucceeded), std::move(onFailed));
}

// The callback form. An invalid key ends in onFailed straight away and no load is started.
void AssetManager::InstantiateWith(const Key& key, Instantiation instantiate, InstanceCallback onSucceeded,
                                   FailedCallback onFailed) {
  std::string guarded;
  if (!GuardKey(key, guarded)) return Call(onFailed, guarded);
  Guarded([&] {
    // The completion lambda copies the key text, the placement and both callbacks, since the load
    // may finish after this function has returned and its locals are gone.
    LoadTemplate(guarded)->Completed([guarded, instantiate, onSucceeded, onFailed](AssetHandle& handle) {
      OnInstantiateCompleted(handle, guarded, instantiate(handle), onSucceeded, onFailed);
    });
  });
}

// The coroutine form of InstantiateWith: it awaits the handle instead of registering a completion,
// then ends in the same OnInstantiateCompleted, so both forms record and report instances alike.
Engine::Routine AssetManager::InstantiateRoutine(OwnedKey key, Instantiation instantiate, InstanceCallback onSucceeded,
                                                 FailedCallback onFailed) {
  std::string guarded;
  if (!GuardKey(key, guarded)) {
    Call(onFailed, guarded);
    co_return;
  }
  // The local shared pointer keeps the handle alive across the await, and the next steps still
  // read from it.
  std::shared_ptr<AssetHandle> handle = LoadTemplate(guarded);
  co_await handle;
  OnInstantiateCompleted(*handle, guarded, instantiate(*handle), onSucceeded, onFailed);
}

void AssetManager::OnInstantiateCompleted(const AssetHandle& handle, const std::string& key,
                                          const Engine::Ref<Engine::GameObject>& instance,
                                          const InstanceCallback& onSucceeded, const FailedCallback& onFailed) {
  // The load status is tested before the instance. A failed load thus only calls onFailed, while a
  // load that succeeded without yielding an instance also logs that the key cannot be
  // instantiated.
  if (handle.Status() != OperationStatus::Succeeded) return Call(onFailed, key);
  if (!instance) {
    Error(AssetExceptions::CannotInstantiateKey(key));
    return Call(onFailed, key);
  }
  // The list is created with the first successful instance of a key and extended afterwards:
  // instantiating "Coin" twice leaves one entry whose list holds two references.
  auto& instances = Instances();
  auto it = instances.find(key);
  if (it == instances.end())
    it = instances.emplace(key, std::make_shared<std::vector<Engine::Ref<Engine::GameObject>>>()).first;
  it->second->push_back(instance);
  // The instance is listed and tagged before the callback runs, so onSucceeded may already call
  // GetInstances or ReleaseInstance for it.
  TraceObjectDestroyed(key, instance);
  Call(onSucceeded, key, instance);
}

// Stores the key on the instance itself through an added AssetReference component. The instance
// must not be null; OnInstantiateCompleted has checked that.
void AssetManager::TraceObjectDestroyed(const std::string& key, const Engine::Ref<Engine::GameObject>& instance) {
  instance->AddComponent<AssetReference>()->key = key;
}

// For a known key this returns the live list, not a copy: later instantiations and releases show
// through it. A caller that releases instances while looping should copy the vector first, because
// ReleaseInstance erases from it and invalidates iterators.
AssetManager::InstanceList AssetManager::GetInstances(const Key& key) {
  if (!key.IsPresent()) throw Engine::ArgumentNullError("key");
  auto& instances = Instances();
  auto it = instances.find(key.Text());
  return it == instances.end() ? NoInstanceList() : it->second;
}

// Only forgets the key's list; no object is destroyed here. A list obtained earlier from
// GetInstances stays valid through its shared pointer, but it is no longer updated.
void AssetManager::ReleaseInstances(const Key& key) {
  if (!key.IsPresent()) throw Engine::ArgumentNullError("key");
  auto& instances = Instances();
  if (auto it = instances.find(key.Text()); it != instances.end()) instances.erase(it);
}

void AssetManager::ReleaseInstance(const Key& key, const Engine::Ref<Engine::GameObject>& instance) {
  std::string guarded;
  if (!GuardKey(key, guarded)) return ThrowInvalidKeyException(key);
  // A null instance is ignored without a warning, and the checks below can then use it freely.
  if (!instance) return;
  auto& instances = Instances();
  if (auto it = instances.find(guarded); it != instances.end()) {
    auto& list = *it->second;
    // Entries are matched by instance id. The Get() test in the predicate skips empty references,
    // which have no id to ask for.
    const int64_t id = instance->GetInstanceID();
    auto entry = std::find_if(list.begin(), list.end(),
                              [id](const Engine::Ref<Engine::GameObject>& go) { return go.Get() && go->GetInstanceID() == id; });
    if (entry != list.end()) {
      list.erase(entry);
      // The entry goes with its last instance: with three listed, the first two releases shrink
      // the list and the third removes the key. The erase may destroy the vector behind `list`, so
      // nothing may touch `list` after it.
      if (list.empty()) instances.erase(it);
      return;
    }
  }
  // Reached in two cases: the key has no list at all, or its list does not hold this instance.
  // Neither changes the table.
  Warn(AssetExceptions::NoInstanceKeyInitialized(guarded), instance.Get());
}

// =============================================================================
// 5. Scenes
// =============================================================================

void AssetManager::LoadSceneAsync(const Key& key, SceneCallback onSucceeded, FailedCallback onFailed,
                                  Engine::LoadSceneMode loadMode, Engine::LocalPhysicsMode physicsMode, bool suspendLoad,
                                  bool activateOnLoad, uint32_t priority) {
  std::string guarded;
  if (!GuardKey(key, guarded)) return Call(onFailed, guarded);
  auto& scenes = Scenes();
  // A scene already in the table is not loaded again. The load mode, physics mode, suspend flag
  // and priority of this call then have no effect, and only activateOnLoad still matters.
  if (auto it = scenes.find(guarded); it != scenes.end()) {
    if (activateOnLoad) ActivateScene(it->second, onSucceeded);
    else Call(onSucceeded, it->second->SceneObject());
    return;
  }
  Guarded([&] {
    std::shared_ptr<SceneHandle> handle = Package().LoadSceneAsync(guarded, loadMode, physicsMode, suspendLoad, priority);
    // The lambda does not capture `handle`: a handle owning a callback that owns the handle would
    // keep itself alive. It gets the shared pointer the Scenes table needs from shared_from_this
    // instead.
    handle->Completed([guarded, onSucceeded, onFailed](SceneHandle& h) {
      OnLoadSceneCompleted(std::static_pointer_cast<SceneHandle>(h.shared_from_this()), guarded, onSucceeded, onFailed);
    });
  });
}

// The coroutine form of LoadSceneAsync, with the same reuse of loaded scenes. It adds onProgress,
// which is not called for a scene that is already in the table.
Engine::Routine AssetManager::LoadSceneCoroutine(OwnedKey key, SceneCallback onSucceeded, FailedCallback onFailed,
                                                 ProgressCallback onProgress, Engine::LoadSceneMode loadMode,
                                                 Engine::LocalPhysicsMode physicsMode, bool suspendLoad,
                                                 bool activateOnLoad, uint32_t priority) {
  std::string guarded;
  if (!GuardKey(key, guarded)) {
    Call(onFailed, guarded);
    co_return;
  }
  auto& scenes = Scenes();
  if (auto it = scenes.find(guarded); it != scenes.end()) {
    if (activateOnLoad) ActivateScene(it->second, onSucceeded);
    else Call(onSucceeded, it->second->SceneObject());
    co_return;
  }
  std::shared_ptr<SceneHandle> handle = Package().LoadSceneAsync(guarded, loadMode, physicsMode, suspendLoad, priority);
  // Polls once per frame rather than awaiting the handle, so that progress can be reported in
  // between. Completion is tested first: a handle that is done at the third check gives two
  // progress calls, and one that is done at once gives none. Callers should take completion from
  // onSucceeded or onFailed, not from a final progress value.
  for (;;) {
    if (handle->IsDone()) {
      OnLoadSceneCompleted(handle, guarded, onSucceeded, onFailed);
      co_return;
    }
    if (onProgress) onProgress(handle->Progress());
    co_await Engine::NextFrame();
  }
}

void AssetManager::OnLoadSceneCompleted(const std::shared_ptr<SceneHandle>& handle, const std::string& key,
                                        const SceneCallback& onSucceeded, const FailedCallback& onFailed) {
  if (handle->Status() != OperationStatus::Succeeded) {
    // The fallback text keeps the stored error from being empty, because an empty result of
    // SceneLoadError stands for no recorded error. insert_or_assign replaces the text of an
    // earlier failure.
    SceneErrors().insert_or_assign(key, handle->Error().empty() ? "the scene did not load" : handle->Error());
    return Call(onFailed, key);
  }
  // Without this, SceneLoadError would go on returning an old failure for a scene that has since
  // loaded.
  SceneErrors().erase(key);
  // Two overlapping loads of one key: the table keeps the first handle; the
  // later completion still reports its own (loaded) scene.
  Scenes().emplace(key, handle);
  Call(onSucceeded, handle->SceneObject());
}

// onSucceeded is handed over to the handle's completion rather than called here, and it receives
// the scene read from the handle at that moment.
void AssetManager::ActivateScene(const std::shared_ptr<SceneHandle>& handle, const SceneCallback& onSucceeded) {
  handle->ActivateScene();
  handle->Completed([onSucceeded](SceneHandle& h) { Call(onSucceeded, h.SceneObject()); });
}

// The common first half of both unload forms. A null result means onFailed has already been
// called, so callers just return and must not report again. `guarded` receives the key text they
// need for their own callbacks.
std::shared_ptr<SceneHandle> AssetManager::TakeSceneForUnload(const Key& key, std::string& guarded,
                                                              const FailedCallback& onFailed) {
  if (!GuardKey(key, guarded)) {
    Call(onFailed, guarded);
    return nullptr;
  }
  auto& scenes = Scenes();
  auto it = scenes.find(guarded);
  if (it == scenes.end()) {
    Call(onFailed, guarded);
    return nullptr;
  }
  // Moved out because the erase destroys the entry; from here on the caller's pointer keeps the
  // handle alive. A second unload of the same key while the first is running finds no entry and
  // ends in onFailed.
  std::shared_ptr<SceneHandle> handle = std::move(it->second);
  scenes.erase(it);  // before the unload, whatever its outcome
  return handle;
}

void AssetManager::UnloadSceneAsync(const Key& key, KeyCallback onSucceeded, FailedCallback onFailed,
                                    bool autoReleaseHandle) {
  (void)autoReleaseHandle;
  std::string guarded;
  std::shared_ptr<SceneHandle> handle = TakeSceneForUnload(key, guarded, onFailed);
  if (!handle) return;
  Guarded([&] {
    // The key text and callbacks are copied into the lambda because the unload may complete after
    // this function has returned.
    handle->UnloadAsync()->Completed([guarded, onSucceeded, onFailed](AsyncOperation& op) {
      OnUnloadSceneCompleted(op, guarded, onSucceeded, onFailed);
    });
  });
}

Engine::Routine AssetManager::UnloadSceneCoroutine(OwnedKey key, KeyCallback onSucceeded, FailedCallback onFailed,
                                                   bool autoReleaseHandle) {
  (void)autoReleaseHandle;
  std::string guarded;
  std::shared_ptr<SceneHandle> handle = TakeSceneForUnload(key, guarded, onFailed);
  if (!handle) co_return;
  // Kept in a local so that the operation still exists after the await, when its status is read.
  std::shared_ptr<AsyncOperation> unload = handle->UnloadAsync();
  co_await unload;
  OnUnloadSceneCompleted(*unload, guarded, onSucceeded, onFailed);
}

void AssetManager::OnUnloadSceneCompleted(const AsyncOperation& operation, const std::string& key,
                                          const KeyCallback& onSucceeded, const FailedCallback& onFailed) {
  if (operation.Status() == OperationStatus::Succeeded) Call(onSucceeded, key);
  else Call(onFailed, key);
}

// Empty for an invalid key as well as for one without a recorded failure, and unlike TryGetScene
// it logs nothing in either case.
std::string AssetManager::SceneLoadError(const Key& key) {
  std::string guarded;
  if (!GuardKey(key, guarded)) return {};
  auto& errors = SceneErrors();
  auto it = errors.find(guarded);
  return it == errors.end() ? std::string() : it->second;
}

bool AssetManager::TryGetScene(const Key& key, std::shared_ptr<SceneHandle>& scene) {
  // Cleared first, so whenever the result is false the caller's pointer is null and not a scene
  // from an earlier call.
  scene.reset();
  std::string guarded;
  if (!GuardKey(key, guarded)) {
    // An invalid key is reported as an error under the ExceptionHandle setting, whereas a valid
    // key without a loaded scene only gives the warning below.
    ThrowInvalidKeyException(key);
    return false;
  }
  auto& scenes = Scenes();
  if (auto it = scenes.find(guarded); it != scenes.end()) {
    scene = it->second;
    return true;
  }
  Warn("No scene with key=" + guarded + " has been loaded through AssetManager.");
  return false;
}

}  // namespace Game::Core
