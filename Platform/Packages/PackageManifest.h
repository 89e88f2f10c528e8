// PackageManifest: one version of a package: every asset (location key,
// kind, file) and every file (name, size, SHA-256, tags). The JSON form and
// the hash file beside it are described in FORMAT.md.
//
// Parsing is strict: a manifest that is truncated, has a wrong field, names
// a file that is not a plain name (ContentLayout::IsPlainName), lists a file
// twice or points an asset at an unlisted file is refused as a whole with
// Engine::FormatError, so nothing from it is ever used. Plain value type;
// any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Packages/AssetKind.h"

namespace Platform::Packages {

class PackageManifest {
 public:
  struct Asset {
    std::string key;
    AssetKind kind = AssetKind::TextAsset;
    std::string file;
  };
  struct File {
    std::string name;
    int64_t size = 0;
    std::string sha256;  // 64 lowercase hex digits
    std::vector<std::string> tags;
  };

  static constexpr int kFormat = 1;
  static constexpr size_t kMaxBytes = 16u << 20;      // manifest text
  static constexpr size_t kMaxEntries = 100000;       // assets, and files
  static constexpr int64_t kMaxFileSize = int64_t(1) << 40;
  static constexpr size_t kMaxKeyLength = 256;
  static constexpr size_t kMaxTags = 16;

  std::string package;
  std::string version;
  // The platform the version was published for (a plain name); empty in a
  // manifest of the older form, which names none.
  std::string platform;
  std::vector<Asset> assets;  // package order
  std::vector<File> files;

  // Throws Engine::FormatError naming the first fault.
  static PackageManifest Parse(std::string_view json);
  // Compact, deterministic JSON; throws Engine::FormatError when the model
  // itself breaks a rule above.
  std::string Serialize() const;
  // The checks Parse makes, on this model.
  void Validate() const;

  const Asset* FindAsset(std::string_view key) const;
  const File* FindFile(std::string_view name) const;
  int64_t TotalSize() const;
};

// The hash file of a manifest: its SHA-256 and, when signed, an Ed25519
// signature of the manifest bytes.
struct ManifestSeal {
  std::string sha256;
  std::optional<std::string> signature;

  static ManifestSeal Parse(std::string_view text);  // throws Engine::FormatError
  std::string Serialize() const;

  // Checks `manifestBytes` against this seal and, when `trustedPublicKey` is
  // given, requires a valid signature by it. Throws Engine::FormatError with
  // the reason ("hash mismatch", "signature missing", "signature invalid").
  void Check(std::string_view manifestBytes, const std::optional<std::string>& trustedPublicKey) const;
};

}  // namespace Platform::Packages
