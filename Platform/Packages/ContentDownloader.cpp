#include "Platform/Packages/ContentDownloader.h"

#include <algorithm>

namespace Platform::Packages {

std::vector<PackageManifest::File> ContentDownloader::Plan(
    const PackageManifest& manifest, const std::set<std::string>& tags,
    const std::function<bool(const PackageManifest::File&)>& isPresent) {
  std::vector<PackageManifest::File> files;
  for (const PackageManifest::File& f : manifest.files) {
    // A file needs just one of the wanted tags: with tags {a}, a file tagged a and b is taken. A
    // file without tags is taken only when no tags are asked for.
    bool selected = tags.empty() || std::any_of(f.tags.begin(), f.tags.end(), [&](const auto& t) { return tags.count(t); });
    // An empty isPresent counts every file as absent.
    if (selected && !(isPresent && isPresent(f))) files.push_back(f);
  }
  return files;
}

ContentDownloader::ContentDownloader(std::string packageName, std::vector<PackageManifest::File> files,
                                     std::shared_ptr<const VerifiedCache> cache, AddressOf addressOf, Options options)
    : m_PackageName(std::move(packageName)),
      m_Files(std::move(files)),
      m_Cache(std::move(cache)),
      m_AddressOf(std::move(addressOf)),
      m_Options(options) {
  for (const auto& f : m_Files) m_TotalBytes += f.size;
}

// The worker's threads may still report while it shuts down (a hash check
// that ends during the destructor): they reach only members that live until
// the worker is gone, and the worker through a pointer of their own, never
// through m_Worker, which reset() clears before the worker is destroyed.
ContentDownloader::~ContentDownloader() { m_Worker.reset(); }

void ContentDownloader::Begin() {
  if (m_State != State::NotStarted) return;
  m_State = State::Running;
  // State is already Running, so the next Poll sees 0 ended of 0 files and finishes without a
  // worker.
  if (m_Files.empty()) return;
  m_Worker = std::make_unique<TransferWorker>(std::max(1, m_Options.maxConcurrent));
  TransferWorker* worker = m_Worker.get();
  for (const PackageManifest::File& f : m_Files) {
    auto [mainUrl, fallbackUrl] = m_AddressOf(f.name);
    TransferRequest r;
    r.mainUrl = std::move(mainUrl);
    r.fallbackUrl = std::move(fallbackUrl);
    r.retries = std::max(0, m_Options.retries);
    r.stallTimeout = m_Options.timeout;
    r.cache = m_Cache;
    r.file = f;
    r.onBytes = [this](int64_t delta) { m_Bytes += delta; };
    // Each ending counts in m_EndedCount, but only a success counts in m_DoneCount. A cancelled
    // transfer leaves the error fields alone, so the cancellations that follow a failure do not
    // hide its message.
    r.onDone = [this, worker, name = f.name](TransferOutcome o) {
      if (o.Ok()) {
        ++m_DoneCount;
      } else if (o.result != TransferResult::Cancelled) {
        bool first = false;
        {
          std::lock_guard lock(m_Mutex);
          // Only the first failure is reported: it ends the download.
          first = !m_Failed;
          if (first) {
            m_PendingErrors.push_back({m_PackageName, name, o.message});
            m_FirstError = o.message;
          }
          m_Failed = true;
        }
        // Called after the lock's scope has closed, so m_Mutex is not held while the worker is at
        // work.
        if (first) worker->CancelAll();
      }
      // Must stay the last step: whoever sees the full ended count may then rely on m_DoneCount,
      // m_Failed and m_FirstError being settled.
      ++m_EndedCount;
    };
    m_Worker->Submit(std::move(r));
  }
}

DownloadProgress ContentDownloader::Snapshot() const {
  DownloadProgress p;
  p.packageName = m_PackageName;
  p.totalDownloadCount = TotalDownloadCount();
  p.currentDownloadCount = m_DoneCount.load();
  p.totalDownloadBytes = m_TotalBytes;
  // The sum of the deltas is kept within 0 and the total: with a total of 100, a sum of 120 is
  // reported as 100.
  p.currentDownloadBytes = std::clamp<int64_t>(m_Bytes.load(), 0, m_TotalBytes);
  // Without any bytes to count, progress goes by files: 2 of 4 empty files give 0.5, and no files
  // at all give 1.
  p.progress = m_TotalBytes > 0
                   ? static_cast<float>(static_cast<double>(p.currentDownloadBytes) / static_cast<double>(m_TotalBytes))
                   : (p.totalDownloadCount > 0
                          ? static_cast<float>(static_cast<double>(p.currentDownloadCount) / static_cast<double>(p.totalDownloadCount))
                          : 1.0f);
  return p;
}

void ContentDownloader::Poll(const std::function<void(const DownloadProgress&)>& onProgress,
                             const std::function<void(const DownloadError&)>& onError) {
  if (m_State != State::Running) return;
  bool allEnded = m_EndedCount.load() == TotalDownloadCount();
  std::vector<DownloadError> errors;
  bool failed = false;
  {
    std::lock_guard lock(m_Mutex);
    errors.swap(m_PendingErrors);
    failed = m_Failed;
    if (failed) m_Error = m_FirstError;
  }
  // Once the error record is out nothing more is reported: the transfers
  // still being cancelled would otherwise move the progress on behind the
  // error. The progress of the poll that hands out the error comes first.
  if (!m_ErrorReported) {
    DownloadProgress p = Snapshot();
    if (p.currentDownloadCount != m_ReportedCount || p.currentDownloadBytes != m_ReportedBytes) {
      m_ReportedCount = p.currentDownloadCount;
      m_ReportedBytes = p.currentDownloadBytes;
      if (onProgress) onProgress(p);
    }
  }
  for (const auto& e : errors) {
    m_ErrorReported = true;
    if (onError) onError(e);
  }
  if (allEnded) {
    m_Cache->FlushIndex();
    m_State = failed ? State::Failed : State::Succeeded;
  }
}

// Sets the final state at once, so later Polls return early and hand out nothing more. Called
// before Begin, it also keeps Begin from starting. A state that is already final, and its error
// text, stay as they are.
void ContentDownloader::Cancel() {
  if (m_Worker) m_Worker->CancelAll();
  if (m_State == State::Running || m_State == State::NotStarted) {
    m_State = State::Failed;
    m_Error = "The download was cancelled.";
  }
}

}  // namespace Platform::Packages
