/*
 * Reads, writes and checks the short text that names a package's current version. Parse turns the
 * text into a VersionFile or throws, Serialize writes the form Parse reads back, and Check tests
 * the signature against the text SigningText builds. Parse looks only at the signature's shape, so
 * a caller that needs an authentic version must call Check with a key before using it.
 */
#include "Platform/Packages/VersionFile.h"

#include <cctype>
#include <vector>

#include "Engine/Core/Errors.h"
#include "Platform/Packages/ContentLayout.h"
#include "Platform/Packages/Ed25519.h"

namespace Platform::Packages {

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool IsLowerHex(std::string_view s) {
  // An empty string passes, so Parse tests the length as well.
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

// Changing a byte of this layout makes signatures over the old text fail in Check.
std::string VersionFile::SigningText(std::string_view package, std::string_view version) {
  return "package " + std::string(package) + "\nversion " + std::string(version) + "\n";
}

VersionFile VersionFile::Parse(std::string_view text) {
  if (text.size() > 4096) throw Engine::FormatError("The version file is larger than 4 KiB.");
  std::vector<std::string_view> lines;
  // For "1.2\n" the second pass starts at 4, the text's size, finds an empty line and drops it; at
  // then becomes 5 and the loop ends.
  for (size_t at = 0; at <= text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = Trim(text.substr(at, end - at));
    if (!line.empty()) lines.push_back(line);
    at = end + 1;
  }
  VersionFile file;
  if (lines.empty() || !ContentLayout::IsPlainName(lines[0])) {
    throw Engine::FormatError("The version file holds no valid version text.");
  }
  file.version = std::string(lines[0]);
  for (size_t i = 1; i < lines.size(); ++i) {
    constexpr std::string_view kSignature = "ed25519 ";
    std::string_view line = lines[i];
    // A second signature line is refused too, so there is no question which one counts.
    if (line.substr(0, kSignature.size()) != kSignature || file.signature) {
      throw Engine::FormatError("The version file has an unknown line.");
    }
    std::string_view hex = Trim(line.substr(kSignature.size()));
    if (hex.size() != 128 || !IsLowerHex(hex)) throw Engine::FormatError("The version file's signature is malformed.");
    file.signature = std::string(hex);
  }
  return file;
}

std::string VersionFile::Serialize() const {
  std::string out = version + "\n";
  if (signature) out += "ed25519 " + *signature + "\n";
  return out;
}

void VersionFile::Check(std::string_view package, const std::optional<std::string>& trustedPublicPem) const {
  if (!trustedPublicPem) return;
  if (!signature) throw Engine::FormatError("The version answer is not signed.");
  if (!Ed25519::Verify(*trustedPublicPem, SigningText(package, version), *signature)) {
    throw Engine::FormatError("The version answer's signature does not verify with the trusted key.");
  }
}

}  // namespace Platform::Packages
