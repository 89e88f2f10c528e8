/*
 * Converts registered records to and from JSON text, leaving the member-by-member work to
 * Detail::WriteRecord and Detail::ReadRecord. Both directions turn a ValueError into a FormatError
 * that names the record's type, so callers handle one kind of error for bad data.
 */
#include "Engine/Reflection/JsonRecords.h"

#include "Engine/Json/JsonDocument.h"
#include "Engine/Json/JsonWriter.h"
#include "Engine/Reflection/SerializationContext.h"
#include "Engine/Reflection/ValueTraits.h"

namespace Engine {

std::string JsonRecords::ToJson(const void* record, const TypeInfo& type) {
  if (!record) throw ArgumentNullError("record");
  SerializationContext ctx(SerializationContext::Mode::JsonRecords);
  // The text is built in a local writer, so a failure yields an exception and no partial JSON.
  JsonWriter out;
  try {
    Detail::WriteRecord(type, record, out, ctx);
  } catch (const ValueError& e) {
    throw FormatError("Cannot write " + type.FullName() + " as JSON: " + e.what());
  }
  return out.Take();
}

bool JsonRecords::Overwrite(std::string_view json, void* record, const TypeInfo& type) {
  if (!record) throw ArgumentNullError("record");
  // Blank text and a JSON `null` both return false with the record untouched; true means
  // ReadRecord ran to its end.
  if (IsEmptyDocument(json)) return false;
  // Declared outside the try block because `root` is read from it further down.
  JsonDocument doc;
  try {
    doc = JsonDocument::Parse(json);
  } catch (const FormatError& e) {
    throw FormatError("Cannot read " + type.FullName() + " from JSON: " + e.what());
  }
  JsonNode root = doc.Root();
  if (root.IsNull()) return false;
  SerializationContext ctx(SerializationContext::Mode::JsonRecords);
  try {
    Detail::ReadRecord(type, record, root, ctx);
  } catch (const ValueError& e) {
    // With path `a.b` the message reads "member 'a.b': " and then the detail; an empty path gives
    // the detail alone.
    throw FormatError("Cannot read " + type.FullName() + " from JSON: " +
                      (e.Path().empty() ? e.Detail() : "member '" + e.Path() + "': " + e.Detail()));
  }
  return true;
}

const TypeInfo& JsonRecords::Require(const TypeInfo* type, const std::type_info& cppType) {
  if (!type) {
    throw InvalidOperationError("The JSON utility needs the type '" +
                                TypeRegistry::FullNameFromCpp(TypeRegistry::Demangle(cppType)) +
                                "' to be registered with the type registry.");
  }
  return *type;
}

// Also true for a zero-length view, as the loop then finds nothing to reject.
bool JsonRecords::IsEmptyDocument(std::string_view json) noexcept {
  for (char c : json) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  }
  return true;
}

}  // namespace Engine
