// Game::Core::AssetManager: the static entry point for assets, object
// templates and scenes of one resource package, addressed by location key.
//
// Tables (made on first use, never replaced, live for the process):
//   _handles    the handle of each successful single-asset load, per key
//   _assets     the asset of each successful single-asset load, per key
//               (_handles and _assets always hold the same keys)
//   _scenes     the scene handle of each scene loaded through the manager
//   (scene errors) the package's reason for the last failed load of each
//               scene key, until a load of that key succeeds (SceneLoadError)
//   _instances  the live instances made from each key, in completion order
//
// Every operation exists as a callback form (`...Async`, returns at once)
// and a routine form (`...Coroutine`, a routine the caller starts on a
// behaviour of its choice). Callbacks receive the guarded key: the caller's
// key, or "" for a missing one.
//
// Key rule: a key is valid when it is present and not empty (blanks count as
// valid). Loads answer an invalid key through onFailed without a log line;
// queries (GetAsset, TryGetAsset, ReleaseAsset, TryGetScene, ReleaseInstance)
// log "Cannot find any asset by key=." at error level unless the policy is
// Suppress (SuppressErrorLogs does not mute it) and never throw.
//
// Exception policy (ExceptionHandle) of the callback forms: an exception
// raised while the form starts its package operation and subscribes to its
// completion (including a completion that runs at once because the handle is
// already final, with the caller's callbacks) is logged (Log, the default),
// passed to the caller (Throw) or dropped (Suppress); onFailed is not called
// for it. A load before a package is bound fails there with
// Engine::MissingObjectError. Completions that run later, from the package's
// frame step, are not guarded here: the frame step logs an exception of one
// operation's completion and goes on with the others (each load has its own
// handle). The routine forms guard nothing: an exception ends the routine
// and its host logs it.
//
// Changes made inside a callback: the callbacks run after the tables are
// updated (a loaded asset is stored before onSucceeded), so a callback may
// release, load again or unload the same key, or start anything else; the
// value it was handed stays readable for the call (its Ref holds it).
//
// Type tests ("is a T") use the C++ types and the engine's type registry, so
// an asset of a derived type satisfies a load of its base. Object templates
// are Engine::ObjectTemplate assets; an instantiation loads its key as one.
//
// Threads: main thread only (the package and the engine are main-thread).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Engine/Core/Errors.h"
#include "Engine/Scene/GameObject.h"
#include "Engine/Core/Log.h"
#include "Engine/Core/Object.h"
#include "Engine/Assets/ObjectTemplate.h"
#include "Engine/Math/Quaternion.h"
#include "Engine/Core/Routine.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Scene/Transform.h"
#include "Engine/Reflection/TypeRegistry.h"
#include "Engine/Math/Vector3.h"
#include "Platform/Packages/AllAssetsHandle.h"
#include "Platform/Packages/AssetHandle.h"
#include "Scripts/Core/Assets/AssetExceptions.h"

namespace Platform::Packages {
class ResourcePackage;
class SceneHandle;
}  // namespace Platform::Packages

namespace Game::Core {

class AssetManager {
 public:
  AssetManager() = delete;  // a static class

  enum class ExceptionHandleType : int32_t { Log = 0, Throw = 1, Suppress = 2 };

  // A location key as the callback forms and queries take it: present or
  // missing (std::nullopt, a null char pointer), and the text when present.
  // It does not own the text: it lives for the call it is passed to (the
  // manager copies what it keeps). The routine forms take an OwnedKey
  // instead, since they run later.
  class Key {
   public:
    Key(std::nullopt_t) noexcept {}  // NOLINT: implicit on purpose, as are the others
    Key(const char* text) noexcept : m_Present(text != nullptr), m_Text(text ? text : "") {}  // NOLINT
    Key(const std::string& text) noexcept : m_Present(true), m_Text(text) {}                    // NOLINT
    Key(std::string_view text) noexcept : m_Present(true), m_Text(text) {}                      // NOLINT
    Key(const std::optional<std::string>& text) noexcept                                        // NOLINT
        : m_Present(text.has_value()), m_Text(text ? std::string_view(*text) : std::string_view()) {}

    bool IsPresent() const noexcept { return m_Present; }
    // Present and not empty (blanks count as a valid key).
    bool IsValid() const noexcept { return m_Present && !m_Text.empty(); }
    // The text; empty for a missing key.
    std::string_view Text() const noexcept { return m_Text; }

