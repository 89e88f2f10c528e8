#include "Platform/Packages/VerifiedCache.h"

#include <map>
#include <mutex>

#include "Engine/Core/Errors.h"
#include "Platform/Packages/ContentLayout.h"
#include "Platform/Packages/Sha256.h"

namespace Platform::Packages {
namespace {

// Files verified in this process: absolute path -> SHA-256 they matched.
std::mutex s_VerifiedMutex;
std::map<std::string, std::string>& Verified() {
  static std::map<std::string, std::string> verified;
  return verified;
}

void CheckName(std::string_view name) {
  if (!ContentLayout::IsPlainName(name))
    throw Engine::ArgumentError("The cache file name '" + std::string(name) + "' is not a plain file name.");
}

}  // namespace

VerifiedCache::VerifiedCache(std::filesystem::path root) : m_Root(std::filesystem::absolute(std::move(root))) {
  std::filesystem::create_directories(m_Root / ".partial");
}

std::filesystem::path VerifiedCache::PathOf(std::string_view name) const {
  CheckName(name);
  return m_Root / std::string(name);
}

std::filesystem::path VerifiedCache::PartialPathOf(std::string_view name) const {
  CheckName(name);
  return m_Root / ".partial" / (std::string(name) + ".part");
}

bool VerifiedCache::HasFile(const PackageManifest::File& file) const {
  std::error_code ec;
  auto size = std::filesystem::file_size(PathOf(file.name), ec);
  return !ec && static_cast<int64_t>(size) == file.size;
}

bool VerifiedCache::Verify(const PackageManifest::File& file) const {
  std::filesystem::path path = PathOf(file.name);
  if (!HasFile(file)) {
    std::lock_guard lock(s_VerifiedMutex);
    Verified().erase(path.string());
    return false;
  }
  {
    std::lock_guard lock(s_VerifiedMutex);
    auto it = Verified().find(path.string());
    if (it != Verified().end() && it->second == file.sha256) return true;
  }
  auto hash = Sha256::HexOfFile(path);
  if (hash && *hash == file.sha256) {
    std::lock_guard lock(s_VerifiedMutex);
    Verified()[path.string()] = file.sha256;
    return true;
  }
  std::error_code ec;
  std::filesystem::remove(path, ec);
  std::lock_guard lock(s_VerifiedMutex);
  Verified().erase(path.string());
  return false;
}

void VerifiedCache::Commit(const std::filesystem::path& partial, const PackageManifest::File& file) const {
  std::filesystem::path path = PathOf(file.name);
  std::filesystem::rename(partial, path);  // atomic within one file system
  std::lock_guard lock(s_VerifiedMutex);
  Verified()[path.string()] = file.sha256;
}

void VerifiedCache::Remove(std::string_view name) const {
  std::error_code ec;
  std::filesystem::remove(PathOf(name), ec);
  std::filesystem::remove(PartialPathOf(name), ec);
  std::lock_guard lock(s_VerifiedMutex);
  Verified().erase(PathOf(name).string());
}

}  // namespace Platform::Packages
