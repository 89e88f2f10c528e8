// A library whose stamp differs from this core's in one fact, chosen by
// BAD_STAMP_FIELD: 1 the registry protocol, 2 the compiler, 3 the compiler's
// major version, 4 the core version. Its constructor leaves a mark in the
// environment, so a test can tell whether any of its code ran.
#include <cstdlib>

#include "Engine/Reflection/CodeModule.h"

#ifndef BAD_STAMP_FIELD
#define BAD_STAMP_FIELD 1
#endif

namespace {
constexpr Engine::CodeModule::Stamp MakeStamp() {
  Engine::CodeModule::Stamp stamp = Engine::CodeModule::Expected("RuntimeBadStamp");
#if BAD_STAMP_FIELD == 1
  stamp.protocolVersion += 100;
#elif BAD_STAMP_FIELD == 2
  stamp.compiler = stamp.compiler == Engine::Detail::kCompilerGnu ? Engine::Detail::kCompilerClang
                                                                   : Engine::Detail::kCompilerGnu;
#elif BAD_STAMP_FIELD == 3
  stamp.compilerMajor += 1;
#elif BAD_STAMP_FIELD == 4
  stamp.coreVersion = Engine::PackCoreVersion(Engine::kCoreVersionMajor + 1, 0, 0);
#endif
  return stamp;
}
}  // namespace

extern "C" [[gnu::visibility("default")]] constinit const Engine::CodeModule::Stamp EngineCodeModuleStamp = MakeStamp();

extern "C" [[gnu::visibility("default")]] Engine::Detail::PendingTypes* EngineCodeModuleRegister() { return nullptr; }

[[gnu::constructor]] static void MarkLoaded() { setenv("CODERUNTIME_BAD_STAMP_RAN", "1", 1); }