   private:
    bool m_Present = false;
    std::string_view m_Text;
  };
  // A location key as the routine forms take it: the same forms as Key (a
  // null char pointer is a missing key, reported through onFailed by the
  // key rule), with the text copied, since the routine runs after the call.
  class OwnedKey {
   public:
    OwnedKey(std::nullopt_t) noexcept {}  // NOLINT: implicit on purpose, as are the others
    OwnedKey(std::nullptr_t) noexcept {}  // NOLINT
    OwnedKey(const char* text) : m_Text(text ? std::optional<std::string>(text) : std::nullopt) {}  // NOLINT
    OwnedKey(std::string text) noexcept : m_Text(std::move(text)) {}                                // NOLINT
    OwnedKey(std::string_view text) : m_Text(std::string(text)) {}                                  // NOLINT
    OwnedKey(std::optional<std::string> text) noexcept : m_Text(std::move(text)) {}                 // NOLINT

    operator Key() const noexcept { return Key(m_Text); }  // NOLINT: implicit on purpose

   private:
    std::optional<std::string> m_Text;
  };
  using FailedCallback = std::function<void(const std::string& key)>;
  template <class T>
  using AssetCallback = std::function<void(const std::string& key, const Engine::Ref<T>& asset)>;
  template <class T>
  using AssetListCallback = std::function<void(const std::string& key, const std::vector<Engine::Ref<T>>& assets)>;
  using InstanceCallback = std::function<void(const std::string& key, const Engine::Ref<Engine::GameObject>& instance)>;
  using SceneCallback = std::function<void(const Engine::Ref<Engine::Scene>& scene)>;
  using KeyCallback = std::function<void(const std::string& key)>;
  using ProgressCallback = std::function<void(float progress)>;
  // A read-only view of one key's instances: it follows the key's list while
  // the key has instances; once the key's last instance leaves, the view
  // stays empty (a later instance starts a new list).
  using InstanceList = std::shared_ptr<const std::vector<Engine::Ref<Engine::GameObject>>>;

  // --- settings --------------------------------------------------------------
  // Process-wide, defined in AssetManager.cpp: the program and every code
  // module read and change the same settings.
  static ExceptionHandleType ExceptionHandle() noexcept;
  static void SetExceptionHandle(ExceptionHandleType value) noexcept;
  static bool SuppressWarningLogs() noexcept;
  static void SetSuppressWarningLogs(bool value) noexcept;
  static bool SuppressErrorLogs() noexcept;
  static void SetSuppressErrorLogs(bool value) noexcept;

  // The bound package's current version. Throws MissingObjectError before a
  // package is bound.
  static std::string PackageVersion();

  // --- initialisation ----------------------------------------------------------
  // Binds the package named by the settings asset (getting or creating it)
  // and makes it the package manager's default package. Expects the package
  // manager and the package to be set up already; leaves the tables alone.
  static void Initialize();
  // A routine that, unless a package is bound already, initialises the
  // package manager and the settings, binds the package, and runs it in
  // editor simulation (Platform::Packages::SimulatedBuild) through version
  // request and manifest update, then calls `callback`. A failed step ends
  // the routine without a log line and without the callback.
  static Engine::Routine InitializeAsync(std::function<void()> callback = {});

  // --- assets ----------------------------------------------------------------------
  // Whether _handles holds the key. A missing key throws ArgumentNullError.
  static bool ContainsHandle(const Key& key);
  // Whether _assets holds the key with an asset that is alive. A missing key
  // throws ArgumentNullError.
  static bool ContainsAsset(const Key& key);

  // The asset loaded under the key when it is a T (without the destroyed-
  // object test), else a null Ref with a warning (unless SuppressWarningLogs).
  template <class T>
  static Engine::Ref<T> GetAsset(const Key& key) {
    Engine::Ref<T> asset;
    TryGetAsset<T>(key, asset);
    return asset;
  }
  template <class T>
  static bool TryGetAsset(const Key& key, Engine::Ref<T>& asset) {
    asset.Reset();
    if (!key.IsValid()) {
      ThrowInvalidKeyException(key);
      return false;
    }
    auto& assets = Assets();
    auto it = assets.find(key.Text());
    if (it == assets.end()) {
      Warn(AssetExceptions::CannotFindAssetByKey(key.Text()));
      return false;
    }
    asset = AsInstanceOf<T>(it->second);
    if (!asset.IsPresent()) {
      Warn(AssetExceptions::AssetKeyNotInstanceOf<T>(key.Text()));
      return false;
    }
    return true;
  }

