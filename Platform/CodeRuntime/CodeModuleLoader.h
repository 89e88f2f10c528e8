// Platform::CodeRuntime::CodeModuleLoader: loads a code module (a shared
// library built with add_code_module) from the bytes of its image, without
// writing it to the file system, and registers its types with the type
// registry as a module of their own.
//
// Steps, each refusing the image with an exception before the next one:
//   1. The image is checked to be a shared library for this machine
//      (ElfImage::Validate): a corrupt, truncated or foreign image throws
//      Engine::FormatError naming the module and the reason.
//   2. The module stamp is read from the image's exported symbols and
//      compared with this engine's (Engine::CodeModule::Expected): a missing
//      or different stamp throws Engine::InvalidOperationError. This happens
//      before the dynamic loader sees the image, so a module built against
//      another engine never runs any of its code.
//   3. The image is placed in an anonymous memory file (memfd_create) and
//      opened from there (dlopen of /proc/self/fd/N); a loader failure throws
//      Engine::InvalidOperationError with the loader's own text.
//   4. Engine::CodeModule::Register checks the stamp again and registers the
//      module's types; it throws Engine::InvalidOperationError (for example
//      for a module name or a type that is already registered) and then
//      nothing of the module is registered and the library is closed.
//
// Loaded modules stay loaded until the process ends, like every code module.
// The image's authenticity is not checked here: images come from the
// resource package, which verifies every file against its manifest.
//
// Threads: any thread; loads are serialised.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "Engine/Reflection/CodeModule.h"

namespace Platform::CodeRuntime {

class CodeModuleLoader {
 public:
  // Loads the module in `image`. `label` names it in messages and becomes the
  // module's File() (it is never used as a path). Returns the registered
  // module, valid until the process ends. Throws as described above.
  static const Engine::CodeModule& LoadFromBytes(std::span<const uint8_t> image, const std::string& label);
};

}  // namespace Platform::CodeRuntime
