#include "Platform/Packages/ResourcePackage.h"
#include "Platform/Packages/VersionFile.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>

#include "Engine/Core/Errors.h"
#include "Engine/Core/Log.h"
#include "Platform/Packages/AssetLoaders.h"
#include "Platform/Packages/CachePruning.h"
#include "Platform/Packages/ContentLayout.h"
#include "Platform/Packages/Detail/LoadFailure.h"
#include "Platform/Packages/Ed25519.h"
#include "Platform/Packages/PackageBuilder.h"
#include "Platform/Packages/PackageManager.h"
#include "Platform/Packages/SequenceFile.h"
#include "Platform/Packages/Sha256.h"

namespace fs = std::filesystem;

namespace Platform::Packages {

// ===========================================================================
// Content: where a package's files come from. Immutable once made (but for
// the fetches at load); used by loader threads.
// ===========================================================================

struct ResourcePackage::Content {
  // Each play mode fills just the members it needs. An offline package has a built-in folder but
  // no cache, and Read uses that difference to choose its error text.
  PlayMode mode = PlayMode::Host;
  fs::path builtIn;                          // <builtInRoot>/<package>, offline and host
  std::shared_ptr<VerifiedCache> cache;      // host
  std::map<std::string, fs::path> sources;   // editor simulation: file name -> source file
  std::string simulatedVersion;
  std::shared_ptr<TransferWorker> transfers; // web: content fetched on demand

  // Host mode: files fetched at load (FetchIntoCache), and the worker that
  // fetches them, made at the first such fetch: the only parts of Content
  // that change. The worker's callbacks hold `fetches`, never the worker or
  // Content, so the worker is never destroyed on one of its own threads;
  // destroying it ends what it still fetches, and the waiting loads fail.
  static constexpr int kFetchesAtOnce = 4;
  static constexpr int kFetchRetries = 3;
  struct Fetches {
    std::mutex mutex;
    std::map<std::string, std::vector<std::function<void(std::string, std::string)>>> waiting;  // by file name
  };
  std::shared_ptr<Fetches> fetches = std::make_shared<Fetches>();
  mutable std::unique_ptr<TransferWorker> fetchWorker;  // guarded by fetches->mutex

