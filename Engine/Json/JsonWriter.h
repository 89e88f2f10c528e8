// Engine::JsonWriter builds compact JSON text (no spaces, no line breaks) in
// the order it is told: members appear exactly as they are written.
//
//   JsonWriter w;
//   w.BeginObject(); w.Key("x"); w.Float(1.5f); w.EndObject();
//   w.Text() == "{\"x\":1.5}"
//
// Texts (keys and strings) are UTF-8: an ill-formed sequence is written as
// U+FFFD, one per maximal ill-formed part, so every text this writer makes
// reads back (a reader refuses ill-formed UTF-8, and one stray byte would
// lose the whole document).
//
// Floats are written in their shortest form that reads back to the same
// value; a value that is not finite is written as null (JSON has no NaN).
// Threads: one writer per thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Engine {

class JsonWriter {
 public:
  void BeginObject();
  void EndObject();
  void Key(std::string_view name);
  void BeginList();
  void EndList();

  void Null();
  void Bool(bool value);
  void Int(int64_t value);
  void UInt(uint64_t value);
  void Float(float value);
  void Double(double value);
  void String(std::string_view value);

  // The text written so far; valid until the next write.
  const std::string& Text() const noexcept { return m_Out; }
  std::string Take() noexcept { return std::move(m_Out); }

  // Appends `value` as a quoted, escaped JSON string to `out` (ill-formed
  // UTF-8 becomes U+FFFD).
  static void AppendQuoted(std::string& out, std::string_view value);

  // Whether `text` is well-formed UTF-8, and `text` with every ill-formed
  // sequence replaced by U+FFFD (what AppendQuoted writes).
  static bool IsValidUtf8(std::string_view text) noexcept;
  static std::string ToValidUtf8(std::string_view text);

 private:
  void Separate();
  template <class N>
  void Number(N value);

  std::string m_Out;
  bool m_NeedComma = false;
};

}  // namespace Engine
