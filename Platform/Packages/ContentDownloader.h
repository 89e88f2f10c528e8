// ContentDownloader: brings a set of manifest files into a verified cache
// over HTTP: at most N at once, M further tries per failed file, a stall
// time-out, main address first and the fallback address on retries.
//
// The transfers run on a TransferWorker thread; progress and error records
// are queued and handed out by Poll on the caller's thread, so the caller
// decides where callbacks run (the package manager: the main thread, in its
// frame step). A file that still fails after its tries produces one error
// record, cancels the remaining files and makes the download fail; after
// that record no progress record follows. The byte count never goes back:
// a file that starts over counts again only past what it had counted.
//
// Threads: construct, Begin, Poll and Cancel from one owner thread; the
// counters may be read from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Packages/DownloadRecords.h"
#include "Platform/Packages/PackageManifest.h"
#include "Platform/Packages/TransferWorker.h"
#include "Platform/Packages/VerifiedCache.h"

namespace Platform::Packages {

class ContentDownloader {
 public:
  struct Options {
    int maxConcurrent = 10;
    int retries = 3;
    std::chrono::milliseconds timeout{60000};  // stall time-out per try
  };
  // File name -> (main address, fallback address).
  using AddressOf = std::function<std::pair<std::string, std::string>(const std::string& fileName)>;
  enum class State { NotStarted, Running, Succeeded, Failed };

  // The files of `manifest` to download: those carrying one of `tags` (all
  // files when `tags` is empty) for which `isPresent` answers false.
  static std::vector<PackageManifest::File> Plan(const PackageManifest& manifest, const std::set<std::string>& tags,
                                                 const std::function<bool(const PackageManifest::File&)>& isPresent);

  ContentDownloader(std::string packageName, std::vector<PackageManifest::File> files,
                    std::shared_ptr<const VerifiedCache> cache, AddressOf addressOf, Options options);
  ~ContentDownloader();  // cancels what still runs

  int32_t TotalDownloadCount() const { return static_cast<int32_t>(m_Files.size()); }
  int64_t TotalDownloadBytes() const { return m_TotalBytes; }
  int32_t CurrentDownloadCount() const { return m_DoneCount.load(); }
  int64_t CurrentDownloadBytes() const { return m_Bytes.load(); }
  const std::string& PackageName() const { return m_PackageName; }

  // Starts the transfers; a second call does nothing. With no files the
  // download succeeds at the next Poll.
  void Begin();
  // Hands out the records queued since the last call (a progress record
  // when anything moved, then error records), then updates the state.
  void Poll(const std::function<void(const DownloadProgress&)>& onProgress,
            const std::function<void(const DownloadError&)>& onError);
  State GetState() const { return m_State; }
  // The first error's text once failed.
  const std::string& Error() const { return m_Error; }
  void Cancel();

 private:
  DownloadProgress Snapshot() const;

  std::string m_PackageName;
  std::vector<PackageManifest::File> m_Files;
  std::shared_ptr<const VerifiedCache> m_Cache;
  AddressOf m_AddressOf;
  Options m_Options;
  int64_t m_TotalBytes = 0;

  std::unique_ptr<TransferWorker> m_Worker;
  std::atomic<int32_t> m_DoneCount{0};
  std::atomic<int32_t> m_EndedCount{0};  // succeeded, failed or cancelled
  std::atomic<int64_t> m_Bytes{0};
  std::mutex m_Mutex;
  std::vector<DownloadError> m_PendingErrors;  // guarded by m_Mutex
  bool m_Failed = false;                       // guarded by m_Mutex
  std::string m_FirstError;                    // guarded by m_Mutex

  State m_State = State::NotStarted;
  std::string m_Error;
  int32_t m_ReportedCount = -1;
  int64_t m_ReportedBytes = -1;
  bool m_ErrorReported = false;  // the error record is out: no more records
};

}  // namespace Platform::Packages
