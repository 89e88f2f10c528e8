/*
 * Wraps a ContentDownloader as an operation that the package manager's frame step advances,
 * turning its polled state into progress, callbacks and a final result.
 */
#include "Platform/Packages/ResourceDownloader.h"

#include "Platform/Packages/PackageManager.h"

namespace Platform::Packages {

void ResourceDownloader::SetStatusNone() { MarkNotStarted(); }

void ResourceDownloader::BeginDownload() {
  if (m_Begun) return;
  m_Begun = true;
  MarkProcessing();
  auto self = std::static_pointer_cast<ResourceDownloader>(shared_from_this());
  PackageManager::Track(self);
  if (m_Downloader) m_Downloader->Begin();
}

// Before BeginDownload this cancels only the inner downloader and leaves the operation's own
// status as it was.
void ResourceDownloader::CancelDownload() {
  if (m_Downloader) m_Downloader->Cancel();
  if (m_Begun) Fail("The download was cancelled.");
}

void ResourceDownloader::Update() {
  if (!m_Begun || IsDone()) return;
  // A refusal waits for this first step, so callbacks set right after BeginDownload still receive
  // it.
  if (!m_Downloader) {
    if (m_OnError) m_OnError(DownloadError{"", "", m_Refusal});
    return Fail(m_Refusal);
  }
  m_Downloader->Poll(
      [&](const DownloadProgress& p) {
        SetProgress(p.progress);
        if (m_OnProgress) m_OnProgress(p);
      },
      [&](const DownloadError& e) {
        if (m_OnError) m_OnError(e);
      });
  // Read after Poll, so the callbacks it makes run before the operation ends.
  if (m_Downloader->GetState() == ContentDownloader::State::Succeeded) Succeed();
  if (m_Downloader->GetState() == ContentDownloader::State::Failed) Fail(m_Downloader->Error());
}

}  // namespace Platform::Packages
