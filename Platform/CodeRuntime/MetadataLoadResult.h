// Platform::CodeRuntime::MetadataLoadResult: the outcome of loading one
// supplementary metadata image (MetadataLoader::Load), with a symbolic name
// for the log.
#pragma once

#include <cstdint>
#include <string_view>

namespace Platform::CodeRuntime {

enum class MetadataLoadResult : int32_t {
  Success = 0,
  BadImage = 1,                // not a metadata image, or damaged: signature, lengths or checksum wrong
  Unsupported = 2,             // a format version, kind or flag this runtime does not know
  CompiledModuleNotFound = 3,  // the module it supplements is not compiled into this program
  ModeRejectsImage = 4,        // an image made for the other mode
  AlreadyLoaded = 5,           // metadata for that module is loaded already
  InvalidMode = 6,             // the mode is not a MetadataMode value
  BadSymbolFile = 7,           // the image's debug-symbol block is malformed
};

// The enumerator's name ("Success", "BadImage"...); "Unknown" for a value
// outside the enumeration.
constexpr std::string_view ToString(MetadataLoadResult result) {
  switch (result) {
    case MetadataLoadResult::Success: return "Success";
    case MetadataLoadResult::BadImage: return "BadImage";
    case MetadataLoadResult::Unsupported: return "Unsupported";
    case MetadataLoadResult::CompiledModuleNotFound: return "CompiledModuleNotFound";
    case MetadataLoadResult::ModeRejectsImage: return "ModeRejectsImage";
    case MetadataLoadResult::AlreadyLoaded: return "AlreadyLoaded";
    case MetadataLoadResult::InvalidMode: return "InvalidMode";
    case MetadataLoadResult::BadSymbolFile: return "BadSymbolFile";
  }
  return "Unknown";
}

}  // namespace Platform::CodeRuntime
