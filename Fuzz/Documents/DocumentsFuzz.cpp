// Scene, template and data-asset documents: the first byte chooses the
// reader, the rest is the document text. Reading checks the whole document
// and throws FormatError for anything it refuses.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

#include "Engine/Assets/Documents.h"
#include "Engine/Assets/ObjectTemplate.h"
#include "Engine/Assets/DataAsset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    switch (data[0] % 3) {
      case 0: (void)Engine::Documents::ReadScene(text, "Fuzz", "fuzz.scene"); break;
      case 1: (void)Engine::Documents::ReadTemplate(text, "Fuzz", "fuzz.template"); break;
      default: {
        auto asset = Engine::Documents::ReadDataAsset(text, "Fuzz", "fuzz.asset");
        // What was read writes and reads again.
        if (asset) (void)Engine::Documents::ReadDataAsset(Engine::Documents::WriteDataAsset(*asset), "Again");
        break;
      }
    }
  } catch (const std::exception&) {
  }
  return 0;
}
