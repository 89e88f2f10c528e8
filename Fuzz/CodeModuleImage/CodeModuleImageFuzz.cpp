// The code-module image checks made before a module is loaded: the ELF
// header and program checks, then the stamp lookup through the symbol
// tables. Nothing is loaded.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>

#include "Platform/CodeRuntime/ElfImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> image(data, size);
  try {
    Platform::CodeRuntime::ElfImage::Validate(image, "fuzz");
    (void)Platform::CodeRuntime::ElfImage::ReadStamp(image, "fuzz");
  } catch (const std::exception&) {
  }
  return 0;
}
