#include "Engine/Json/JsonNode.h"

#include <nlohmann/json.hpp>

#include "Engine/Core/Errors.h"
#include "Engine/Json/ValueError.h"

namespace Engine {

namespace {

using Json = nlohmann::ordered_json;

const Json& Value(const void* p) {
  static const Json kNull;
  return p ? *static_cast<const Json*>(p) : kNull;
}

[[noreturn]] void Wrong(const JsonNode& node, std::string_view expected) {
  throw ValueError("expected " + std::string(expected) + ", found " + std::string(node.KindName()));
}

}  // namespace

JsonNode::Kind JsonNode::GetKind() const noexcept {
  switch (Value(m_Value).type()) {
    case Json::value_t::boolean: return Kind::Boolean;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return Kind::Integer;
    case Json::value_t::number_float: return Kind::Float;
    case Json::value_t::string: return Kind::Text;
    case Json::value_t::array: return Kind::List;
    case Json::value_t::object: return Kind::Object;
    default: return Kind::Null;
  }
}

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
  const Json& v = Value(m_Value);
  if (!v.is_boolean()) Wrong(*this, "a boolean");
  return v.get<bool>();
}

std::optional<int64_t> JsonNode::AsInt64() const {
  const Json& v = Value(m_Value);
  if (v.is_number_unsigned()) {
    uint64_t u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<int64_t>();
  Wrong(*this, "a whole number");
}

double JsonNode::AsDouble() const {
  const Json& v = Value(m_Value);
  if (!v.is_number()) Wrong(*this, "a number");
  return v.get<double>();
}

std::string_view JsonNode::AsText() const {
  const Json& v = Value(m_Value);
  if (!v.is_string()) Wrong(*this, "a text");
  return v.get_ref<const Json::string_t&>();
}

size_t JsonNode::Size() const {
  const Json& v = Value(m_Value);
  if (!v.is_array() && !v.is_object()) Wrong(*this, "a list or an object");
  return v.size();
}

JsonNode JsonNode::At(size_t index) const {
  const Json& v = Value(m_Value);
  if (!v.is_array()) Wrong(*this, "a list");
  return JsonNode(&v.get_ref<const Json::array_t&>().at(index));
}

std::optional<JsonNode> JsonNode::Find(std::string_view key) const {
  const Json& v = Value(m_Value);
  if (!v.is_object()) Wrong(*this, "an object");
  const auto& obj = v.get_ref<const Json::object_t&>();
  for (const auto& member : obj) {
    if (member.first == key) return JsonNode(&member.second);
  }
  return std::nullopt;
}

std::string_view JsonNode::MemberName(size_t index) const {
  const Json& v = Value(m_Value);
  if (!v.is_object()) Wrong(*this, "an object");
  const auto& obj = v.get_ref<const Json::object_t&>();
  if (index >= obj.size()) throw std::out_of_range("JSON member index out of range");
  return (obj.begin() + static_cast<std::ptrdiff_t>(index))->first;
}

JsonNode JsonNode::MemberValue(size_t index) const {
  const Json& v = Value(m_Value);
  if (!v.is_object()) Wrong(*this, "an object");
  const auto& obj = v.get_ref<const Json::object_t&>();
  if (index >= obj.size()) throw std::out_of_range("JSON member index out of range");
  return JsonNode(&(obj.begin() + static_cast<std::ptrdiff_t>(index))->second);
}

}  // namespace Engine