  template <class T>
  static void LoadAssetAsync(const Key& key, const AssetCallback<T>& onSucceeded = {},
                             const FailedCallback& onFailed = {}) {
    std::string guarded;
    if (!GuardKey(key, guarded)) return Call(onFailed, guarded);
    if (AnswerFromTable<T>(guarded, onSucceeded, onFailed)) return;
    Guarded([&] {
      std::shared_ptr<Platform::Packages::AssetHandle> handle = StartAssetLoad(guarded);
      handle->Completed([guarded, onSucceeded, onFailed](Platform::Packages::AssetHandle& h) {
        OnLoadAssetCompleted<T>(h, guarded, onSucceeded, onFailed);
      });
    });
  }

  template <class T>
  static Engine::Routine LoadAssetCoroutine(OwnedKey key, AssetCallback<T> onSucceeded = {}, FailedCallback onFailed = {}) {
    std::string guarded;
    if (!GuardKey(key, guarded)) {
      Call(onFailed, guarded);
      co_return;
    }
    if (AnswerFromTable<T>(guarded, onSucceeded, onFailed)) co_return;
    std::shared_ptr<Platform::Packages::AssetHandle> handle = StartAssetLoad(guarded);
    co_await handle;
    OnLoadAssetCompleted<T>(*handle, guarded, onSucceeded, onFailed);
  }

  // Every object under the key that is a T, in package order (never cached).
  template <class T>
  static void LoadAssetListAsync(const Key& key, AssetListCallback<T> onSucceeded = {}, FailedCallback onFailed = {}) {
    std::string guarded;
    if (!GuardKey(key, guarded)) return Call(onFailed, guarded);
    Guarded([&] {
      std::shared_ptr<Platform::Packages::AllAssetsHandle> handle = StartAssetListLoad(guarded);
      handle->Completed([guarded, onSucceeded, onFailed](Platform::Packages::AllAssetsHandle& h) {
        OnLoadAssetListCompleted<T>(h, guarded, onSucceeded, onFailed);
      });
    });
  }
  template <class T>
  static Engine::Routine LoadAssetListCoroutine(OwnedKey key, AssetListCallback<T> onSucceeded = {},
                                                FailedCallback onFailed = {}) {
    std::string guarded;
    if (!GuardKey(key, guarded)) {
      Call(onFailed, guarded);
      co_return;
    }
    std::shared_ptr<Platform::Packages::AllAssetsHandle> handle = StartAssetListLoad(guarded);
    co_await handle;
    OnLoadAssetListCompleted<T>(*handle, guarded, onSucceeded, onFailed);
  }

  // Releases the key's handle in the package and forgets the key; nothing
  // when the key is not loaded. Instances made from the asset stay tracked.
  static void ReleaseAsset(const Key& key);
  // Asks the package to destroy the assets no handle holds (10 passes);
  // does not wait. Throws MissingObjectError before a package is bound.
  static void UnloadUnusedAssets();

  // --- instantiation and instances --------------------------------------------------
  static void InstantiateAsync(const Key& key, const Engine::Ref<Engine::Transform>& parent = nullptr,
                               InstanceCallback onSucceeded = {}, FailedCallback onFailed = {});
  static void InstantiateAsync(const Key& key, Engine::Vector3 position, Engine::Quaternion rotation,
                               const Engine::Ref<Engine::Transform>& parent = nullptr, InstanceCallback onSucceeded = {},
                               FailedCallback onFailed = {});
  static Engine::Routine InstantiateCoroutine(OwnedKey key, Engine::Ref<Engine::Transform> parent = nullptr,
                                              InstanceCallback onSucceeded = {}, FailedCallback onFailed = {});
  static Engine::Routine InstantiateCoroutine(OwnedKey key, Engine::Vector3 position, Engine::Quaternion rotation,
                                              Engine::Ref<Engine::Transform> parent = nullptr,
                                              InstanceCallback onSucceeded = {}, FailedCallback onFailed = {});

  // The key's instances (see InstanceList), or the shared empty list. A
  // missing key throws ArgumentNullError.
  static InstanceList GetInstances(const Key& key);
  // Forgets the key's instances without destroying them. A missing key
  // throws ArgumentNullError.
  static void ReleaseInstances(const Key& key);
  // Takes `instance` out of the key's list; a warning (context: the
  // instance) when it is not tracked under the key. A missing or destroyed
  // instance is ignored.
  static void ReleaseInstance(const Key& key, const Engine::Ref<Engine::GameObject>& instance);

