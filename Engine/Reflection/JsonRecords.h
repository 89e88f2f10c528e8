// Engine::JsonRecords: registered records to compact JSON and back.
//
// ToJson writes the record's public serialized fields, base class fields
// first, each class's fields in declaration order, as one compact object
// (no spaces, no line breaks): integers as numbers, floats in their shortest
// exact form, texts as strings (an empty optional text as null), booleans,
// enums as numbers, lists as arrays, nested records as objects. References to
// engine objects are not stored by the JSON utility: writing one throws
// FormatError.
//
// FromJson reads such an object into a new record: members missing from the
// text keep the record's defaults, members the record does not have are
// ignored, a value of the wrong kind throws FormatError naming the record
// type and the member. An empty text (or only white space) and the JSON null
// yield no record.
//
// The record type must be registered (ENGINE_TYPE); otherwise the call
// throws InvalidOperationError. Threads: any.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "Engine/Core/Errors.h"
#include "Engine/Reflection/TypeRegistry.h"

namespace Engine {

class JsonRecords {
 public:
  template <class T>
  static std::string ToJson(const T& record) {
    return ToJson(static_cast<const void*>(&record), Require(TypeOf<T>(), typeid(T)));
  }
  static std::string ToJson(const void* record, const TypeInfo& type);

  template <class T>
    requires std::is_default_constructible_v<T> && std::is_move_constructible_v<T>
  static std::optional<T> FromJson(std::string_view json) {
    const TypeInfo& type = Require(TypeOf<T>(), typeid(T));
    if (IsEmptyDocument(json)) return std::nullopt;
    T record{};
    if (!Overwrite(json, &record, type)) return std::nullopt;
    return record;
  }

  // Reads `json` into the existing `record`: members missing from the text
  // keep their current values. Does nothing for an empty text or JSON null.
  template <class T>
  static void FromJsonOverwrite(std::string_view json, T& record) {
    Overwrite(json, static_cast<void*>(&record), Require(TypeOf<T>(), typeid(T)));
  }
  // The same with a run-time type; `record` points to an instance of `type`.
  // Returns false when the text held no record (empty or null).
  static bool Overwrite(std::string_view json, void* record, const TypeInfo& type);

 private:
  static const TypeInfo& Require(const TypeInfo* type, const std::type_info& cppType);
  static bool IsEmptyDocument(std::string_view json) noexcept;
};

}  // namespace Engine
