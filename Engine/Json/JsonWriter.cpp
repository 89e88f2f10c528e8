#include "Engine/Json/JsonWriter.h"

#include <charconv>
#include <cmath>

namespace Engine {

void JsonWriter::Separate() {
  if (m_NeedComma) m_Out.push_back(',');
  m_NeedComma = false;
}

void JsonWriter::BeginObject() {
  Separate();
  m_Out.push_back('{');
}

void JsonWriter::EndObject() {
  m_Out.push_back('}');
  m_NeedComma = true;
}

void JsonWriter::Key(std::string_view name) {
  Separate();
  AppendQuoted(m_Out, name);
  m_Out.push_back(':');
}

void JsonWriter::BeginList() {
  Separate();
  m_Out.push_back('[');
}

void JsonWriter::EndList() {
  m_Out.push_back(']');
  m_NeedComma = true;
}

void JsonWriter::Null() {
  Separate();
  m_Out += "null";
  m_NeedComma = true;
}

void JsonWriter::Bool(bool value) {
  Separate();
  m_Out += value ? "true" : "false";
  m_NeedComma = true;
}

// Writes any number in its shortest exact form.
template <class N>
void JsonWriter::Number(N value) {
  Separate();
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  m_Out.append(buf, r.ptr);
  m_NeedComma = true;
}

void JsonWriter::Int(int64_t value) { Number(value); }
void JsonWriter::UInt(uint64_t value) { Number(value); }

void JsonWriter::Float(float value) {
  if (!std::isfinite(value)) return Null();
  Number(value);
}

void JsonWriter::Double(double value) {
  if (!std::isfinite(value)) return Null();
  Number(value);
}

void JsonWriter::String(std::string_view value) {
  Separate();
  AppendQuoted(m_Out, value);
  m_NeedComma = true;
}

void JsonWriter::AppendQuoted(std::string& out, std::string_view value) {
  static const char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (char ch : value) {
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 15]);
        } else {
          out.push_back(ch);  // UTF-8 passes through unchanged
        }
    }
  }
  out.push_back('"');
}

}  // namespace Engine
