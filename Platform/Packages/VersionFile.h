// VersionFile: the text of a package's version file, the server's answer to
// "which version is current?" (see FORMAT.md): the version on its first line,
// then the publisher's fields, each on a line of its own:
//
//   sequence <n>       raised at every publish of the package, never reused
//   platform <name>    the platform the answer was published for
//   issued <seconds>   Unix time (UTC) of the publish
//   expires <seconds>  Unix time (UTC) after which the answer is refused
//   ed25519 <hex>      signature of SigningText() by the publisher's key
//
// The signature binds the answer to the package, its sequence, its platform
// and its expiry, so an older signed answer served again (a lower sequence),
// an answer kept back until it expired, and another platform's answer are all
// told apart from the current one. A built-in version file holds the version
// only and counts as sequence 0.
//
// Threads: any; plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Platform::Packages {

struct VersionFile {
  std::string version;
  std::optional<uint64_t> sequence;
  std::optional<std::string> platform;
  std::optional<int64_t> issued;   // Unix seconds
  std::optional<int64_t> expires;  // Unix seconds
  std::optional<std::string> signature;  // 128 lowercase hex digits

  // What the caller expects of an answer from a server.
  struct Expected {
    std::string package;
    std::string platform;  // empty: not compared
    int64_t now = 0;       // Unix seconds: the device's clock
  };

  // The bytes the signature covers (every field must be set).
  std::string SigningText(std::string_view package) const;
  // Reads a version file of at most 4 KiB; throws Engine::FormatError when it
  // holds no plain version name, an unknown, repeated or malformed line.
  static VersionFile Parse(std::string_view text);
  std::string Serialize() const;
  // Signs the answer with `privateKeyPem` (every field but the signature
  // must be set).
  void Sign(std::string_view package, const std::string& privateKeyPem);
  // With a trusted key, the answer must be complete, carry a signature that
  // verifies, name the expected platform and not have expired; throws
  // Engine::FormatError saying which check failed. Without a key anything
  // passes (the fields are not trusted then). The sequence is compared by
  // the caller, against the highest it accepted before.
  void Check(const Expected& expected, const std::optional<std::string>& trustedPublicPem) const;

  // "2027-01-02 18:00:00 UTC".
  static std::string TimeText(int64_t unixSeconds);
};

}  // namespace Platform::Packages
