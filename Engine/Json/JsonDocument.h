// Engine::JsonDocument owns one parsed JSON text; its Root() node and every
// node below it stay valid while the document lives. Object members keep the
// order of the text (a key given twice keeps its first place and its last
// value). The tree is compact: about one 16-byte node per value and key.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "Engine/Json/JsonNode.h"

namespace Engine {

class JsonDocument {
 public:
  JsonDocument();
  JsonDocument(JsonDocument&&) noexcept;
  JsonDocument& operator=(JsonDocument&&) noexcept;
  ~JsonDocument();

  // Parses `text`. Throws FormatError with the parser's line and column and
  // its reason for text that is not JSON (an empty text included); the
  // message never quotes the text.
  static JsonDocument Parse(std::string_view text);

  // Receives the elements of one list while it is parsed (see the Parse
  // below), so a long list is never held as a whole.
  class ListReader {
   public:
    virtual ~ListReader() = default;
    // The list opens; called again when the member it belongs to is given
    // twice (the last one is the member's value).
    virtual void Begin() = 0;
    // One element, as soon as it has been read, with the line of the text
    // it starts on (from 1). The node and every node below it are valid
    // during the call only.
    virtual void Element(size_t index, JsonNode element, size_t line) = 0;
  };
  // Parses `text` like Parse, but hands each element of the list that is the
  // value of the root object's member `member` to `reader` and drops it
  // then: in the returned document that member is an empty list. An
  // exception thrown by the reader ends the parse and is passed on.
  static JsonDocument Parse(std::string_view text, std::string_view member, ListReader& reader);

  // A document of its own holding a copy of `node` and everything below it.
  static JsonDocument Copy(const JsonNode& node);

  JsonNode Root() const noexcept;

 private:
  static std::optional<JsonDocument> ParseFast(std::string_view text, std::string_view member, ListReader* reader,
                                               size_t& calls);
  struct Impl;
  std::unique_ptr<Impl> m_Impl;
};

}  // namespace Engine
