// Platform::CodeRuntime::MetadataImage: one supplementary metadata image as a
// value: the compiled module it supplements, the mode it was made for, the
// payload and optional debug symbols. Write() gives the bytes of the format in
// FORMAT.md (used by the content tools and the tests); Read() checks and reads
// such bytes.
//
// Threads: any; a value type.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Platform/CodeRuntime/MetadataLoadResult.h"
#include "Platform/CodeRuntime/MetadataMode.h"

namespace Platform::CodeRuntime {

struct MetadataImage {
  struct DebugSymbol {
    uint32_t token = 0;
    std::string name;
    friend bool operator==(const DebugSymbol&, const DebugSymbol&) = default;
  };

  static constexpr uint16_t kFormatVersion = 1;
  static constexpr size_t kHeaderSize = 24;

  std::string moduleName;                         // 1 to 65535 bytes of UTF-8
  MetadataMode kind = MetadataMode::Superset;     // the mode the image was made for
  std::vector<uint8_t> payload;
  std::optional<std::vector<DebugSymbol>> symbols;  // written when present

  // The image's bytes. Throws Engine::ArgumentError for an empty or too long
  // module name, a payload over 4 GiB or a symbol name over 65535 bytes.
  std::vector<uint8_t> Write() const;

  // Reads `bytes` into `out`. Success, or the code of the first fault found,
  // in this order: BadImage (too short, wrong signature), Unsupported (format
  // version, kind or flags unknown), BadImage (lengths, trailing bytes or
  // checksum wrong), BadSymbolFile (debug-symbol block malformed). `out` is
  // only filled on success.
  static MetadataLoadResult Read(std::span<const uint8_t> bytes, MetadataImage& out);

  friend bool operator==(const MetadataImage&, const MetadataImage&) = default;
};

}  // namespace Platform::CodeRuntime
