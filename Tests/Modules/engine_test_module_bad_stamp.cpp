// A code module stamped for another registry protocol: the loader must
// refuse it before it registers anything.
#include "Engine/Reflection/CodeModule.h"
#include "Engine/Reflection/TypeBuilder.h"

namespace {
constexpr Engine::CodeModule::Stamp MakeStamp() {
  Engine::CodeModule::Stamp stamp = Engine::CodeModule::Expected("BadModule");
  stamp.protocolVersion += 1;
  return stamp;
}
}  // namespace

extern "C" {
[[gnu::visibility("hidden")]] extern const unsigned char EngineLocalModuleMark;
const unsigned char EngineLocalModuleMark = 1;
[[gnu::visibility("default")]] extern const Engine::CodeModule::Stamp EngineCodeModuleStamp;
constinit const Engine::CodeModule::Stamp EngineCodeModuleStamp = MakeStamp();
[[gnu::visibility("default")]] int g_BadModuleEntryCalls = 0;
[[gnu::visibility("default")]] Engine::Detail::PendingTypes* EngineCodeModuleRegister() {
  ++g_BadModuleEntryCalls;
  return &Engine::Detail::LocalPendingTypes();
}
}

namespace BadModule {
struct Thing {
  int value = 0;
};
}  // namespace BadModule

ENGINE_TYPE(BadModule::Thing, type.Field("value", &Self::value);)
