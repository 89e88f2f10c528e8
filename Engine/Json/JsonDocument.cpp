#include "Engine/Json/JsonDocument.h"

#include <nlohmann/json.hpp>

#include "Engine/Core/Errors.h"

namespace Engine {

struct JsonDocument::Impl {
  nlohmann::ordered_json value;
};

JsonDocument::JsonDocument() : m_Impl(std::make_unique<Impl>()) {}
JsonDocument::JsonDocument(JsonDocument&&) noexcept = default;
JsonDocument& JsonDocument::operator=(JsonDocument&&) noexcept = default;
JsonDocument::~JsonDocument() = default;

JsonDocument JsonDocument::Parse(std::string_view text) {
  JsonDocument doc;
  try {
    doc.m_Impl->value = nlohmann::ordered_json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& e) {
    // Every failure of the parser (syntax, a number too large for a double,
    // bad UTF-8) is the engine's FormatError, so callers need catch only one.
    // The library's message starts with its own "[json.exception...] " tag.
    std::string message = e.what();
    if (auto pos = message.find("] "); message.rfind("[json.exception", 0) == 0 && pos != std::string::npos) {
      message = message.substr(pos + 2);
    }
    throw FormatError("not valid JSON: " + message);
  }
  return doc;
}

JsonNode JsonDocument::Root() const noexcept { return JsonNode(&m_Impl->value); }

}  // namespace Engine
