// CachePruning: what a package's cache keeps once a version is complete.
// The current version's files and the previous version's are kept; every
// other file of the cache folder that no kept manifest names (content files
// and the manifests and hash files of other versions) is removed. The
// previous version is the one made current last before this one: each
// pruning stamps the current manifest's modification time, so among the
// other manifests in the cache the newest is the version the launcher
// started last (a game of it may still be running).
//
// Never touched: names that are not plain names (the index ".verified", the
// partial folder ".partial/", anything starting with a dot), folders,
// temporary files of a write in flight ("<name>.tmp<pid>", "<name>.tmp-<pid>"),
// and anything outside the cache folder (the built-in files, the remembered
// sequences). The walk is not recursive.
//
// Threads: any thread, but no load or download of the package may be in
// flight (ResourcePackage::RemoveUnusedCacheFiles checks that).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Platform/Packages/PackageManifest.h"
#include "Platform/Packages/VerifiedCache.h"

namespace Platform::Packages {

class CachePruning {
 public:
  struct Result {
    bool pruned = false;        // false: nothing was removed, `skipped` says why
    std::string skipped;
    std::vector<std::string> keptVersions;  // current first
    int64_t removedFiles = 0;
    int64_t removedBytes = 0;
  };

  // Removes what neither `current` nor the previous version names, once
  // every file of `current` has a trusted local copy (the built-in one, or
  // the cached one, as VerifiedCache::Locate decides; remembered copies are
  // not hashed again). An incomplete version, or a previous manifest that
  // does not read, removes nothing. Never throws for a file it cannot
  // remove: that file is left and not counted.
  static Result KeepCurrentAndPrevious(const VerifiedCache& cache, const std::filesystem::path& builtInFolder,
                                       const PackageManifest& current);
};

}  // namespace Platform::Packages
