/*
 * Joins a base address, one slash and the file name as plain text, without escaping or checks, so
 * a base that ends in a slash yields two.
 */
#include "Scripts/Core/Assets/Update/RemoteServices.h"

#include <utility>

namespace Game::Core {

RemoteServices::RemoteServices(std::string defaultHostServer, std::string fallbackHostServer)
    : _defaultHostServer(std::move(defaultHostServer)), _fallbackHostServer(std::move(fallbackHostServer)) {}

std::string RemoteServices::GetRemoteMainURL(const std::string& fileName) { return _defaultHostServer + "/" + fileName; }

std::string RemoteServices::GetRemoteFallbackURL(const std::string& fileName) {
  return _fallbackHostServer + "/" + fileName;
}

}  // namespace Game::Core
