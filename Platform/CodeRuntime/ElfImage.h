// Platform::CodeRuntime::ElfImage: checks that a byte image is a shared
// library this machine can load, before anything hands it to the dynamic
// loader, and reads the code-module stamp straight from the image's exported
// symbols so a module built against another engine is refused before any of
// its code runs.
//
// Only the host's own kind of image is accepted: the host's class (64-bit
// here), byte order and machine, object type "shared object", and headers,
// segments and sections that lie wholly inside the image.
//
// Threads: any; the functions only read the bytes they are given.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "Engine/Reflection/CodeModule.h"

namespace Platform::CodeRuntime {

class ElfImage {
 public:
  // The stamp fields a module exports, as they lie in its image (the name
  // pointer is only known after loading, so it is not read).
  struct StampFields {
    uint32_t magic = 0;
    uint32_t stampSize = 0;
    uint32_t protocolVersion = 0;
    uint32_t compiler = 0;
    uint64_t layout = 0;
    uint32_t compilerMajor = 0;
    uint32_t coreVersion = 0;
  };

  // Throws Engine::FormatError with a readable reason (naming `label`) when
  // `image` is not a shared library for this machine: too short, not ELF,
  // another class, byte order or machine, not a shared object, or truncated.
  static void Validate(std::span<const uint8_t> image, const std::string& label);

  // The stamp exported under Engine::CodeModule::kStampSymbol, read from the
  // image; empty when the image exports no such symbol. When the symbol's
  // bytes are not stored in the image (zero-filled data) the result has
  // `stored` false. Call Validate first; throws Engine::FormatError for
  // symbol tables that point outside the image.
  struct StampLookup {
    bool found = false;
    bool stored = false;
    StampFields fields;
  };
  static StampLookup ReadStamp(std::span<const uint8_t> image, const std::string& label);

  // A readable name of an ELF machine number ("x86-64", "AArch64"...).
  static std::string MachineName(uint16_t machine);
};

}  // namespace Platform::CodeRuntime
