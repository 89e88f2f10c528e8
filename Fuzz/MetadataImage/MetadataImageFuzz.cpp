// The supplementary metadata image reader; an image that reads writes back
// to the same bytes.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>

#include "Platform/CodeRuntime/MetadataImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Platform::CodeRuntime::MetadataImage image;
  if (Platform::CodeRuntime::MetadataImage::Read(std::span<const uint8_t>(data, size), image) !=
      Platform::CodeRuntime::MetadataLoadResult::Success)
    return 0;
  try {
    auto bytes = image.Write();
    Platform::CodeRuntime::MetadataImage again;
    if (Platform::CodeRuntime::MetadataImage::Read(bytes, again) != Platform::CodeRuntime::MetadataLoadResult::Success ||
        !(again == image))
      __builtin_trap();
  } catch (const std::exception&) {
  }
  return 0;
}
