/*
 * Builds file names by plain joining and tests whether a name is plain. The builders do not check
 * their arguments, so a caller with a name from outside runs IsPlainName first.
 */
#include "Platform/Packages/ContentLayout.h"

namespace Platform::Packages {

bool ContentLayout::IsPlainName(std::string_view name) {
  if (name.empty() || name.size() > 128 || name.front() == '.') return false;
  // Single inner dots pass, as in 1.2.0, while a..b is refused.
  if (name.find("..") != std::string_view::npos) return false;
  for (char c : name) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
              c == '-' || c == '+';
    if (!ok) return false;
  }
  return true;
}

std::string ContentLayout::VersionFileName(std::string_view package) { return std::string(package) + ".version"; }

std::string ContentLayout::ManifestFileName(std::string_view package, std::string_view version) {
  return std::string(package) + "_" + std::string(version) + ".manifest";
}

std::string ContentLayout::HashFileName(std::string_view package, std::string_view version) {
  return std::string(package) + "_" + std::string(version) + ".hash";
}

// The extension is added as it is and must bring its own dot: ab12 and .png give ab12.png.
std::string ContentLayout::ContentFileName(std::string_view sha256Hex, std::string_view extension) {
  return std::string(sha256Hex) + std::string(extension);
}

}  // namespace Platform::Packages
