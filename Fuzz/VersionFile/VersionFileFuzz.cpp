// The version-file reader and its checks: the input is a server's version
// answer. What reads is checked against a trusted key (the seeds are signed
// with its private key, which is not kept), the package "Demo", the platform
// "PC" and a clock inside the seeds' validity; what reads also writes and
// reads again to the same fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "Platform/Packages/VersionFile.h"

namespace {

const std::string kTrustedKey =
    "-----BEGIN PUBLIC KEY-----\n"
    "MCowBQYDK2VwAyEARqGDT/o0IiyLhypriPOe9ZtuJ+GBDPZH8w8Yry8KKS8=\n"
    "-----END PUBLIC KEY-----\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using Platform::Packages::VersionFile;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  VersionFile file;
  try {
    file = VersionFile::Parse(input);
  } catch (const std::exception&) {
    return 0;
  }
  try {
    file.Check({"Demo", "PC", 1798916300}, kTrustedKey);
  } catch (const std::exception&) {
  }
  const VersionFile again = VersionFile::Parse(file.Serialize());
  if (again.version != file.version || again.sequence != file.sequence || again.platform != file.platform ||
      again.issued != file.issued || again.expires != file.expires || again.signature != file.signature)
    std::abort();
  return 0;
}
