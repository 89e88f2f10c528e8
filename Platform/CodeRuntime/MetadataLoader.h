// Platform::CodeRuntime::MetadataLoader: the process-wide store of
// supplementary metadata for the program's ahead-of-time compiled modules.
//
// The program declares the modules compiled into it (DeclareCompiledModule);
// Load then accepts one image (FORMAT.md) per declared module and keeps its
// payload and debug symbols until the process ends. Every outcome is a
// MetadataLoadResult; Load never throws for a bad image.
//
// Checks, in order (the first that fails gives the result):
//   1. `mode` is a MetadataMode value, else InvalidMode;
//   2. the image reads (MetadataImage::Read): BadImage, Unsupported or
//      BadSymbolFile;
//   3. the image was made for `mode`, else ModeRejectsImage;
//   4. its module is declared as compiled in, else CompiledModuleNotFound;
//   5. no metadata is loaded for that module yet, else AlreadyLoaded.
//
// Threads: any thread; the store is guarded by one lock. Returned copies are
// the caller's.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/CodeRuntime/MetadataImage.h"
#include "Platform/CodeRuntime/MetadataLoadResult.h"
#include "Platform/CodeRuntime/MetadataMode.h"

namespace Platform::CodeRuntime {

class MetadataLoader {
 public:
  // Declares `moduleName` as compiled into this program. Declaring twice is
  // harmless. Throws Engine::ArgumentError for an empty name.
  static void DeclareCompiledModule(const std::string& moduleName);
  static bool IsCompiledModule(std::string_view moduleName);
  // The declared modules, in the order declared.
  static std::vector<std::string> CompiledModules();

  // Loads one supplementary metadata image (see the header comment).
  static MetadataLoadResult Load(std::span<const uint8_t> image, MetadataMode mode);

  static bool IsLoaded(std::string_view moduleName);
  // The image loaded for `moduleName`, or empty.
  static std::optional<MetadataImage> Loaded(std::string_view moduleName);
};

}  // namespace Platform::CodeRuntime
