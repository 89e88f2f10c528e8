/*
 * Reads a version file's text into its fields, writes it back, and signs and checks the answer it
 * holds. Parse and Serialize handle the file's own text, while Sign and Check both work on the
 * text that SigningText rebuilds from the fields. The signature therefore covers the values and
 * not the received bytes: blank lines, outer spaces and the order of the field lines do not
 * matter, but each number must have a single spelling. Parse checks form only; what the fields say
 * counts as the publisher's word only after Check has returned with a key given.
 */
#include "Platform/Packages/VersionFile.h"

#include <cctype>
#include <charconv>
#include <ctime>
#include <vector>

#include "Engine/Core/Errors.h"
#include "Platform/Packages/ContentLayout.h"
#include "Platform/Packages/Ed25519.h"

namespace Platform::Packages {

namespace {

// Takes off a trailing carriage return too, so lines ending in CR LF read like those ending in LF.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// An empty text passes, so the caller tests the length as well.
bool IsLowerHex(std::string_view s) {
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// A decimal number in its one written form: digits only, no sign, no
// leading zero (the signed text is written from the value, so "007" could
// never verify).
template <class T>
std::optional<T> Number(std::string_view text) {
  // Nineteen digits fit a uint64_t whatever they are. A lone "0" is let through by the length test
  // before the leading zero test.
  if (text.empty() || text.size() > 19 || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  // from_chars would accept a minus sign for a signed T, so the digits are checked first.
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  T value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Still needed for int64_t: 9223372036854775808 has 19 digits but is one too large, and
  // from_chars reports it as out of range.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string VersionFile::SigningText(std::string_view package) const {
  if (!sequence || !platform || !issued || !expires)
    throw Engine::FormatError("The version answer lacks a sequence, platform, issue or expiry time.");
  // Labels, order and line ends are part of what is signed: changing one makes every existing
  // signature fail. The package name is not in the file, so the caller supplies it.
  return "package " + std::string(package) + "\nversion " + version + "\nsequence " + std::to_string(*sequence) +
         "\nplatform " + *platform + "\nissued " + std::to_string(*issued) + "\nexpires " + std::to_string(*expires) +
         "\n";
}

VersionFile VersionFile::Parse(std::string_view text) {
  if (text.size() > 4096) throw Engine::FormatError("The version file is larger than 4 KiB.");
  std::vector<std::string_view> lines;
  // For "1.2\n" the second pass starts at 4, the text's size, finds an empty line and sets `at` to
  // 5, which ends the loop.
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
    std::string_view line = lines[i];
    size_t space = line.find(' ');
    // Without a space the whole line is the field and the value is empty, which the number and
    // signature checks refuse.
    std::string_view field = line.substr(0, space);
    std::string_view value = space == std::string_view::npos ? std::string_view() : Trim(line.substr(space + 1));
    auto malformed = [&] { return Engine::FormatError("The version file's " + std::string(field) + " line is malformed."); };
    // Each branch also asks that its field is still unset, so a repeated line falls through to the
    // last branch and throws.
    if (field == "ed25519" && !file.signature) {
      if (value.size() != 128 || !IsLowerHex(value)) throw Engine::FormatError("The version file's signature is malformed.");
      file.signature = std::string(value);
    } else if (field == "sequence" && !file.sequence) {
      if (!(file.sequence = Number<uint64_t>(value))) throw malformed();
    } else if (field == "platform" && !file.platform) {
      if (!ContentLayout::IsPlainName(value)) throw malformed();
      file.platform = std::string(value);
    } else if (field == "issued" && !file.issued) {
      if (!(file.issued = Number<int64_t>(value))) throw malformed();
    } else if (field == "expires" && !file.expires) {
      if (!(file.expires = Number<int64_t>(value))) throw malformed();
    } else {
      throw Engine::FormatError("The version file has an unknown or repeated line.");
    }
  }
  return file;
}

std::string VersionFile::Serialize() const {
  std::string out = version + "\n";
  if (sequence) out += "sequence " + std::to_string(*sequence) + "\n";
  if (platform) out += "platform " + *platform + "\n";
  if (issued) out += "issued " + std::to_string(*issued) + "\n";
  if (expires) out += "expires " + std::to_string(*expires) + "\n";
  if (signature) out += "ed25519 " + *signature + "\n";
  return out;
}

// The signed text leaves the signature out, so signing again replaces the old one. A field changed
// afterwards needs a new signature.
void VersionFile::Sign(std::string_view package, const std::string& privateKeyPem) {
  signature = Ed25519::Sign(privateKeyPem, SigningText(package));
}

void VersionFile::Check(const Expected& expected, const std::optional<std::string>& trustedPublicPem) const {
  if (!trustedPublicPem) return;
  if (!signature) throw Engine::FormatError("The version answer is not signed.");
  // Must come before the optionals are dereferenced below.
  if (!sequence || !platform || !issued || !expires)
    throw Engine::FormatError(
        "The version answer has no sequence, platform or expiry (an answer of the older form, which cannot be told "
        "from a replayed one).");
  // The package is the expected one, so an answer signed for another package fails here. Platform
  // and times are compared only after this, when they are known to be the signed values.
  if (!Ed25519::Verify(*trustedPublicPem, SigningText(expected.package), *signature)) {
    throw Engine::FormatError("The version answer's signature does not verify with the trusted key.");
  }
  if (!expected.platform.empty() && *platform != expected.platform)
    throw Engine::FormatError("The version answer is for the platform '" + *platform + "', not '" + expected.platform +
                              "'.");
  if (*expires <= *issued) throw Engine::FormatError("The version answer expires before it was issued.");
  // A clock behind the issue time passes (the answer cannot be told expired
  // then); a clock past the expiry refuses the answer, whichever is wrong.
  if (expected.now >= *expires)
    throw Engine::FormatError("The version answer expired at " + TimeText(*expires) + "; the device clock reads " +
                              TimeText(expected.now) + ".");
}

std::string VersionFile::TimeText(int64_t unixSeconds) {
  std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm parts{};
  char buffer[64];
  // A year that does not fit std::tm makes gmtime_r fail; the plain number is given then.
  if (!::gmtime_r(&t, &parts) || std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S UTC", &parts) == 0)
    return std::to_string(unixSeconds) + " (Unix time)";
  return buffer;
}

}  // namespace Platform::Packages
