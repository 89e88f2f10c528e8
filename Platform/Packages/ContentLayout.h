// ContentLayout: the names of a package's files in a content folder and in
// the cache, and the rule for names that may come from a manifest.
//
// A content folder (as served and as built in) holds, for each package:
//   <package>.version              the package's current version text
//   <package>_<version>.manifest   the manifest of that version
//   <package>_<version>.hash       its SHA-256 and optional signature
//   <content file>...              named by content hash, shared by versions
// See FORMAT.md beside this header.
#pragma once

#include <string>
#include <string_view>

namespace Platform::Packages {

class ContentLayout {
 public:
  // A plain name: 1 to 128 characters from A-Z a-z 0-9 . _ - +, not starting
  // with a dot and not containing "..". Such a name cannot be absolute, hold
  // a path separator or leave the folder it is joined to.
  static bool IsPlainName(std::string_view name);

  static std::string VersionFileName(std::string_view package);
  static std::string ManifestFileName(std::string_view package, std::string_view version);
  static std::string HashFileName(std::string_view package, std::string_view version);
  // The published name of a content file: its SHA-256 and its extension, so
  // unchanged content keeps its name from one version to the next.
  static std::string ContentFileName(std::string_view sha256Hex, std::string_view extension);
};

}  // namespace Platform::Packages
