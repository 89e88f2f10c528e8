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
// Every publish writes a new version answer (VersionFile): the next
// sequence of the package, from the sequence file (SequenceFile, written
// durably before the answer, so a number is never given out twice even when
// the publish is cut short), the platform, the issue time and the expiry.
// The manifest names the platform too. PointAt publishes a new answer for a
// version already published: a rollback on purpose (or, pointed at the
// current version, a renewal before the answer expires).
//
// Errors: Engine::ArgumentError for bad input, std::filesystem errors for
// I/O. Any thread; no shared state.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "Platform/Packages/PackageManifest.h"

namespace Platform::Packages {

// How Publish and PointAt write the version answer.
struct PublishOptions {
  // The platform named by the manifest and the answer; empty: the name of
  // the folder's parent (the layout <out>/<platform>/<resource version>).
  std::string platform;
  // The package's sequence file; empty: "<folder>/<package>.sequence".
  // Sequences only ever rise in one file, so publishers of one package
  // keep one (packtool keeps it in the output folder, for every platform
  // and resource version).
  std::filesystem::path sequenceFile;
  // How long the answer is valid from its issue time (the clock now).
  std::chrono::seconds validFor = std::chrono::hours(24 * 30);
};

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
    uint64_t sequence = 0;         // of the version answer written
  };
  using PublishOptions = Platform::Packages::PublishOptions;

  // Reads the content folder and makes the manifest (hashing every file).
  static Build Scan(const std::filesystem::path& contentFolder, const std::string& package, const std::string& version);
  // Writes content files, manifest, hash file and (last) the version file
  // into `folder`. Signs the manifest when a private key is given.
  static PublishReport Publish(const Build& build, const std::filesystem::path& folder,
                               const std::optional<std::string>& privateKeyPem = std::nullopt,
                               const PublishOptions& options = {});
  // Writes a new version answer for `version` of `package`, which must be
  // published in `folder` (its manifest and hash file match, and it names
  // the platform); returns the answer's sequence.
  static uint64_t PointAt(const std::filesystem::path& folder, const std::string& package, const std::string& version,
                          const std::optional<std::string>& privateKeyPem = std::nullopt,
                          const PublishOptions& options = {});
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