  static std::optional<std::string> ReadIfSized(const fs::path& path, int64_t size) {
    std::error_code ec;
    // Comparing the size first avoids reading a file that cannot match. On an error file_size
    // returns the largest unsigned value, which the cast turns into -1, and ec is tested as well.
    if (static_cast<int64_t>(fs::file_size(path, ec)) != size || ec) return std::nullopt;
    try {
      return PackageBuilder::ReadFile(path);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }

  // The bytes when they match the manifest's size and hash; warns when not.
  static std::optional<std::string> Checked(const PackageManifest::File& f, std::optional<std::string> bytes,
                                            const char* where) {
    if (!bytes) return std::nullopt;
    // The hash is computed only when the size matches. Missing bytes returned silently above, so
    // the warning below means that bytes were there but were the wrong ones.
    if (static_cast<int64_t>(bytes->size()) == f.size && Sha256::HexOf(*bytes) == f.sha256) return bytes;
    Engine::Log::Warning("[Packages] The " + std::string(where) + " file '" + f.name + "' does not match the manifest.");
    return std::nullopt;
  }

  // The file's bytes from disk, checked against the manifest (every mode
  // but web); nullopt in host mode when no local copy is good, and the file
  // is to be fetched. Throws std::runtime_error.
  std::optional<std::string> Read(const PackageManifest::File& f) const {
    switch (mode) {
      case PlayMode::EditorSimulate: {
        auto it = sources.find(f.name);
        if (it != sources.end())
          if (auto bytes = Checked(f, ReadIfSized(it->second, f.size), "content")) return *bytes;
        throw std::runtime_error("The content file for '" + f.name + "' changed since the package was built.");
      }
      case PlayMode::Offline: {
        // Hashed at its first read in this process (VerifiedCache::ReadMatching).
        if (auto bytes = VerifiedCache::ReadMatching(builtIn / f.name, f)) return *bytes;
        std::error_code ec;
        if (fs::is_regular_file(builtIn / f.name, ec))
          Engine::Log::Warning("[Packages] The built-in file '" + f.name + "' does not match the manifest.");
        throw std::runtime_error("The file '" + f.name + "' is not in the built-in files.");
      }
      case PlayMode::Host: {
        // The cache's trust policy, the one download planning uses: a copy
        // refused here is no longer trusted there either.
        std::vector<fs::path> refused;
        std::optional<std::string> bytes = cache->Read(builtIn, f, &refused);
        for (const fs::path& path : refused) {
          Engine::Log::Warning("[Packages] The " + std::string(path.parent_path() == builtIn ? "built-in" : "cached") +
                               " file '" + f.name + "' does not match the manifest; it is fetched again.");
        }
        return bytes;
      }
      default: break;
    }
    throw std::runtime_error("The package is not initialised.");
  }

  // Host mode: fetches a file that has no good local copy (never
  // downloaded, or refused at load) into the cache, then reads it from
  // there, so the load goes on in this run. Loads of one file share one
  // transfer. `done` gets the bytes or an error text, on a worker or loader
  // thread.
  void FetchIntoCache(const PackageManifest::File& f, const std::pair<std::string, std::string>& addresses,
                      std::function<void(std::string bytes, std::string error)> done) const {
    TransferRequest r;
    r.mainUrl = addresses.first;
    r.fallbackUrl = addresses.second;
    r.retries = kFetchRetries;
    r.cache = cache;
    r.file = f;
    r.onDone = [f, cache = cache, builtIn = builtIn, fetches = fetches](TransferOutcome o) {
      auto finish = [f, fetches](std::optional<std::string> bytes, const std::string& error) {
        std::vector<std::function<void(std::string, std::string)>> waiters;
        {
          std::lock_guard lock(fetches->mutex);
          waiters.swap(fetches->waiting[f.name]);
          fetches->waiting.erase(f.name);
        }
        for (auto& w : waiters) w(bytes ? *bytes : std::string(), bytes ? std::string() : error);
      };
      if (!o.Ok()) return finish(std::nullopt, "The file '" + f.name + "' has no good local copy, and fetching it failed: " + o.message);
      PackageManager::RunInBackground([f, cache, builtIn, finish] {
        std::optional<std::string> bytes;
        try {
          bytes = cache->Read(builtIn, f);
        } catch (const std::exception&) {
        }
        finish(std::move(bytes), "The file '" + f.name + "' was fetched, but its cached copy does not match the manifest.");
      });
    };
    std::string failure;
    {
      std::lock_guard lock(fetches->mutex);
      auto& waiting = fetches->waiting[f.name];
      waiting.push_back(done);
      if (waiting.size() > 1) return;  // a transfer of this file runs already
      try {
        if (!fetchWorker) fetchWorker = std::make_unique<TransferWorker>(kFetchesAtOnce);
        fetchWorker->Submit(std::move(r));  // its callbacks run on the worker's threads, never in here
        return;
      } catch (const std::exception& e) {
        fetches->waiting.erase(f.name);
        failure = e.what();
      }
    }
    done({}, "The file '" + f.name + "' has no good local copy, and it cannot be fetched: " + failure);
  }

  // Web mode: fetches the file into memory and checks it on a loader
  // thread. No loader thread waits while the transfer runs, so a slow
  // server cannot starve the other packages' reads and decodes. `done`
  // gets the bytes or an error text, on a worker or loader thread.
  void Fetch(const PackageManifest::File& f, const std::pair<std::string, std::string>& addresses,
             std::function<void(std::string bytes, std::string error)> done) const {
    TransferRequest r;
    r.mainUrl = addresses.first;
    r.fallbackUrl = addresses.second;
    r.retries = 1;
    // The manifest already states the exact size, so a longer body could not pass the check
    // anyway.
    r.maxBodyBytes = static_cast<size_t>(f.size);
    // Captures f and done by value, because the caller's objects may be gone when the transfer
    // ends.
    r.onDone = [f, done](TransferOutcome o) {
      if (!o.Ok()) return done({}, o.message);
      // Hashing a large body moves to a loader thread, which leaves the transfer thread free for
      // the next request.
      PackageManager::RunInBackground([f, done, body = std::move(o.body)]() mutable {
        if (auto bytes = Checked(f, std::move(body), "downloaded")) return done(std::move(*bytes), {});
        done({}, "The downloaded file '" + f.name + "' does not match the manifest.");
      });
    };
    transfers->Submit(std::move(r));
  }
};

namespace {

// Turns a failed read into an empty result, so callers can try the next folder or report an error
// of their own.
std::optional<std::string> ReadSmall(const fs::path& path) {
  try {
    return PackageBuilder::ReadFile(path);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Checks a manifest's bytes against its hash file (and signature) and the
// expected package and version. Throws Engine::FormatError.
// With a trusted key and a platform, the manifest must name that platform:
// another platform's signed manifest of the same version is refused.
PackageManifest CheckManifest(const std::string& bytes, const std::string& hashText, const std::string& package,
                              const std::string& version, const std::optional<std::string>& trustedKey,
                              const std::string& platform) {
  ManifestSeal::Parse(hashText).Check(bytes, trustedKey);
  PackageManifest m = PackageManifest::Parse(bytes);
  if (m.package != package || m.version != version)
    throw Engine::FormatError("Invalid manifest: it names package '" + m.package + "' version '" + m.version +
                              "', expected '" + package + "' version '" + version + "'.");
  if (trustedKey && !platform.empty() && m.platform != platform)
    throw Engine::FormatError(m.platform.empty() ? "Invalid manifest: it names no platform, expected '" + platform + "'."
                                                 : "Invalid manifest: it is for the platform '" + m.platform +
                                                       "', expected '" + platform + "'.");
  return m;
}

int64_t UnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A handle released before its load ends takes no hold on the asset (it
// could never give it back) and ends failed with this text.
std::string ReleasedText(const std::string& key) {
  return "The handle of '" + key + "' was released before its load finished.";
}

}  // namespace

// ===========================================================================
// Set-up, version and manifest
// ===========================================================================

ResourcePackage::ResourcePackage(std::string name) : m_Name(std::move(name)) {}
ResourcePackage::~ResourcePackage() = default;

std::shared_ptr<AsyncOperation> ResourcePackage::InitializeAsync(InitializeParameters parameters) {
  struct Operation : AsyncOperation {};
  auto op = std::make_shared<Operation>();
  PackageManager::Track(op);
  m_Initialized = false;
  m_Manifest.reset();
  m_Params = std::move(parameters);
  auto content = std::make_shared<Content>();
  content->mode = m_Params.playMode;
  std::string name = m_Name;
  auto fail = [&](std::string text) {
    PackageManager::Post([op, text] { op->Fail(text); });
    return op;
  };
  switch (m_Params.playMode) {
    case PlayMode::EditorSimulate: {
      if (m_Params.contentFolder.empty()) return fail("Editor simulation needs a content folder.");
      std::weak_ptr<ResourcePackage> self = weak_from_this();
      fs::path folder = m_Params.contentFolder;
      PackageManager::RunInBackground([self, op, content, folder, name] {
        try {
          auto build = PackageBuilder::Scan(folder, name, "Simulate");
          content->sources = build.sources;
          content->simulatedVersion = "Simulate";
          PackageManager::Post([self, op, content, manifest = std::move(build.manifest)]() mutable {
            auto package = self.lock();
            if (!package) return op->Fail("The package was removed.");
            package->m_Content = content;
            package->m_Manifest = std::move(manifest);
            package->m_Initialized = true;
            op->Succeed();
          });
        } catch (const std::exception& e) {
          PackageManager::Post([op, text = std::string(e.what())] { op->Fail("Simulated build failed: " + text); });
        }
      });
      return op;
    }
    case PlayMode::Offline:
    case PlayMode::Host: {
      if (m_Params.builtInRoot.empty()) return fail("The play mode " + ToString(m_Params.playMode) + " needs the built-in files folder.");
      content->builtIn = m_Params.builtInRoot / m_Name;
      if (m_Params.playMode == PlayMode::Host) {
        if (m_Params.cacheRoot.empty() || !m_Params.remoteServices)
          return fail("Host mode needs a cache folder and the remote services.");
        try {
          content->cache = std::make_shared<VerifiedCache>(m_Params.cacheRoot / m_Name);
        } catch (const std::exception& e) {
          return fail(std::string("The cache folder cannot be made: ") + e.what());
        }
      }
      break;
    }
    case PlayMode::Web:
      if (!m_Params.remoteServices) return fail("Web mode needs the remote services.");
      content->transfers = std::make_shared<TransferWorker>(4);
      break;
    default:
      return fail("The play mode " + ToString(m_Params.playMode) + " is not supported.");
  }
  if (m_Params.trustedPublicKey && !Ed25519::IsPublicKey(*m_Params.trustedPublicKey))
    return fail("The trusted key is not an Ed25519 public key.");
  if (!m_Requests) m_Requests = std::make_shared<TransferWorker>(2);
  // Kept across initialisations with the same folder, so what this process
  // accepted holds even when the file cannot be written.
  fs::path sequenceFile = m_Params.stateRoot.empty() ? fs::path() : m_Params.stateRoot / (m_Name + ".sequence");
  if (!m_Sequence || m_Sequence->File() != sequenceFile)
    m_Sequence = std::make_shared<RememberedSequence>(m_Params.stateRoot, m_Name);
  m_Content = content;
  m_Initialized = true;
  PackageManager::Post([op] { op->Succeed(); });
  return op;
}

std::pair<std::string, std::string> ResourcePackage::Addresses(const std::string& fileName) const {
  // Without remote services both addresses are empty.
  if (!m_Params.remoteServices) return {};
  return {m_Params.remoteServices->GetRemoteMainURL(fileName), m_Params.remoteServices->GetRemoteFallbackURL(fileName)};
}

std::shared_ptr<PackageVersionOperation> ResourcePackage::RequestPackageVersionAsync(bool appendTimeTicks, int timeoutSeconds) {
  auto op = std::make_shared<PackageVersionOperation>();
  PackageManager::Track(op);
  // An answer from a server must be signed by the trusted key, when there is
  // one, like the manifest: otherwise anyone on the path could point the
  // client at an older signed version and its older code. The built-in
  // version file is part of the program and needs no signature.
  // It must also be for this platform, not expired, and carry a sequence at
  // least the highest accepted before (the built-in files count as 0), so an
  // older signed answer served again is refused; a higher sequence is
  // remembered, durably, before the answer is used. The check and the write
  // run on a loader thread.
  std::optional<std::string> key = m_Params.trustedPublicKey;
  VersionFile::Expected expected{m_Name, m_Params.platform, 0};
  auto remembered = m_Sequence ? m_Sequence : std::make_shared<RememberedSequence>(fs::path(), m_Name);
  auto finish = [op, key, expected, remembered](std::string text, bool ok, bool fromServer = true) {
    auto check = [op, text = std::move(text), ok, key, expected, remembered, fromServer]() mutable {
      std::string version, error;
      if (!ok) {
        error = text;
      } else {
        try {
          VersionFile answer = VersionFile::Parse(text);
          if (fromServer && key) {
            expected.now = UnixNow();
            answer.Check(expected, key);
            if (expected.now < *answer.issued)
              Engine::Log::Warning("[Packages] The device clock reads " + VersionFile::TimeText(expected.now) +
                                   ", before the version answer's issue time " + VersionFile::TimeText(*answer.issued) +
                                   ": the clock runs behind, and the answer's expiry cannot be checked against it.");
            RememberedSequence::Outcome outcome = remembered->Accept(*answer.sequence);
            if (!outcome.warning.empty()) Engine::Log::Warning("[Packages] " + outcome.warning);
            if (!outcome.accepted)
              throw Engine::FormatError("The version answer's sequence " + std::to_string(*answer.sequence) +
                                        " is lower than " + std::to_string(outcome.highest) +
                                        ", the highest accepted before: an older answer was served again.");
          }
          version = answer.version;
        } catch (const std::exception& e) {
          error = e.what();
        }
      }
      PackageManager::Post([op, version = std::move(version), error = std::move(error)] {
        if (!error.empty()) return op->Fail(error);
        op->m_Version = version;
        op->Succeed();
      });
    };
    if (fromServer && ok && key) PackageManager::RunInBackground(std::move(check));
    else check();
  };
  if (!m_Initialized) {
    finish("The package '" + m_Name + "' is not initialised.", false);
    return op;
  }
  std::string file = ContentLayout::VersionFileName(m_Name);
  switch (m_Params.playMode) {
    case PlayMode::EditorSimulate: finish(m_Content->simulatedVersion, true, false); return op;
    case PlayMode::Offline: {
      fs::path path = m_Content->builtIn / file;
      PackageManager::RunInBackground([finish, path] {
        auto text = ReadSmall(path);
        if (!text || text->size() > 4096) return finish("The built-in version file '" + path.string() + "' cannot be read.", false);
        finish(*text, true, false);
      });
      return op;
    }
    default: break;
  }
  auto [mainUrl, fallbackUrl] = Addresses(file);
  if (appendTimeTicks) {
    auto ticks = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::string query = "?t=" + std::to_string(ticks);
    mainUrl += query;
    if (!fallbackUrl.empty()) fallbackUrl += query;
  }
  TransferRequest r;
  r.mainUrl = mainUrl;
  r.fallbackUrl = fallbackUrl;
  r.retries = 1;
  r.stallTimeout = r.totalTimeout = std::chrono::seconds(std::max(1, timeoutSeconds));
  r.maxBodyBytes = 4096;
  r.onDone = [finish](TransferOutcome o) { finish(o.Ok() ? o.body : o.message, o.Ok()); };
  m_Requests->Submit(std::move(r));
  return op;
}

std::shared_ptr<AsyncOperation> ResourcePackage::UpdatePackageManifestAsync(const std::string& version, int timeoutSeconds) {
  struct Operation : AsyncOperation {};
  auto op = std::make_shared<Operation>();
  PackageManager::Track(op);
  std::weak_ptr<ResourcePackage> self = weak_from_this();
  auto activate = [self, op](PackageManifest manifest) {
    PackageManager::Post([self, op, manifest = std::move(manifest)]() mutable {
      auto package = self.lock();
      if (!package) return op->Fail("The package was removed.");
      package->m_Manifest = std::move(manifest);
      op->Succeed();
    });
  };
  auto fail = [op](std::string text) { PackageManager::Post([op, text = std::move(text)] { op->Fail(text); }); };
  if (!m_Initialized) {
    fail("The package '" + m_Name + "' is not initialised.");
    return op;
  }
  if (!ContentLayout::IsPlainName(version)) {
    fail("The version '" + version + "' is not a valid version text.");
    return op;
  }
  if (m_Params.playMode == PlayMode::EditorSimulate) {
    if (version != m_Content->simulatedVersion) fail("The simulated package has no version '" + version + "'.");
    else PackageManager::Post([op] { op->Succeed(); });
    return op;
  }
  std::string manifestName = ContentLayout::ManifestFileName(m_Name, version);
  std::string hashName = ContentLayout::HashFileName(m_Name, version);
  auto key = m_Params.trustedPublicKey;
  std::string package = m_Name;
  std::string platform = m_Params.platform;
  auto content = m_Content;

  // A local copy (built-in files, or a manifest the cache accepted before).
  std::vector<fs::path> local;
  if (content->cache) local.push_back(content->cache->Root());
  if (!content->builtIn.empty()) local.push_back(content->builtIn);
  bool remote = m_Params.playMode == PlayMode::Host || m_Params.playMode == PlayMode::Web;
  auto manifestUrls = remote ? Addresses(manifestName) : std::pair<std::string, std::string>{};
  auto hashUrls = remote ? Addresses(hashName) : std::pair<std::string, std::string>{};
  auto requests = m_Requests;
  auto timeout = std::chrono::seconds(std::max(1, timeoutSeconds));

  PackageManager::RunInBackground([=] {
    std::string lastError;
    for (const fs::path& folder : local) {
      auto bytes = ReadSmall(folder / manifestName);
      auto hash = ReadSmall(folder / hashName);
      if (!bytes || !hash) continue;
      try {
        return activate(CheckManifest(*bytes, *hash, package, version, key, platform));
      } catch (const std::exception& e) {
        lastError = e.what();
      }
    }
    if (!remote) return fail(lastError.empty() ? "The manifest of version '" + version + "' is not in the built-in files." : lastError);
    auto fetch = [&](const std::pair<std::string, std::string>& urls, size_t limit) {
      TransferRequest r;
      r.mainUrl = urls.first;
      r.fallbackUrl = urls.second;
      r.retries = 1;
      r.stallTimeout = r.totalTimeout = timeout;
      r.maxBodyBytes = limit;
      auto promise = std::make_shared<std::promise<TransferOutcome>>();
      auto future = promise->get_future();
      r.onDone = [promise](TransferOutcome o) { promise->set_value(std::move(o)); };
      requests->Submit(std::move(r));
      return future.get();
    };
    TransferOutcome hash = fetch(hashUrls, 4096);
    if (!hash.Ok()) {
      return fail(hash.httpStatus == 404 ? "The manifest of version '" + version + "' does not exist on the server: " + hash.message
                                         : hash.message);
    }
    TransferOutcome manifest = fetch(manifestUrls, PackageManifest::kMaxBytes);
    if (!manifest.Ok()) return fail(manifest.message);
    try {
      PackageManifest checked = CheckManifest(manifest.body, hash.body, package, version, key, platform);
      if (content->cache) {
        // Only a manifest that passed every check is written.
        PackageBuilder::WriteFileAtomically(content->cache->Root() / manifestName, manifest.body);
        PackageBuilder::WriteFileAtomically(content->cache->Root() / hashName, hash.body);
      }
      activate(std::move(checked));
    } catch (const std::exception& e) {
      fail(e.what());
    }
  });
  return op;
}

std::string ResourcePackage::GetPackageVersion() const { return m_Manifest ? m_Manifest->version : std::string(); }

// ===========================================================================
// Download
// ===========================================================================

std::shared_ptr<ResourceDownloader> ResourcePackage::CreateResourceDownloader(int maxConcurrent, int retries, int timeoutSeconds,
                                                                              const std::set<std::string>& tags) {
  std::shared_ptr<ResourceDownloader> downloader;
  if (!m_Manifest) {
    downloader = std::make_shared<ResourceDownloader>(nullptr, "The package '" + m_Name + "' has no manifest yet.");
  } else {
    auto content = m_Content;
    std::vector<PackageManifest::File> files;
    if (m_Params.playMode == PlayMode::Host) {
      // The cache's trust policy, the one loads use: only a copy whose bytes
      // match the manifest counts as present (see VerifiedCache::Locate).
      files = ContentDownloader::Plan(*m_Manifest, tags, [&](const PackageManifest::File& f) {
        return content->cache->Locate(content->builtIn, f).has_value();
      });
    }
    std::map<std::string, std::pair<std::string, std::string>> addresses;
    for (const auto& f : files) addresses[f.name] = Addresses(f.name);
    ContentDownloader::Options options{std::max(1, maxConcurrent), std::max(0, retries),
                                       std::chrono::seconds(std::max(1, timeoutSeconds))};
    auto inner = std::make_unique<ContentDownloader>(
        m_Name, std::move(files), content ? content->cache : nullptr,
        [addresses](const std::string& name) { return addresses.at(name); }, options);
    downloader = std::make_shared<ResourceDownloader>(std::move(inner), std::string());
  }
  return downloader;
}

void ResourcePackage::RemoveUnusedCacheFiles() {
  if (m_Params.playMode != PlayMode::Host || !m_Manifest || !m_Content || !m_Content->cache) return;
  if (m_Running > 0 || !m_Pending.empty()) {
    Engine::Log::Info("[Packages] The cache of '" + m_Name + "' is kept as it is: loads of the package are in flight.");
    return;
  }
  CachePruning::Result r = CachePruning::KeepCurrentAndPrevious(*m_Content->cache, m_Content->builtIn, *m_Manifest);
  if (!r.pruned) {
    Engine::Log::Info("[Packages] The cache of '" + m_Name + "' is kept as it is: " + r.skipped + ".");
    return;
  }
  if (r.removedFiles == 0) return;
  std::string kept;
  for (const auto& v : r.keptVersions) kept += (kept.empty() ? "" : ", ") + v;
  Engine::Log::Info("[Packages] Removed " + std::to_string(r.removedFiles) + " files (" + std::to_string(r.removedBytes) +
                    " bytes) of '" + m_Name + "' that no kept version names (kept: " + kept + ").");
}

// ===========================================================================
// Loads
// ===========================================================================

void ResourcePackage::Enqueue(uint32_t priority, std::function<void()> start) {
  // The running number records the order of arrival, which decides between loads of equal
  // priority.
  m_Pending.push_back({priority, m_NextOrder++, std::move(start)});
}

// Each start takes one slot, and every path behind it must give back exactly one: LoadObjects when
// the key turns out to be loaded, LoadEntry when the asset is not found, otherwise the delivery of
// the bytes. A path that forgot would lower the limit for good.
void ResourcePackage::DispatchLoads() {
  while (m_Running < kMaxRunningLoads && !m_Pending.empty()) {
    auto best = std::min_element(m_Pending.begin(), m_Pending.end(), [](const PendingLoad& a, const PendingLoad& b) {
      // The smallest element under this order is the load to start next: higher priority first,
      // then the earlier arrival. Priorities 0, 5, 5 queued in that order start as second, third,
      // first.
      return a.priority != b.priority ? a.priority > b.priority : a.order < b.order;
    });
    auto start = std::move(best->start);
    // Taken out before it runs, because start can fail an operation whose handler queues further
    // loads and so changes m_Pending.
    m_Pending.erase(best);
    // Counted before start runs, since start may give the slot back before it returns.
    ++m_Running;
    start();
  }
}

std::optional<PackageManifest::Asset> ResourcePackage::FindAsset(const std::string& key, AsyncOperation& op) const {
  if (!m_Manifest) {
    op.Fail("The package '" + m_Name + "' has no manifest: initialise it and update its manifest first.");
    return std::nullopt;
  }
  const auto* asset = m_Manifest->FindAsset(key);
  if (!asset) {
    // Every load of a key passes here: a misspelled key is named once per request.
    std::string text = "The package '" + m_Name + "' has no asset with the location key '" + key + "'.";
    Engine::Log::Warning("[Packages] " + text);
    op.Fail(std::move(text));
    return std::nullopt;
  }
  return *asset;
}

void ResourcePackage::LoadEntry(const std::string& key, std::shared_ptr<AsyncOperation> op, LoadCheck check,
                                LoadDecode decode, LoadUse use) {
  auto asset = FindAsset(key, *op);
  if (!asset) {
    --m_Running;
    return;
  }
  const PackageManifest::File* file = m_Manifest->FindFile(asset->file);
  if (check) {
    if (std::string refusal = check(*asset); !refusal.empty()) {
      --m_Running;
      return Detail::FailLoad(key, file->name, *op, refusal);
    }
  }
  auto content = m_Content;
  std::weak_ptr<ResourcePackage> self = weak_from_this();
  // The one hand-over of a load to the main thread: its result or its error.
  auto deliver = [self, op, a = *asset, use](LoadResult result, std::string error) {
    PackageManager::Post([self, op, a, use, result = std::move(result), error = std::move(error)]() mutable {
      auto package = self.lock();
      if (!package) return op->Fail("The package was removed.");
      --package->m_Running;
      if (!error.empty()) return Detail::FailLoad(a.key, a.file, *op, error);
      use(a, std::move(result));
    });
  };
  // Bytes read or fetched (on a loader thread), or why there are none (on a
  // loader or transfer thread): decoded where they are, then handed over.
  auto decodeAndDeliver = [deliver, decode, a = *asset](std::string bytes, std::string error) {
    if (!error.empty()) return deliver({}, std::move(error));
    LoadResult result;
    try {
      if (decode) result = decode(a, std::move(bytes));
      else result.bytes = std::move(bytes);
    } catch (const std::exception& e) {
      return deliver({}, e.what());
    }
    deliver(std::move(result), {});
  };
  if (content->mode == PlayMode::Web) return content->Fetch(*file, Addresses(file->name), std::move(decodeAndDeliver));
  auto addresses = content->mode == PlayMode::Host ? Addresses(file->name) : std::pair<std::string, std::string>{};
  // One job reads, verifies and decodes.
  PackageManager::RunInBackground([content, f = *file, decodeAndDeliver, addresses] {
    std::optional<std::string> bytes;
    std::string error;
    try {
      bytes = content->Read(f);
    } catch (const std::exception& e) {
      error = e.what();
    }
    if (!bytes && error.empty()) return content->FetchIntoCache(f, addresses, decodeAndDeliver);
    decodeAndDeliver(bytes ? std::move(*bytes) : std::string(), std::move(error));
  });
}

void ResourcePackage::LoadObjects(const std::string& key, uint32_t priority, std::shared_ptr<AsyncOperation> op,
                                  std::function<void(Loaded&)> onLoaded) {
  auto found = m_Loaded.find(key);
  if (found != m_Loaded.end()) {
    onLoaded(found->second);
    return;
  }
  std::weak_ptr<ResourcePackage> self = weak_from_this();
  Enqueue(priority, [this, self, key, op, onLoaded] {
    auto loaded = m_Loaded.find(key);  // an earlier load of the key may have finished
    if (loaded != m_Loaded.end()) {
      --m_Running;
      return onLoaded(loaded->second);
    }
    auto check = [](const PackageManifest::Asset& asset) {
      return AssetLoaders::Find(asset.kind)
                 ? std::string()
                 : "No loader is registered for assets of kind '" + std::string(ToString(asset.kind)) + "'.";
    };
    // On the loader thread, unless the kind's loader reads main-thread state.
    auto decode = [](const PackageManifest::Asset& asset, std::string bytes) {
      LoadResult result;
      auto loader = AssetLoaders::Find(asset.kind);
      if (!loader) throw std::runtime_error("No loader is registered for assets of kind '" + std::string(ToString(asset.kind)) + "'.");
      if (loader->LoadsOnMainThread()) {
        result.bytes = std::move(bytes);
        return result;
      }
      try {
        result.objects = loader->Load(asset.key, std::move(bytes));
      } catch (const std::exception& e) {
        throw std::runtime_error("The asset '" + asset.key + "' cannot be loaded: " + e.what());
      }
      result.decoded = true;
      return result;
    };
    auto use = [self, op, onLoaded](const PackageManifest::Asset& asset, LoadResult result) {
      auto package = self.lock();
      if (!package) return op->Fail("The package was removed.");
      if (!result.decoded) {
        // A kind decoded on the main thread: here, in the frame step.
        auto loader = AssetLoaders::Find(asset.kind);
        try {
          if (!loader) throw std::runtime_error("its loader was removed");
          result.objects = loader->Load(asset.key, std::move(result.bytes));
        } catch (const std::exception& e) {
          return Detail::FailLoad(asset.key, asset.file, *op, "The asset '" + asset.key + "' cannot be loaded: " + e.what());
        }
      }
      auto [it, inserted] = package->m_Loaded.try_emplace(asset.key, Loaded{asset.kind, std::move(result.objects), 0});
      onLoaded(it->second);
    };
    LoadEntry(key, op, check, decode, use);
  });
}

std::shared_ptr<AssetHandle> ResourcePackage::LoadAssetAsync(const std::string& key, uint32_t priority,
                                                             std::function<bool(const Engine::Object&)> accepts) {
  auto handle = std::make_shared<AssetHandle>(weak_from_this(), key);
  PackageManager::Track(handle);
  // Runs inside this call when the key is loaded already, otherwise in a later frame step. Every
  // refusal comes before the hold is counted, so a handle that fails never keeps the asset from
  // being unloaded. Objects of a refused type stay in m_Loaded without a hold.
  auto take = [handle, key, accepts](Loaded& loaded) {
    if (!handle->IsValid()) return handle->Fail(ReleasedText(key));  // no hold for a released handle
    Engine::Ref<Engine::Object> object = loaded.objects.empty() ? nullptr : loaded.objects.front();
    if (!object) return handle->Fail("The asset '" + key + "' holds no object.");
    if (accepts && !accepts(*object))
      return handle->Fail("The asset '" + key + "' is a " + object->TypeDisplayName() + ", not of the requested type.");
    ++loaded.holds;
    handle->m_Holds = true;
    handle->m_Kind = loaded.kind;
    handle->m_Asset = object;
    handle->Succeed();
  };
  auto found = m_Loaded.find(key);
  if (found != m_Loaded.end()) {
    take(found->second);  // already loaded: final inside this call
    return handle;
  }
  LoadObjects(key, priority, handle, take);
  return handle;
}

std::shared_ptr<AllAssetsHandle> ResourcePackage::LoadAllAssetsAsync(const std::string& key, uint32_t priority) {
  auto handle = std::make_shared<AllAssetsHandle>(weak_from_this(), key);
  PackageManager::Track(handle);
  // Unlike LoadAssetAsync, an entry with no objects counts as a success and gives an empty list.
  auto take = [handle, key](Loaded& loaded) {
    if (!handle->IsValid()) return handle->Fail(ReleasedText(key));  // no hold for a released handle
    ++loaded.holds;
    handle->m_Holds = true;
    handle->m_Assets = loaded.objects;
    handle->Succeed();
  };
  auto found = m_Loaded.find(key);
  if (found != m_Loaded.end()) {
    take(found->second);
    return handle;
  }
  LoadObjects(key, priority, handle, take);
  return handle;
}

std::shared_ptr<RawFileHandle> ResourcePackage::LoadRawFileAsync(const std::string& key, uint32_t priority) {
  auto handle = std::make_shared<RawFileHandle>();
  PackageManager::Track(handle);
  Enqueue(priority, [this, key, handle] {
    LoadEntry(key, handle, {}, {}, [handle](const PackageManifest::Asset&, LoadResult result) {
      handle->m_Bytes = std::move(result.bytes);
      handle->Succeed();
    });
  });
  return handle;
}

std::shared_ptr<SceneHandle> ResourcePackage::LoadSceneAsync(const std::string& key, Engine::LoadSceneMode mode,
                                                             Engine::LocalPhysicsMode physics, bool suspendLoad,
                                                             uint32_t priority) {
  auto handle = std::make_shared<SceneHandle>(key, mode, physics, suspendLoad);
  PackageManager::Track(handle);
  Enqueue(priority, [this, key, handle] {
    auto check = [key](const PackageManifest::Asset& asset) {
      if (asset.kind != AssetKind::Scene) return "The asset '" + key + "' is not a scene.";
      return AssetLoaders::Scenes() ? std::string() : std::string("No scene loader is registered.");
    };
    // The text is read and verified on a loader thread and built on the main
    // thread, object by object as it is parsed (SceneHandle::Update).
    LoadEntry(key, handle, check, {}, [handle](const PackageManifest::Asset& asset, LoadResult result) {
      handle->m_File = asset.file;
      handle->m_Text = std::move(result.bytes);
      handle->m_Read = true;
      handle->SetProgress(0.9f);
    });
  });
  return handle;
}

std::shared_ptr<AsyncOperation> ResourcePackage::UnloadUnusedAssetsAsync(int loopCount) {
  struct Operation : AsyncOperation {};
  auto op = std::make_shared<Operation>();
  PackageManager::Track(op);
  std::weak_ptr<ResourcePackage> self = weak_from_this();
  PackageManager::Post([self, op, loopCount] {
    if (auto package = self.lock()) {
      // At least one pass is made, even for a loopCount of 0. Destroying objects may let go of
      // holds on other entries, which a further pass can then remove; a pass that removes nothing
      // ends the loop early.
      for (int pass = 0; pass < std::max(1, loopCount); ++pass) {
        bool any = false;
        for (auto it = package->m_Loaded.begin(); it != package->m_Loaded.end();) {
          if (it->second.holds > 0) {
            ++it;
            continue;
          }
          for (auto& object : it->second.objects) Engine::Destroy(object);
          // erase returns the next entry, so the loop must not advance the iterator again.
          it = package->m_Loaded.erase(it);
          any = true;
        }
        if (!any) break;
      }
    }
    // Succeeds also when the package is gone, since nothing is left to unload.
    op->Succeed();
  });
  return op;
}

// Only lowers the count. The objects stay loaded, so a later request for the key succeeds at once,
// until UnloadUnusedAssetsAsync removes them. A missing entry or a count of 0 is ignored, which
// keeps the count from going negative.
void ResourcePackage::ReleaseHold(const std::string& key) {
  auto it = m_Loaded.find(key);
  if (it != m_Loaded.end() && it->second.holds > 0) --it->second.holds;
}

}  // namespace Platform::Packages