  // --- scenes ------------------------------------------------------------------------
  static void LoadSceneAsync(const Key& key, SceneCallback onSucceeded = {}, FailedCallback onFailed = {},
                             Engine::LoadSceneMode loadMode = Engine::LoadSceneMode::Single,
                             Engine::LocalPhysicsMode physicsMode = Engine::LocalPhysicsMode::None,
                             bool suspendLoad = false, bool activateOnLoad = true, uint32_t priority = 0);
  static Engine::Routine LoadSceneCoroutine(OwnedKey key, SceneCallback onSucceeded = {}, FailedCallback onFailed = {},
                                            ProgressCallback onProgress = {},
                                            Engine::LoadSceneMode loadMode = Engine::LoadSceneMode::Single,
                                            Engine::LocalPhysicsMode physicsMode = Engine::LocalPhysicsMode::None,
                                            bool suspendLoad = false, bool activateOnLoad = true, uint32_t priority = 0);
  // `autoReleaseHandle` is accepted and changes nothing.
  static void UnloadSceneAsync(const Key& key, KeyCallback onSucceeded = {}, FailedCallback onFailed = {},
                               bool autoReleaseHandle = true);
  static Engine::Routine UnloadSceneCoroutine(OwnedKey key, KeyCallback onSucceeded = {}, FailedCallback onFailed = {},
                                              bool autoReleaseHandle = true);
  static bool TryGetScene(const Key& key, std::shared_ptr<Platform::Packages::SceneHandle>& scene);
  // Why the last load of the scene `key` through the manager failed (the
  // package's error text), so an onFailed callback can say it; empty when
  // that load succeeded or none has failed.
  static std::string SceneLoadError(const Key& key);

 private:
  struct KeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  template <class V>
  using Table = std::unordered_map<std::string, V, KeyHash, std::equal_to<>>;
  using InstanceTable = Table<std::shared_ptr<std::vector<Engine::Ref<Engine::GameObject>>>>;

  // Tables, made on first use.
  static Table<std::shared_ptr<Platform::Packages::AssetHandle>>& Handles();
  static Table<Engine::Ref<Engine::Object>>& Assets();
  static Table<std::shared_ptr<Platform::Packages::SceneHandle>>& Scenes();
  static Table<std::string>& SceneErrors();
  static InstanceTable& Instances();
  static const InstanceList& NoInstanceList();

  // The bound package; MissingObjectError when none is bound.
  static Platform::Packages::ResourcePackage& Package();
  // The package's loads, kept out of line so this header does not need the
  // package (and its downloader and cache).
  static std::shared_ptr<Platform::Packages::AssetHandle> StartAssetLoad(const std::string& key);
  static std::shared_ptr<Platform::Packages::AllAssetsHandle> StartAssetListLoad(const std::string& key);

  static bool GuardKey(const Key& key, std::string& result);
  static bool GuardKey(const OwnedKey& key, std::string& result) { return GuardKey(Key(key), result); }
  static void ThrowInvalidKeyException(const Key& key);
  static void Warn(const std::string& message, const Engine::Object* context = nullptr);
  static void Error(const std::string& message);
  // Runs `body` under the exception policy.
  template <class F>
  static void Guarded(F&& body) {
    try {
      body();
    } catch (const std::exception& e) {
      if (s_ExceptionHandle == ExceptionHandleType::Throw) throw;
      if (s_ExceptionHandle == ExceptionHandleType::Log) Engine::Log::Exception(e);
    }
  }
  template <class... A, class... B>
  static void Call(const std::function<void(A...)>& callback, B&&... args) {
    if (callback) callback(std::forward<B>(args)...);
  }

  // `obj` as a T: by C++ type, else by the registry (a type whose C++
  // identity differs across code modules).
  template <class T>
  static Engine::Ref<T> AsInstanceOf(const Engine::Ref<Engine::Object>& obj) {
    if (!obj.IsPresent()) return {};
    if constexpr (std::is_same_v<T, Engine::Object>) {
      return obj;
    } else {
      if (Engine::Ref<T> t = obj.As<T>(); t.IsPresent()) return t;
      const Engine::TypeInfo* want = Engine::TypeOf<T>();
      const Engine::TypeInfo* have = Engine::TypeRegistry::TypeOf(*obj);
      if (!want || !have || !want->IsAssignableFrom(*have)) return {};
      void* exact = have->CastFromObject(obj.Get());
      void* cast = have == want ? exact : have->Upcast(exact, *want);
      if (!cast) return {};
      return Engine::Ref<T>(obj, static_cast<T*>(cast));
    }
  }

