/*
 * Reads values out of the parsed tree without owning or changing it. The typed accessors map the
 * untyped pointer to a node, then check the node's type before touching the union, because only
 * the member that matches the type holds meaningful data. A mismatch throws through Wrong, while a
 * bad index throws std::out_of_range. Texts and child nodes come back as views into the document's
 * arrays.
 */
#include "Engine/Json/JsonNode.h"

#include <stdexcept>

#include "Engine/Core/Errors.h"
#include "Engine/Json/JsonTree.h"
#include "Engine/Json/ValueError.h"

namespace Engine {

namespace {

using JsonTree::Node;
using JsonTree::Type;

const Node& Value(const void* p) {
  // A default node has type Null, so a JsonNode without a document reads as null and GetKind needs
  // no special case.
  static const Node kNull;
  return p ? *static_cast<const Node*>(p) : kNull;
}

[[noreturn]] void Wrong(const JsonNode& node, std::string_view expected) {
  throw ValueError("expected " + std::string(expected) + ", found " + std::string(node.KindName()));
}

// Texts lie end to end in the pool without terminators, so the length must come from count.
std::string_view TextOf(const Node& n) { return std::string_view(n.chars, n.count); }

}  // namespace

JsonNode::Kind JsonNode::GetKind() const noexcept {
  switch (Value(m_Value).type) {
    case Type::Boolean: return Kind::Boolean;
    case Type::Integer:
    case Type::Unsigned: return Kind::Integer;
    case Type::Float: return Kind::Float;
    case Type::Text: return Kind::Text;
    case Type::List: return Kind::List;
    case Type::Object: return Kind::Object;
    case Type::Null: return Kind::Null;
  }
  return Kind::Null;
}

std::string_view JsonNode::KindName() const noexcept {
  switch (GetKind()) {
    case Kind::Null: return "null";
    case Kind::Boolean: return "a boolean";
    case Kind::Integer:
    // Both number kinds share one name, so AsInt64 on 1.5 reports "expected a whole number, found
    // a number".
    case Kind::Float: return "a number";
    case Kind::Text: return "a text";
    case Kind::List: return "a list";
    case Kind::Object: return "an object";
  }
  return "null";
}

bool JsonNode::AsBool() const {
  const Node& v = Value(m_Value);
  if (v.type != Type::Boolean) Wrong(*this, "a boolean");
  return v.boolean;
}

std::optional<int64_t> JsonNode::AsInt64() const {
  const Node& v = Value(m_Value);
  if (v.type == Type::Unsigned) {
    // 9223372036854775807 still fits; 9223372036854775808 gives nullopt, which sets a number that
    // is too large apart from a wrong kind, which throws.
    if (v.whole > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<int64_t>(v.whole);
  }
  if (v.type == Type::Integer) return v.integer;
  Wrong(*this, "a whole number");
}

double JsonNode::AsDouble() const {
  const Node& v = Value(m_Value);
  switch (v.type) {
    case Type::Integer: return static_cast<double>(v.integer);
    case Type::Unsigned: return static_cast<double>(v.whole);
    case Type::Float: return v.number;
    default: Wrong(*this, "a number");
  }
}

std::string_view JsonNode::AsText() const {
  const Node& v = Value(m_Value);
  if (v.type != Type::Text) Wrong(*this, "a text");
  return TextOf(v);
}

size_t JsonNode::Size() const {
  const Node& v = Value(m_Value);
  if (v.type != Type::List && v.type != Type::Object) Wrong(*this, "a list or an object");
  return v.count;
}

JsonNode JsonNode::At(size_t index) const {
  const Node& v = Value(m_Value);
  if (v.type != Type::List) Wrong(*this, "a list");
  if (index >= v.count) throw std::out_of_range("JSON list index out of range");
  return JsonNode(v.children + index);
}

std::optional<JsonNode> JsonNode::Find(std::string_view key) const {
  const Node& v = Value(m_Value);
  if (v.type != Type::Object) Wrong(*this, "an object");
  // Keys sit at even positions and values right after them: member 1 has its key at children[2]
  // and its value at children[3]. The scan is linear, and a member whose value is null still
  // returns a node, unlike a missing one.
  for (size_t i = 0; i < v.count; ++i) {
    if (TextOf(v.children[2 * i]) == key) return JsonNode(v.children + 2 * i + 1);
  }
  return std::nullopt;
}

std::string_view JsonNode::MemberName(size_t index) const {
  const Node& v = Value(m_Value);
  if (v.type != Type::Object) Wrong(*this, "an object");
  if (index >= v.count) throw std::out_of_range("JSON member index out of range");
  return TextOf(v.children[2 * index]);
}

JsonNode JsonNode::MemberValue(size_t index) const {
  const Node& v = Value(m_Value);
  if (v.type != Type::Object) Wrong(*this, "an object");
  if (index >= v.count) throw std::out_of_range("JSON member index out of range");
  return JsonNode(v.children + 2 * index + 1);
}

}  // namespace Engine
