// VersionFile: the text of a package's version file, the server's answer to
// "which version is current?" (see FORMAT.md): the version on its first line
// and, when the publisher signed it, a line "ed25519 <signature>" over
// SigningText(package, version). The signature binds the answer to the
// package and to the publisher's key, as the manifest's seal does.
//
// Threads: any; plain values.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Platform::Packages {

struct VersionFile {
  std::string version;
  std::optional<std::string> signature;  // 128 lowercase hex digits

  // The bytes the signature covers.
  static std::string SigningText(std::string_view package, std::string_view version);
  // Reads a version file of at most 4 KiB; throws Engine::FormatError when it
  // holds no plain version name or an unknown or malformed line.
  static VersionFile Parse(std::string_view text);
  std::string Serialize() const;
  // With a trusted key, the answer must carry a signature that verifies;
  // throws Engine::FormatError otherwise. Without one, anything passes.
  void Check(std::string_view package, const std::optional<std::string>& trustedPublicPem) const;
};

}  // namespace Platform::Packages
