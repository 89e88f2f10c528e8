// VerifiedCache: a folder of content files, each of which entered it only
// after its size and SHA-256 matched the manifest, by an atomic rename from
// the partial folder. Partial downloads live in "<root>/.partial" until they
// are complete and verified, so a crash leaves the cache itself clean and a
// later run can resume the partial file.
//
// Which local copy of a file may be used is decided here, for planning and
// for loading alike (Locate, Read): see there.
//
// Threads: every member may be called from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
  // bytes, so neither planning nor loading trusts it.
  bool HasFile(const PackageManifest::File& file) const;

  // The trust policy for the local copies of a manifest file, one for
  // download planning and for loading: a copy is trusted when its size and
  // SHA-256 match the manifest. The copies are the built-in one
  // (`builtInFolder`/<name>, when a folder is given) and the cached one.
  // A match is remembered, also across runs (in the folder's index
  // ".verified"), with the file's stamp: size, modification time, change
  // time, inode and device. A copy whose stamp differs from the remembered
  // one is hashed again; the change time moves with every write, also one
  // that puts the size and modification time back (`touch -r`).
  //
  // Planning: the path of the first trusted copy (built-in first), hashing
  // only copies whose stamp is not remembered; nullopt when the file is to
  // be fetched. A cached copy that does not match is deleted.
  std::optional<std::filesystem::path> Locate(const std::filesystem::path& builtInFolder,
                                              const PackageManifest::File& file) const;
  // Loading: the bytes of the first copy whose bytes match; remembered
  // copies are read first. A file is hashed once per process: the first
  // read of a copy in a process hashes its bytes, since damage that keeps
  // the stamp (bit rot) shows only in the bytes and the index on disk
  // cannot tell; a later read in the same process of a copy whose stamp has
  // not moved since this process hashed it (or committed it) is not hashed
  // again. So damage that keeps the stamp shows at the next process's first
  // read of the file. A copy that does not match loses its verification,
  // built-in ones too, and a cached one is deleted, so planning and loading
  // fetch the file again; its path is added to `refused`. A missing copy is
  // skipped silently.
  std::optional<std::string> Read(const std::filesystem::path& builtInFolder, const PackageManifest::File& file,
                                  std::vector<std::filesystem::path>* refused = nullptr) const;
  // The bytes of the file at `path` when they match `file`, under the same
  // once-per-process rule as Read, for files outside any cache folder (the
  // built-in files of a package without a cache). Nothing is deleted or
  // written to an index; nullopt when missing or not matching.
  static std::optional<std::string> ReadMatching(const std::filesystem::path& path, const PackageManifest::File& file);
  // The cached copy alone, as Locate plans it: present and matching (a
  // cached copy that does not match is deleted).
  bool Verify(const PackageManifest::File& file) const;
  // Renames a partial file, already checked by the caller against `file`,
  // into the cache and records it as verified. Throws filesystem_error.
  void Commit(const std::filesystem::path& partial, const PackageManifest::File& file) const;
  // Writes the folder's index now if matches recorded since its last write
  // are not in it yet (recording writes it at most every quarter second).
  void FlushIndex() const;
  // Removes a file and its partial download; missing files are ignored.
  void Remove(std::string_view name) const;

 private:
  // True when the file at `path` matches `file`, by a remembered stamp or by
  // hashing it (and then remembered); never deletes it.
  bool VerifyAt(const std::filesystem::path& path, const PackageManifest::File& file) const;
  // Drops what is remembered about the file at `path`.
  void Forget(const std::filesystem::path& path) const;

  std::filesystem::path m_Root;
};

}  // namespace Platform::Packages
