// Engine::SerializationContext: the rules one reader or writer of field
// values works by (documents or the JSON utility), and how it turns object
// references into JSON and back. Engine::CloneContext re-points references
// while objects are copied.
// Field readers throw Engine::ValueError (Engine/Json/ValueError.h).
#pragma once

#include <string>
#include <string_view>

#include "Engine/Core/Errors.h"
#include "Engine/Core/Object.h"
#include "Engine/Json/ValueError.h"
#include "Engine/Reflection/TypeInfo.h"

namespace Engine {

class JsonNode;
class JsonWriter;

class SerializationContext {
 public:
  enum class Mode {
    Document,     // scenes, templates, data assets: serialized fields, enums by name, unknown members refused
    JsonRecords,  // records: public fields only, enums as numbers, unknown members ignored
  };

  explicit SerializationContext(Mode mode) noexcept : m_Mode(mode) {}
  virtual ~SerializationContext() = default;

  Mode GetMode() const noexcept { return m_Mode; }
  bool EnumsAsNames() const noexcept { return m_Mode == Mode::Document; }
  bool RefusesUnknownMembers() const noexcept { return m_Mode == Mode::Document; }
  // Whether this reader or writer stores `field`.
  bool Includes(const TypeInfo::Member& field) const noexcept {
    return !field.isProperty && field.isSerialized && (m_Mode == Mode::Document || field.isPublic);
  }

  // Writes a reference to `target` (never null here). The base refuses with
  // ValueError: the JSON utility stores no references.
  virtual void WriteReference(JsonWriter& out, const Object& target);
  // Reads a reference to an object that `accepts` takes (the field's type,
  // whose name `expectedName` makes for messages only: a read that succeeds
  // builds no text). The base refuses with ValueError.
  virtual Ref<Object> ReadReference(const JsonNode& in, bool (*accepts)(const Object&), std::string (*expectedName)());

 private:
  Mode m_Mode;
};

class CloneContext {
 public:
  virtual ~CloneContext() = default;
  // The copy that stands for `original`, or `original` itself when it lies
  // outside what is being copied.
  virtual Ref<Object> Map(const Ref<Object>& original) = 0;
};

}  // namespace Engine
