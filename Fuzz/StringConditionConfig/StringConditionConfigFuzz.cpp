// Fuzz target: condition texts. Every text gives a config or one of the
// documented errors (format, overflow, out of range); nothing else escapes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Engine/Core/Errors.h"
#include "Engine/Core/Log.h"
#include "Scripts/Kits/ConditionKit/Config/StringConditionConfig.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Engine::Log::SetTerminalEnabled(false);  // the "no colon" message would flood the output
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    Kits::ConditionKit::Config::StringConditionConfig config(text);
    if (config.Parameters().has_value() != (text.find(':') != std::string::npos)) __builtin_trap();
  } catch (const Engine::FormatError&) {
  } catch (const Engine::OverflowError&) {
  } catch (const Engine::ArgumentOutOfRangeError&) {
  }
  return 0;
}
