// The manifest reader and its seal: the input is a seal text, a zero byte
// and the manifest's bytes. The seal is checked against the manifest with
// a trusted key (the seeds are signed with its private key, which is not
// kept), then the manifest is read.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "Platform/Packages/PackageManifest.h"

namespace {

const std::string kTrustedKey =
    "-----BEGIN PUBLIC KEY-----\n"
    "MCowBQYDK2VwAyEA/dDuF+gNrlgwMP3RzbVranMLQIl/JUkIrb6LdGo8B8w=\n"
    "-----END PUBLIC KEY-----\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  std::string_view seal = input.substr(0, split);
  std::string_view manifest = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  try {
    Platform::Packages::ManifestSeal::Parse(seal).Check(manifest, kTrustedKey);
  } catch (const std::exception&) {
  }
  try {
    auto parsed = Platform::Packages::PackageManifest::Parse(manifest);
    // What was read writes and reads again.
    (void)Platform::Packages::PackageManifest::Parse(parsed.Serialize());
  } catch (const std::exception&) {
  }
  return 0;
}
