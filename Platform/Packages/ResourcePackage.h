// ResourcePackage: one named package: its play mode, its active manifest,
// its loaded assets, and the operations on them.
//
// Lifecycle: InitializeAsync (may be repeated after a failure, or to switch
// mode) -> RequestPackageVersionAsync -> UpdatePackageManifestAsync (makes a
// checked manifest the active one) -> CreateResourceDownloader (host mode) ->
// loads. Loads before a manifest is active fail with a clear error. A load
// of a key the manifest does not have fails with the text "The package 'P'
// has no asset with the location key 'K'.", also logged as one warning per
// load (whoever asked, a misspelled key is never silent).
//
// Loads take a priority: among loads not yet started, higher priorities
// start first (equal ones in call order); at most kMaxRunningLoads run at
// once. An asset already loaded under a key is shared: its handle succeeds
// at once. Released handles free their hold (one released before its load
// ends takes none and ends failed); UnloadUnusedAssetsAsync destroys assets
// no handle holds.
//
// Every content byte used has matched the manifest's SHA-256 and size,
// checked once per process per file (VerifiedCache::Read). In host mode the
// cache's trust policy (VerifiedCache::Locate and Read) decides which local
// copy is used, for download planning and loads alike; a load that finds no
// good local copy (never downloaded, or refused as it was read) fetches the
// file into the cache and goes on with it.
//
// A load that starts is one background job that reads the file, verifies
// it and decodes it (AssetLoader::Load), and one post that hands the result
// to the main thread, where the handle completes in the package's frame
// step. Two kinds finish there: a data asset is decoded there (its asset
// references read the built-in resources), and a scene's text is built
// there, object by object as it is parsed (SceneLoader), in the frame step
// that receives its text. A load that fails after its key was found (its
// file does not read or verify, cannot be fetched, does not decode or does
// not build, or a scene is asked of an asset that is none) logs one error line with the
// key, the package file and the reason, and its handle fails with the
// reason.
//
// Threads: main thread only. Made by PackageManager::CreatePackage.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <type_traits>

#include "Engine/Scene/Scene.h"
#include "Platform/Packages/AllAssetsHandle.h"
#include "Platform/Packages/AssetHandle.h"
#include "Platform/Packages/InitializeParameters.h"
#include "Platform/Packages/PackageManifest.h"
#include "Platform/Packages/PackageVersionOperation.h"
#include "Platform/Packages/RawFileHandle.h"
#include "Platform/Packages/ResourceDownloader.h"
#include "Platform/Packages/SceneHandle.h"
#include "Platform/Packages/TransferWorker.h"
#include "Platform/Packages/VerifiedCache.h"

namespace Platform::Packages {

class RememberedSequence;

class ResourcePackage : public std::enable_shared_from_this<ResourcePackage> {
 public:
  static constexpr int kMaxRunningLoads = 4;

  explicit ResourcePackage(std::string name);
  ~ResourcePackage();

  const std::string& PackageName() const { return m_Name; }
  PlayMode CurrentPlayMode() const { return m_Params.playMode; }

  std::shared_ptr<AsyncOperation> InitializeAsync(InitializeParameters parameters);
  // Asks for the current version; with `appendTimeTicks` the request carries
  // a time query that defeats caches. `timeoutSeconds` bounds the request.
  // With a trusted key, a server's answer must be signed, for this platform,
  // not expired, and of a sequence at least the highest accepted before,
  // which a higher one raises (InitializeParameters); the built-in version
  // file (offline) is part of the program and counts as sequence 0.
  std::shared_ptr<PackageVersionOperation> RequestPackageVersionAsync(bool appendTimeTicks = true, int timeoutSeconds = 60);
  // Fetches and checks the manifest of `version` and makes it active. Any
  // failure (unknown version, bad hash or signature, unsafe names, truncated
  // text) writes nothing and keeps the previous manifest.
  std::shared_ptr<AsyncOperation> UpdatePackageManifestAsync(const std::string& version, int timeoutSeconds = 60);
  // The active manifest's version; empty before one is active.
  std::string GetPackageVersion() const;

  // The files still to download (all content, or the files with one of
  // `tags`), at most `maxConcurrent` at once, `retries` further tries each,
  // `timeoutSeconds` without progress failing a try.
  std::shared_ptr<ResourceDownloader> CreateResourceDownloader(int maxConcurrent, int retries, int timeoutSeconds,
                                                               const std::set<std::string>& tags = {});
  // Host mode, once the active version is complete (every file has a
  // trusted local copy): removes from the cache what neither this version
  // nor the previous one names (CachePruning) and logs what was freed.
  // Removes nothing while a load of the package is pending or running, so
  // no file a load in flight reads goes; the launcher calls it after the
  // download and before the game starts. Main thread only.
  void RemoveUnusedCacheFiles();

