// JSON records: the text is read into registered records of every field
// kind, and what was read writes and reads again.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

#include "Engine/Reflection/JsonRecords.h"
#include "Tests/Engine/Reflection/TestTypes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    if (auto record = Engine::JsonRecords::FromJson<DataTests::Record>(text)) {
      auto again = Engine::JsonRecords::FromJson<DataTests::Record>(Engine::JsonRecords::ToJson(*record));
      if (!again || again->text != record->text) __builtin_trap();
    }
  } catch (const std::exception&) {
  }
  try {
    (void)Engine::JsonRecords::FromJson<DataTests::Entry>(text);
  } catch (const std::exception&) {
  }
  return 0;
}
