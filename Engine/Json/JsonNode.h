// Engine::JsonNode: a read-only view of one value inside a parsed JSON
// document (Engine::JsonDocument). It keeps the JSON library out of the
// engine's public headers: field readers of the type registry work on nodes.
//
// A node is valid as long as the document it came from lives. Object members
// keep the order they had in the text. Threads: a node may be read from any
// thread while nothing changes its document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Engine {

class JsonNode {
 public:
  enum class Kind { Null, Boolean, Integer, Float, Text, List, Object };

  JsonNode() = default;  // a null value that belongs to no document
  explicit JsonNode(const void* value) noexcept : m_Value(value) {}

  Kind GetKind() const noexcept;
  bool IsNull() const noexcept { return GetKind() == Kind::Null; }
  bool IsBoolean() const noexcept { return GetKind() == Kind::Boolean; }
  bool IsNumber() const noexcept { Kind k = GetKind(); return k == Kind::Integer || k == Kind::Float; }
  bool IsInteger() const noexcept { return GetKind() == Kind::Integer; }
  bool IsText() const noexcept { return GetKind() == Kind::Text; }
  bool IsList() const noexcept { return GetKind() == Kind::List; }
  bool IsObject() const noexcept { return GetKind() == Kind::Object; }

  // "a boolean", "a number", "a text", "a list", "an object", "null": for
  // error messages ("expected a number, found a text").
  std::string_view KindName() const noexcept;

  // Each accessor requires the matching kind; a wrong kind throws FormatError.
  bool AsBool() const;
  // An integer that fits a signed 64-bit value; nullopt for a larger one.
  std::optional<int64_t> AsInt64() const;
  // Any number (integers converted).
  double AsDouble() const;
  std::string_view AsText() const;

  // Lists and objects: the number of elements or members.
  size_t Size() const;
  JsonNode At(size_t index) const;                   // list element
  std::optional<JsonNode> Find(std::string_view key) const;  // object member
  std::string_view MemberName(size_t index) const;   // object member, in text order
  JsonNode MemberValue(size_t index) const;

 private:
  friend class JsonDocument;  // copies subtrees
  const void* m_Value = nullptr;
};

}  // namespace Engine
