// VerifiedCache: a folder of content files, each of which entered it only
// after its size and SHA-256 matched the manifest, by an atomic rename from
// the partial folder. Partial downloads live in "<root>/.partial" until they
// are complete and verified, so a crash leaves the cache itself clean and a
// later run can resume the partial file.
//
// A file is checked again (hashed) the first time it is opened in a process
// (Verify); the result is remembered for the process, per absolute path. A
// file that fails that check is deleted and counts as not downloaded.
//
// Threads: every member may be called from any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "Platform/Packages/PackageManifest.h"

namespace Platform::Packages {

class VerifiedCache {
 public:
  // Creates the folder and its partial folder when missing; throws
  // std::filesystem::filesystem_error when it cannot.
  explicit VerifiedCache(std::filesystem::path root);
  ~VerifiedCache();  // writes what FlushIndex would
  VerifiedCache(const VerifiedCache&) = default;
  VerifiedCache& operator=(const VerifiedCache&) = default;

  const std::filesystem::path& Root() const { return m_Root; }
  // Paths of a file and of its partial download. Throws Engine::ArgumentError
  // when `name` is not a plain name: no name reaches outside the folder.
  std::filesystem::path PathOf(std::string_view name) const;
  std::filesystem::path PartialPathOf(std::string_view name) const;

  // Present with the manifest's size (no hashing): says nothing about the
  // bytes, so download planning uses Verify.
  bool HasFile(const PackageManifest::File& file) const;
  // Present, with the manifest's size and SHA-256; deletes a cached file
  // that does not match. See VerifyAt for what is hashed when.
  bool Verify(const PackageManifest::File& file) const;
  // True when the file at `path` (any folder, built-in files too) has the
  // manifest's size and SHA-256; never deletes it. A file is hashed once:
  // the match is remembered, also across runs (in the folder's index
  // ".verified"), with the file's size, modification time, inode and device,
  // and hashed again when any of them changes.
  bool VerifyAt(const std::filesystem::path& path, const PackageManifest::File& file) const;
  // Renames a partial file, already checked by the caller against `file`,
  // into the cache and records it as verified. Throws filesystem_error.
  void Commit(const std::filesystem::path& partial, const PackageManifest::File& file) const;
  // Writes the folder's index now if matches recorded since its last write
  // are not in it yet (recording writes it at most every quarter second).
  void FlushIndex() const;
  // Removes a file and its partial download; missing files are ignored.
  void Remove(std::string_view name) const;

 private:
  std::filesystem::path m_Root;
};

}  // namespace Platform::Packages
