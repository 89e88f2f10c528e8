/*
 * Appends JSON tokens to one growing string, with a single flag to tell whether a comma is due
 * before the next one. Finished values and closing brackets set the flag, and Separate writes the
 * comma and clears it. Nesting isn't tracked, so callers must pair begins with ends and put a Key
 * before each object member's value. The UTF-8 helpers share one decoder, so checking, repairing
 * and quoting agree on what is well-formed.
 */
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
  // The flag is clear after Separate, so the first member gets no comma.
  m_Out.push_back('{');
}

void JsonWriter::EndObject() {
  m_Out.push_back('}');
  m_NeedComma = true;
}

void JsonWriter::Key(std::string_view name) {
  Separate();
  AppendQuoted(m_Out, name);
  // The flag stays clear so that the value follows the colon directly.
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
  // The longest result, a double such as -2.2250738585072014e-308, takes 24 characters, so the
  // buffer holds any of them.
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  m_Out.append(buf, r.ptr);
  m_NeedComma = true;
}

void JsonWriter::Int(int64_t value) { Number(value); }
void JsonWriter::UInt(uint64_t value) { Number(value); }

void JsonWriter::Float(float value) {
  if (!std::isfinite(value)) return Null();
  // Passing the float unwidened keeps it short: 0.1f gives 0.1, while as a double it would give
  // 0.10000000149011612.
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

namespace {

// The length of the well-formed UTF-8 sequence at the start of `s`, or, when
// it is ill-formed, 0 and in `bad` the length of its maximal subpart (the
// bytes one U+FFFD replaces, as Unicode recommends). Well-formed means what
// JSON readers accept: no overlong forms, no surrogates, nothing above
// U+10FFFF.
size_t Utf8Sequence(std::string_view s, size_t& bad) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = byte(0);
  // At least one byte is reported as bad, so callers that skip bad bytes make progress.
  bad = 1;
  if (c < 0x80) return 1;
  size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (c >= 0xC2 && c <= 0xDF) length = 2;
  else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    // These narrowed ranges shut out overlong forms (E0, F0), surrogates (ED) and values above
    // U+10FFFF (F4).
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  for (size_t i = 1; i < length; ++i) {
    // Text that ends in E2 82 stops here with bad at 2, so both bytes become one U+FFFD.
    if (i >= s.size()) return 0;
    const unsigned char b = byte(i);
    if (i == 1 ? (b < low || b > high) : (b < 0x80 || b > 0xBF)) return 0;
    bad = i + 1;
  }
  return length;
}

const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

bool JsonWriter::IsValidUtf8(std::string_view text) noexcept {
  for (size_t i = 0; i < text.size();) {
    size_t bad;
    const size_t n = Utf8Sequence(text.substr(i), bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string JsonWriter::ToValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t bad;
    const size_t n = Utf8Sequence(text.substr(i), bad);
    if (n == 0) {
      out += kReplacement;
      i += bad;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

void JsonWriter::AppendQuoted(std::string& out, std::string_view value) {
  static const char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (size_t i = 0; i < value.size();) {
    const unsigned char c = static_cast<unsigned char>(value[i]);
    if (c >= 0x80) {
      // Every reader refuses ill-formed UTF-8, so it never reaches the text.
      size_t bad;
      const size_t n = Utf8Sequence(value.substr(i), bad);
      if (n == 0) {
        out += kReplacement;
        i += bad;
      } else {
        out.append(value.substr(i, n));
        i += n;
      }
      continue;
    }
    ++i;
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
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
}

}  // namespace Engine
