// Game::Core::RemoteServices: the content-server hook the launcher hands to
// the resource package in host and web mode. A file's address is a base
// address, "/" and the file's name; the base addresses are fixed at
// construction (the current environment's HostServer and FallbackHostServer).
//
// Threads: the package calls it on the main thread; it holds only constants.
#pragma once

#include <string>

#include "Platform/Packages/IRemoteServices.h"

namespace Game::Core {

class RemoteServices final : public Platform::Packages::IRemoteServices {
 public:
  RemoteServices(std::string defaultHostServer, std::string fallbackHostServer);

  // _defaultHostServer + "/" + fileName.
  std::string GetRemoteMainURL(const std::string& fileName) override;
  // _fallbackHostServer + "/" + fileName.
  std::string GetRemoteFallbackURL(const std::string& fileName) override;

 private:
  const std::string _defaultHostServer;
  const std::string _fallbackHostServer;
};

}  // namespace Game::Core
