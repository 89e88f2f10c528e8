// Fuzz target: whatever decodes re-encodes to bytes that decode to the same
// record, and encoding that record again gives the same bytes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "Platform/Sproto/DecodeError.h"
#include "Tests/Platform/Sproto/ExtRecord.h"

using SprotoTest::ExtRecord;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ExtRecord first;
  try {
    first.Init(std::span<const uint8_t>(data, size));
  } catch (const Platform::Sproto::DecodeError&) {
    return 0;
  }
  const std::vector<uint8_t> bytes = first.Encode();
  ExtRecord second;
  if (second.Init(bytes) != static_cast<int32_t>(bytes.size())) __builtin_trap();
  if (!(second == first)) __builtin_trap();
  if (second.Encode() != bytes) __builtin_trap();
  return 0;
}
