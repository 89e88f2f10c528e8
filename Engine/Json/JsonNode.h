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

#include "Engine/Json/JsonTree.h"

namespace Engine {

class JsonNode {
 public:
  enum class Kind { Null, Boolean, Integer, Float, Text, List, Object };

  JsonNode() = default;  // a null value that belongs to no document
  explicit JsonNode(const void* value) noexcept : m_Value(value) {}

  Kind GetKind() const noexcept {
    switch (Value().type) {
      case JsonTree::Type::Boolean: return Kind::Boolean;
      case JsonTree::Type::Integer:
      case JsonTree::Type::Unsigned: return Kind::Integer;
      case JsonTree::Type::Float: return Kind::Float;
      case JsonTree::Type::Text: return Kind::Text;
      case JsonTree::Type::List: return Kind::List;
      case JsonTree::Type::Object: return Kind::Object;
      case JsonTree::Type::Null: return Kind::Null;
    }
    return Kind::Null;
  }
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
  size_t Size() const {
    const JsonTree::Node& v = Value();
    if (v.type != JsonTree::Type::List && v.type != JsonTree::Type::Object) Wrong("a list or an object");
    return v.count;
  }
  JsonNode At(size_t index) const {  // list element
    const JsonTree::Node& v = Value();
    if (v.type != JsonTree::Type::List) Wrong("a list");
    if (index >= v.count) OutOfRange("JSON list index out of range");
    return JsonNode(v.children + index);
  }
  std::optional<JsonNode> Find(std::string_view key) const {  // object member
    const JsonTree::Node& v = Value();
    if (v.type != JsonTree::Type::Object) Wrong("an object");
    for (size_t i = 0; i < v.count; ++i) {
      if (TextOf(v.children[2 * i]) == key) return JsonNode(v.children + 2 * i + 1);
    }
    return std::nullopt;
  }
  std::string_view MemberName(size_t index) const {  // object member, in text order
    const JsonTree::Node& v = Value();
    if (v.type != JsonTree::Type::Object) Wrong("an object");
    if (index >= v.count) OutOfRange("JSON member index out of range");
    return TextOf(v.children[2 * index]);
  }
  JsonNode MemberValue(size_t index) const {
    const JsonTree::Node& v = Value();
    if (v.type != JsonTree::Type::Object) Wrong("an object");
    if (index >= v.count) OutOfRange("JSON member index out of range");
    return JsonNode(v.children + 2 * index + 1);
  }

 private:
  friend class JsonDocument;  // copies subtrees
  const JsonTree::Node& Value() const noexcept {
    return m_Value ? *static_cast<const JsonTree::Node*>(m_Value) : JsonTree::kNull;
  }
  static std::string_view TextOf(const JsonTree::Node& n) noexcept { return std::string_view(n.chars, n.count); }
  [[noreturn]] void Wrong(std::string_view expected) const;
  [[noreturn]] static void OutOfRange(const char* what);
  const void* m_Value = nullptr;
};

}  // namespace Engine
