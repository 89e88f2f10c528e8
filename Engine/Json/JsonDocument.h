// Engine::JsonDocument owns one parsed JSON text; its Root() node and every
// node below it stay valid while the document lives. Object members keep the
// order of the text (a key given twice keeps its first place and its last
// value). The tree is compact: about one 16-byte node per value and key.
#pragma once

#include <memory>
#include <string_view>

#include "Engine/Json/JsonNode.h"

namespace Engine {

class JsonDocument {
 public:
  JsonDocument();
  JsonDocument(JsonDocument&&) noexcept;
  JsonDocument& operator=(JsonDocument&&) noexcept;
  ~JsonDocument();

  // Parses `text`. Throws FormatError with the parser's line and column for
  // text that is not JSON (an empty text included).
  static JsonDocument Parse(std::string_view text);

  JsonNode Root() const noexcept;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_Impl;
};

}  // namespace Engine
