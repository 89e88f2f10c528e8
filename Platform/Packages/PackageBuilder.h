// PackageBuilder: makes a version of a package from a content folder and
// publishes it into a content folder (as the content server serves it), or
// copies a published version into a program's built-in files.
//
// Content folder rules: every regular file below the folder is an asset,
// except names starting with a dot. Location key = file name without its
// last extension; kind by extension (AssetKindOfExtension); the names of the
// sub-folders a file lies in are its tags. A duplicate key, an unknown
// extension or a folder name that is not a plain name is an error naming the
// file(s). Package order is the files' relative paths in byte order.
//
// Published content files are named by their SHA-256 (ContentLayout), so a
// later version of changed content reuses the names, and the cached copies,
// of unchanged files. A published version is never changed: publishing the
// same version with other content is refused.
//
// Errors: Engine::ArgumentError for bad input, std::filesystem errors for
// I/O. Any thread; no shared state.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "Platform/Packages/PackageManifest.h"

namespace Platform::Packages {

class PackageBuilder {
 public:
  struct Build {
    PackageManifest manifest;
    std::map<std::string, std::filesystem::path> sources;  // content file name -> source file
  };
  struct PublishReport {
    std::filesystem::path folder;  // where the files went
    size_t newFiles = 0;           // content files written (the rest were already there)
    std::string manifestBytes;
  };

  // Reads the content folder and makes the manifest (hashing every file).
  static Build Scan(const std::filesystem::path& contentFolder, const std::string& package, const std::string& version);
  // Writes content files, manifest, hash file and (last) the version file
  // into `folder`. Signs the manifest when a private key is given.
  static PublishReport Publish(const Build& build, const std::filesystem::path& folder,
                               const std::optional<std::string>& privateKeyPem = std::nullopt);
  // Copies the version of `package` named by `version` (the folder's
  // current version when empty) from a published folder into
  // `builtInRoot/<package>/`, checking every file against the manifest.
  static std::string Install(const std::filesystem::path& publishedFolder, const std::string& package,
                             const std::string& version, const std::filesystem::path& builtInRoot);

  // Writes bytes to `path` through a temporary file and a rename.
  static void WriteFileAtomically(const std::filesystem::path& path, const std::string& bytes);
  static std::string ReadFile(const std::filesystem::path& path);  // throws filesystem_error
};

}  // namespace Platform::Packages
