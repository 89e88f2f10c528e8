#include "Platform/Packages/CachePruning.h"

#include <optional>
#include <regex>
#include <set>

#include "Platform/Packages/ContentLayout.h"
#include "Platform/Packages/PackageBuilder.h"

namespace fs = std::filesystem;

namespace Platform::Packages {

namespace {

// The temporary file of an atomic write (a manifest, the index) that may be
// in flight in another process: its rename would fail if it were removed.
bool IsTemporary(const std::string& name) {
  static const std::regex temporary(R"(.*\.tmp-?[0-9]+)");
  return std::regex_match(name, temporary);
}

bool IsRegularFile(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::regular;
}

}  // namespace

CachePruning::Result CachePruning::KeepCurrentAndPrevious(const VerifiedCache& cache, const fs::path& builtInFolder,
                                                          const PackageManifest& current) {
  Result result;
  for (const auto& f : current.files) {
    if (!cache.Locate(builtInFolder, f)) {
      result.skipped = "the file '" + f.name + "' of version '" + current.version + "' has no trusted local copy";
      return result;
    }
  }
  const fs::path& root = cache.Root();
  const std::string prefix = current.package + "_";
  const std::string suffix = ".manifest";
  const std::string currentManifest = ContentLayout::ManifestFileName(current.package, current.version);

  // The other versions whose manifests the cache holds, newest stamp first.
  std::optional<std::pair<fs::file_time_type, std::string>> previous;
  std::error_code ec;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!ContentLayout::IsPlainName(name) || name == currentManifest || !IsRegularFile(it->path())) continue;
    if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    std::string version = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (!ContentLayout::IsPlainName(version)) continue;
    std::error_code timeError;
    fs::file_time_type stamp = fs::last_write_time(it->path(), timeError);
    if (timeError) continue;
    if (!previous || stamp > previous->first || (stamp == previous->first && version > previous->second))
      previous.emplace(stamp, std::move(version));
  }
  if (ec) {
    result.skipped = "the cache folder cannot be listed: " + ec.message();
    return result;
  }

  std::set<std::string> keep;
  auto keepVersion = [&](const PackageManifest& m) {
    result.keptVersions.push_back(m.version);
    keep.insert(ContentLayout::ManifestFileName(m.package, m.version));
    keep.insert(ContentLayout::HashFileName(m.package, m.version));
    for (const auto& f : m.files) keep.insert(f.name);
  };
  keepVersion(current);
  if (previous) {
    // A manifest the cache accepted before; one that no longer reads keeps
    // everything, since the files a game of that version loads are unknown.
    const fs::path path = root / ContentLayout::ManifestFileName(current.package, previous->second);
    try {
      std::error_code sizeError;
      if (fs::file_size(path, sizeError) > PackageManifest::kMaxBytes || sizeError)
        throw std::runtime_error("it is missing or too large");
      PackageManifest m = PackageManifest::Parse(PackageBuilder::ReadFile(path));
      if (m.package != current.package || m.version != previous->second)
        throw std::runtime_error("it names package '" + m.package + "' version '" + m.version + "'");
      keepVersion(m);
    } catch (const std::exception& e) {
      result.keptVersions.clear();
      result.skipped = "the manifest of the previous version '" + previous->second + "' does not read: " + e.what();
      return result;
    }
  }

  // Marks the current version as the one started last: the next version
  // keeps it as its previous one.
  fs::last_write_time(root / currentManifest, fs::file_time_type::clock::now(), ec);

  // The index lines of removed files go with them (VerifiedCache::Remove);
  // a file's partial download goes too, which no transfer of a kept version
  // can be (its name is no kept file).
  std::vector<std::pair<std::string, int64_t>> doomed;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!ContentLayout::IsPlainName(name) || keep.count(name) || IsTemporary(name) || !IsRegularFile(it->path()))
      continue;
    std::error_code sizeError;
    auto size = fs::file_size(it->path(), sizeError);
    doomed.emplace_back(name, sizeError ? 0 : static_cast<int64_t>(size));
  }
  for (const auto& [name, size] : doomed) {
    cache.Remove(name);
    if (IsRegularFile(cache.PathOf(name))) continue;  // could not be removed: left, not counted
    ++result.removedFiles;
    result.removedBytes += size;
  }
  result.pruned = true;
  return result;
}

}  // namespace Platform::Packages
