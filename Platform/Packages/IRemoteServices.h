// IRemoteServices: the hook that maps a file name to its main and fallback
// address on the content server. Called on the main thread when a request
// or a download is made.
#pragma once

#include <string>

namespace Platform::Packages {

class IRemoteServices {
 public:
  virtual ~IRemoteServices() = default;
  virtual std::string GetRemoteMainURL(const std::string& fileName) = 0;
  virtual std::string GetRemoteFallbackURL(const std::string& fileName) = 0;
};

}  // namespace Platform::Packages