  // Steps 1-2 of a single-asset load: answers from _assets. True when done.
  template <class T>
  static bool AnswerFromTable(const std::string& key, const AssetCallback<T>& onSucceeded, const FailedCallback& onFailed) {
    auto& assets = Assets();
    auto it = assets.find(key);
    if (it == assets.end()) return false;
    if (Engine::Ref<T> asset = AsInstanceOf<T>(it->second); asset.IsPresent()) {
      Call(onSucceeded, key, asset);
    } else {
      Warn(AssetExceptions::AssetKeyNotInstanceOf<T>(key));
      Call(onFailed, key);
    }
    return true;
  }

  template <class T>
  static void OnLoadAssetCompleted(Platform::Packages::AssetHandle& handle, const std::string& key,
                                   const AssetCallback<T>& onSucceeded, const FailedCallback& onFailed) {
    if (handle.Status() != Platform::Packages::OperationStatus::Succeeded) return Call(onFailed, key);
    Engine::Ref<T> asset = AsInstanceOf<T>(handle.AssetObject());
    if (!asset) {
      Error(AssetExceptions::CannotLoadAssetKey<T>(key));
      return Call(onFailed, key);
    }
    auto& assets = Assets();
    if (auto it = assets.find(key); it != assets.end()) {
      // Another load of the key finished first: its entry stays, this handle
      // is neither stored nor released.
      if (!AsInstanceOf<T>(it->second).IsPresent()) {
        const Engine::Object* stored = it->second.Get();
        Error(AssetExceptions::AssetKeyExist(stored ? typeid(*stored) : typeid(Engine::Object), key));
        return Call(onFailed, key);
      }
      return Call(onSucceeded, key, asset);
    }
    Handles().insert_or_assign(key, std::static_pointer_cast<Platform::Packages::AssetHandle>(handle.shared_from_this()));
    assets.insert_or_assign(key, Engine::Ref<Engine::Object>(asset));
    Call(onSucceeded, key, asset);
  }

  template <class T>
  static void OnLoadAssetListCompleted(Platform::Packages::AllAssetsHandle& handle, const std::string& key,
                                       const AssetListCallback<T>& onSucceeded, const FailedCallback& onFailed) {
    if (handle.Status() != Platform::Packages::OperationStatus::Succeeded) return Call(onFailed, key);
    std::vector<Engine::Ref<T>> assets;
    for (const auto& obj : handle.AllAssetObjects())
      if (Engine::Ref<T> t = AsInstanceOf<T>(obj); t.IsPresent()) assets.push_back(std::move(t));
    Call(onSucceeded, key, assets);
  }

  static std::shared_ptr<Platform::Packages::AssetHandle> LoadTemplate(const std::string& key);
  // Makes the instance from a loaded template (where and under what parent).
  using Instantiation = std::function<Engine::Ref<Engine::GameObject>(Platform::Packages::AssetHandle&)>;
  // The body of every InstantiateAsync and InstantiateCoroutine.
  static void InstantiateWith(const Key& key, Instantiation instantiate, InstanceCallback onSucceeded,
                              FailedCallback onFailed);
  static Engine::Routine InstantiateRoutine(OwnedKey key, Instantiation instantiate, InstanceCallback onSucceeded,
                                            FailedCallback onFailed);
  static void OnInstantiateCompleted(const Platform::Packages::AssetHandle& handle, const std::string& key,
                                     const Engine::Ref<Engine::GameObject>& instance, const InstanceCallback& onSucceeded,
                                     const FailedCallback& onFailed);
  static void TraceObjectDestroyed(const std::string& key, const Engine::Ref<Engine::GameObject>& instance);
  static void OnLoadSceneCompleted(const std::shared_ptr<Platform::Packages::SceneHandle>& handle, const std::string& key,
                                   const SceneCallback& onSucceeded, const FailedCallback& onFailed);
  static void ActivateScene(const std::shared_ptr<Platform::Packages::SceneHandle>& handle, const SceneCallback& onSucceeded);
  static void OnUnloadSceneCompleted(const Platform::Packages::AsyncOperation& operation, const std::string& key,
                                     const KeyCallback& onSucceeded, const FailedCallback& onFailed);
  // Steps 1-2 of a scene unload: the stored handle, taken out of _scenes;
  // null (after onFailed) when the key is invalid or not loaded.
  static std::shared_ptr<Platform::Packages::SceneHandle> TakeSceneForUnload(const Key& key, std::string& guarded,
                                                                             const FailedCallback& onFailed);

  // Defined in AssetManager.cpp (one process state, see SingletonObject.h).
  static std::shared_ptr<Platform::Packages::ResourcePackage> _package;
  static ExceptionHandleType s_ExceptionHandle;
  static bool s_SuppressWarningLogs;
  static bool s_SuppressErrorLogs;
};

}  // namespace Game::Core