  // One asset; `accepts` (when given) checks the object's type: a load whose
  // object it refuses fails.
  std::shared_ptr<AssetHandle> LoadAssetAsync(const std::string& key, uint32_t priority = 0,
                                              std::function<bool(const Engine::Object&)> accepts = {});
  template <class T>
  std::shared_ptr<AssetHandle> LoadAssetAsync(const std::string& key, uint32_t priority = 0) {
    if constexpr (std::is_same_v<T, Engine::Object>)
      return LoadAssetAsync(key, priority, {});
    else
      return LoadAssetAsync(key, priority, [](const Engine::Object& o) { return dynamic_cast<const T*>(&o) != nullptr; });
  }
  std::shared_ptr<AllAssetsHandle> LoadAllAssetsAsync(const std::string& key, uint32_t priority = 0);
  std::shared_ptr<SceneHandle> LoadSceneAsync(const std::string& key,
                                              Engine::LoadSceneMode mode = Engine::LoadSceneMode::Single,
                                              Engine::LocalPhysicsMode physics = Engine::LocalPhysicsMode::None,
                                              bool suspendLoad = false, uint32_t priority = 0);
  std::shared_ptr<RawFileHandle> LoadRawFileAsync(const std::string& key, uint32_t priority = 0);
  // Destroys the assets that no handle holds; `loopCount` passes are made
  // (assets freed by one pass are collected by the next).
  std::shared_ptr<AsyncOperation> UnloadUnusedAssetsAsync(int loopCount = 10);

  // Inside the package layer.
  void DispatchLoads();
  void ReleaseHold(const std::string& key);
  const PackageManifest* ActiveManifest() const { return m_Manifest ? &*m_Manifest : nullptr; }

 private:
  struct Loaded {
    AssetKind kind;
    std::vector<Engine::Ref<Engine::Object>> objects;
    int holds = 0;
  };
  struct Content;  // where files come from; shared with loader threads
  struct PendingLoad {
    uint32_t priority;
    uint64_t order;
    std::function<void()> start;
  };

  // What a load makes of its file: the decoded objects, or the bytes
  // themselves (a raw file, a scene's text, a kind decoded on the main thread).
  struct LoadResult {
    std::vector<Engine::Ref<Engine::Object>> objects;
    std::string bytes;
    bool decoded = false;
  };
  // Main thread, before reading: why the asset cannot be loaded this way, or empty.
  using LoadCheck = std::function<std::string(const PackageManifest::Asset&)>;
  // Loader thread, after the bytes were verified; throws to fail the load.
  using LoadDecode = std::function<LoadResult(const PackageManifest::Asset&, std::string bytes)>;
  // Main thread, with the result.
  using LoadUse = std::function<void(const PackageManifest::Asset&, LoadResult)>;

  void Enqueue(uint32_t priority, std::function<void()> start);
  // One load of `key`'s file: one background job reads it, verifies it and
  // runs `decode` (without `decode` the bytes are the result); one post
  // hands the result to `use` on the main thread. A failure is logged once
  // and fails `op`.
  void LoadEntry(const std::string& key, std::shared_ptr<AsyncOperation> op, LoadCheck check, LoadDecode decode,
                 LoadUse use);
  std::optional<PackageManifest::Asset> FindAsset(const std::string& key, AsyncOperation& op) const;
  void LoadObjects(const std::string& key, uint32_t priority, std::shared_ptr<AsyncOperation> op,
                   std::function<void(Loaded&)> onLoaded);
  std::pair<std::string, std::string> Addresses(const std::string& fileName) const;

  std::string m_Name;
  InitializeParameters m_Params;
  bool m_Initialized = false;
  std::optional<PackageManifest> m_Manifest;
  std::shared_ptr<Content> m_Content;
  std::shared_ptr<TransferWorker> m_Requests;
  std::shared_ptr<RememberedSequence> m_Sequence;  // the highest sequence accepted
  std::map<std::string, Loaded> m_Loaded;
  std::vector<PendingLoad> m_Pending;
  uint64_t m_NextOrder = 0;
  int m_Running = 0;
  std::shared_ptr<int> m_Alive = std::make_shared<int>(0);  // loader jobs check it before touching the package
};

}  // namespace Platform::Packages
