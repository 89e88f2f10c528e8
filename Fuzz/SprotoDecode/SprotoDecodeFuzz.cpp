// Fuzz target: the sproto record decoder over arbitrary bytes, both with a
// schema that has a field of every type and with a reader that knows no
// schema. Malformed bytes must end in DecodeError, never in a read outside
// the input (the sanitizers watch) or any other exception.
#include <cstddef>
#include <cstdint>
#include <span>

#include "Platform/Sproto/DecodeError.h"
#include "Platform/Sproto/FieldReader.h"
#include "Tests/Platform/Sproto/ExtRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  try {
    SprotoTest::ExtRecord record;
    const int32_t consumed = record.Init(bytes);
    if (consumed < 2 || static_cast<size_t>(consumed) > size) __builtin_trap();
  } catch (const Platform::Sproto::DecodeError& e) {
    if (e.Offset() > size) __builtin_trap();
  }
  try {
    Platform::Sproto::FieldReader reader;
    reader.Init(bytes);
    while (reader.ReadTag() != -1) reader.Skip();
    if (reader.Size() > size) __builtin_trap();
  } catch (const Platform::Sproto::DecodeError& e) {
    if (e.Offset() > size) __builtin_trap();
  }
  return 0;
}
