// A library stamped for another registry protocol. Its constructor leaves a
// mark in the environment, so a test can tell whether any of its code ran.
#include <cstdlib>

#include "Engine/Reflection/CodeModule.h"

extern "C" [[gnu::visibility("default")]] const Engine::CodeModule::Stamp EngineCodeModuleStamp = {
    Engine::Detail::kModuleStampMagic, static_cast<uint32_t>(sizeof(Engine::CodeModule::Stamp)),
    Engine::Detail::kModuleProtocolVersion + 100, 0, Engine::Detail::LayoutFingerprint(), "RuntimeBadStamp"};

extern "C" [[gnu::visibility("default")]] Engine::Detail::PendingTypes* EngineCodeModuleRegister() { return nullptr; }

[[gnu::constructor]] static void MarkLoaded() { setenv("CODERUNTIME_BAD_STAMP_RAN", "1", 1); }
