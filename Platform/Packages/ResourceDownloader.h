// ResourceDownloader: the download of a package's missing files into its
// cache, as an operation. Created by ResourcePackage::CreateResourceDownloader
// with the files still to download already planned; BeginDownload starts
// it. Progress and error callbacks run on the main thread in the package
// manager's frame step. On a failed file the error callback runs, then the
// operation fails. Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "Platform/Packages/AsyncOperation.h"
#include "Platform/Packages/ContentDownloader.h"
#include "Platform/Packages/DownloadRecords.h"

namespace Platform::Packages {

class ResourceDownloader : public AsyncOperation {
 public:
  int32_t TotalDownloadCount() const { return m_Downloader ? m_Downloader->TotalDownloadCount() : 0; }
  int64_t TotalDownloadBytes() const { return m_Downloader ? m_Downloader->TotalDownloadBytes() : 0; }
  void SetDownloadUpdateCallback(std::function<void(const DownloadProgress&)> callback) { m_OnProgress = std::move(callback); }
  void SetDownloadErrorCallback(std::function<void(const DownloadError&)> callback) { m_OnError = std::move(callback); }
  // Starts the download; with nothing to download it succeeds at the next
  // frame step. A second call does nothing.
  void BeginDownload();
  void CancelDownload();
  void Completed(std::function<void(ResourceDownloader&)> handler) { CompletedAs<ResourceDownloader>(std::move(handler)); }

  void Update() override;
  // `downloader` is null when the package cannot download (the reason in
  // `refusal`, reported when the download begins).
  ResourceDownloader(std::unique_ptr<ContentDownloader> downloader, std::string refusal)
      : m_Downloader(std::move(downloader)), m_Refusal(std::move(refusal)) {
    SetStatusNone();
  }

 private:
  void SetStatusNone();
  std::unique_ptr<ContentDownloader> m_Downloader;
  std::string m_Refusal;
  bool m_Begun = false;
  std::function<void(const DownloadProgress&)> m_OnProgress;
  std::function<void(const DownloadError&)> m_OnError;
};

}  // namespace Platform::Packages
