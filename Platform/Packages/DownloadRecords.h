// The records a content download reports: progress, and a file's error.
#pragma once

#include <cstdint>
#include <string>

namespace Platform::Packages {

struct DownloadProgress {
  std::string packageName;
  float progress = 0.0f;  // 0 to 1, by bytes
  int32_t totalDownloadCount = 0;
  int32_t currentDownloadCount = 0;  // files finished
  int64_t totalDownloadBytes = 0;
  int64_t currentDownloadBytes = 0;
};

struct DownloadError {
  std::string packageName;
  std::string fileName;
  std::string errorInfo;
};

}  // namespace Platform::Packages
