// Engine::SerializationContext: the rules one reader or writer of field
// values works by (documents or the JSON utility), and how it turns object
// references into JSON and back. Engine::CloneContext re-points references
// while objects are copied.
//
// Engine::ValueError is the FormatError a field reader throws for a value of
// the wrong kind; it carries the path inside the value ("[2].Name") so the
// caller can name the field exactly.
#pragma once

#include <string>
#include <string_view>

#include "Engine/Core/Errors.h"
#include "Engine/Core/Object.h"
#include "Engine/Reflection/TypeInfo.h"

namespace Engine {

class JsonNode;
class JsonWriter;

class ValueError : public FormatError {
 public:
  explicit ValueError(std::string detail, std::string path = {})
      : FormatError(path.empty() ? detail : path + ": " + detail), m_Detail(std::move(detail)), m_Path(std::move(path)) {}
  const std::string& Detail() const noexcept { return m_Detail; }
  const std::string& Path() const noexcept { return m_Path; }
  // The same error one level further out: `segment` is "[3]" or ".Name".
  ValueError Within(std::string_view segment) const {
    std::string path(segment);
    if (!m_Path.empty()) path += (m_Path[0] == '[' ? "" : ".") + m_Path;
    if (!path.empty() && path[0] == '.') path.erase(0, 1);
    return ValueError(m_Detail, path);
  }

 private:
  std::string m_Detail;
  std::string m_Path;
};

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
  // named `expectedName` in messages). The base refuses with ValueError.
  virtual Ref<Object> ReadReference(const JsonNode& in, bool (*accepts)(const Object&), const std::string& expectedName);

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
