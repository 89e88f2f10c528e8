// Fuzz target: the package header's decoding constructor over arbitrary
// bytes. What decodes encodes again to a header with the same fields.
#include <cstddef>
#include <cstdint>
#include <span>

#include "Platform/Sproto/DecodeError.h"
#include "Scripts/Core/Networks/Sproto/Package.h"

using Game::Core::Networks::Sproto::Package;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    Package header(std::span<const uint8_t>(data, size));
    Package again(header.Encode());
    if (again.HasType() != header.HasType() || again.HasSession() != header.HasSession()) __builtin_trap();
    if (header.HasType() && again.type() != header.type()) __builtin_trap();
    if (header.HasSession() && again.session() != header.session()) __builtin_trap();
  } catch (const Platform::Sproto::DecodeError& e) {
    if (e.Offset() > size) __builtin_trap();
  }
  return 0;
}
