/*
 * Checks a node's type tag before reading its union and turns a mismatch into a ValueError naming
 * the expected and the found kind. The header's inline list and object accessors raise their
 * errors through Wrong and OutOfRange. A view without a pointer reads as the shared null node, so
 * typed reads on it throw.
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

const Node& NodeOf(const void* p) { return p ? *static_cast<const Node*>(p) : JsonTree::kNull; }

[[noreturn]] void WrongKind(const JsonNode& node, std::string_view expected) {
  throw ValueError("expected " + std::string(expected) + ", found " + std::string(node.KindName()));
}

}  // namespace

void JsonNode::Wrong(std::string_view expected) const { WrongKind(*this, expected); }
void JsonNode::OutOfRange(const char* what) { throw std::out_of_range(what); }

std::string_view JsonNode::KindName() const noexcept {
  switch (GetKind()) {
    case Kind::Null: return "null";
    case Kind::Boolean: return "a boolean";
    case Kind::Integer:
    case Kind::Float: return "a number";
    case Kind::Text: return "a text";
    case Kind::List: return "a list";
    case Kind::Object: return "an object";
  }
  return "null";
}

bool JsonNode::AsBool() const {
  const Node& v = NodeOf(m_Value);
  if (v.type != Type::Boolean) WrongKind(*this, "a boolean");
  return v.boolean;
}

// A Float node throws even when its value is whole. An Unsigned 9223372036854775807 still
// converts, while 9223372036854775808 gives nullopt because int64_t cannot hold it.
std::optional<int64_t> JsonNode::AsInt64() const {
  const Node& v = NodeOf(m_Value);
  if (v.type == Type::Unsigned) {
    if (v.whole > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<int64_t>(v.whole);
  }
  if (v.type == Type::Integer) return v.integer;
  WrongKind(*this, "a whole number");
}

double JsonNode::AsDouble() const {
  const Node& v = NodeOf(m_Value);
  switch (v.type) {
    // Magnitudes above 2^53 may round: 9007199254740993 becomes 9007199254740992.
    case Type::Integer: return static_cast<double>(v.integer);
    case Type::Unsigned: return static_cast<double>(v.whole);
    case Type::Float: return v.number;
    default: WrongKind(*this, "a number");
  }
}

// The view is bounded by count, so don't rely on a terminating zero.
std::string_view JsonNode::AsText() const {
  const Node& v = NodeOf(m_Value);
  if (v.type != Type::Text) WrongKind(*this, "a text");
  return std::string_view(v.chars, v.count);
}

}  // namespace Engine
