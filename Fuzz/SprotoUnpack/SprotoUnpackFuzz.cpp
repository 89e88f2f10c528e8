// Fuzz target: unpacking arbitrary bytes. A stream that unpacks gives whole
// words, and packing that output again unpacks to the same bytes; a stream
// that does not raises DecodeError and leaves the output empty.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "Platform/Sproto/DecodeError.h"
#include "Platform/Sproto/OutputStream.h"
#include "Platform/Sproto/Packing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Platform::Sproto::OutputStream out;
  try {
    const size_t n = Platform::Sproto::Unpack(std::span<const uint8_t>(data, size), out);
    if (n != out.Length() || n % 8 != 0) __builtin_trap();
  } catch (const Platform::Sproto::DecodeError& e) {
    if (out.Length() != 0 || e.Offset() >= size) __builtin_trap();
    return 0;
  }
  const std::vector<uint8_t> unpacked = out.ToVector();
  const std::vector<uint8_t> packed = Platform::Sproto::Pack(unpacked);
  if (packed.size() > Platform::Sproto::MaxPackedSize(unpacked.size())) __builtin_trap();
  if (Platform::Sproto::Unpack(packed) != unpacked) __builtin_trap();
  return 0;
}
