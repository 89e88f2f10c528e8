/*
 * Converts text between UTF-8 and UTF-16 and moves it in and out of Java strings. ToJavaString has
 * three routes: a shared string for empty text, NewStringUTF for short plain ASCII, and
 * Utf8ToUtf16 with NewString for the rest. FromJavaString copies the UTF-16 units out and hands
 * them to Utf16ToUtf8. The two converters use no JNI and replace malformed input instead of
 * failing. Apart from the shared empty string, no state outlives a call.
 */
#include "Platform/Java/JavaString.h"

#include <cstdint>

#include "Platform/Java/JavaVm.h"

namespace Platform::Java {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    // U+1F600 leaves 0xF600 here; its upper bits 0x3D give 0xD83D and its lower ten bits 0x200
    // give 0xDE00.
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    // U+20AC becomes E2 82 AC: 2 goes into the lead byte, then 0x02 and 0x2C into the two
    // continuation bytes.
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

namespace {

bool IsPlainAscii(std::string_view text) {
  for (const char c : text) {
    // A NUL would end the text early in NewStringUTF, so such texts have to go through UTF-16.
    if (static_cast<unsigned char>(c) >= 0x80 || c == '\0') return false;
  }
  return true;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  // Enough for every input, since no sequence yields more units than it has bytes: four bytes give
  // two units, shorter ones give one.
  out.reserve(utf8.size());
  const size_t n = utf8.size();
  size_t i = 0;
  while (i < n) {
    const auto b0 = static_cast<uint8_t>(utf8[i]);
    if (b0 < 0x80) {
      out.push_back(b0);
      ++i;
      continue;
    }
    // Length and the allowed range of the second byte (which rules out
    // overlong forms, surrogates and values above U+10FFFF).
    size_t len = 0;
    uint8_t lo = 0x80, hi = 0xBF;
    char32_t c = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) { len = 2; c = b0 & 0x1Fu; }
    else if (b0 >= 0xE0 && b0 <= 0xEF) {
      len = 3; c = b0 & 0x0Fu;
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      len = 4; c = b0 & 0x07u;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    } else {
      out.push_back(static_cast<char16_t>(kReplacement));
      ++i;
      continue;
    }
    size_t k = 1;
    for (; k < len && i + k < n; ++k) {
      const auto b = static_cast<uint8_t>(utf8[i + k]);
      const uint8_t min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
      if (b < min || b > max) break;
      c = (c << 6) | (b & 0x3Fu);
    }
    // For E2 82 41 the third byte breaks the loop with k at 2: one U+FFFD stands for E2 82, and
    // decoding resumes at 41, an 'A'. k is at least 1, so i always advances.
    if (k < len) {
      // One replacement for the maximal invalid part, then go on after it.
      out.push_back(static_cast<char16_t>(kReplacement));
      i += k;
      continue;
    }
    AppendUtf16(out, c);
    i += len;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  bool ascii = true;
  for (const char16_t u : utf16) ascii = ascii && u < 0x80;
  if (ascii) {
    out.resize(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) out[i] = static_cast<char>(utf16[i]);
    return out;
  }
  out.reserve(utf16.size());
  const size_t n = utf16.size();
  for (size_t i = 0; i < n; ++i) {
    const char32_t u = utf16[i];
    // The bound check sends a high surrogate at the very end of the text to the next branch, where
    // it becomes U+FFFD.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (static_cast<char32_t>(utf16[i + 1]) - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      AppendUtf8(out, kReplacement);
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

jstring ToJavaString(JNIEnv* env, std::string_view utf8) {
  // Strings are immutable: every empty text shares one Java string.
  if (utf8.empty()) {
    // Kept as a global reference because a local one ends with the native call that made it.
    // Callers get a local reference of their own.
    static jobject s_empty = [env] {
      jstring local = env->NewStringUTF("");
      jobject global = local ? env->NewGlobalRef(local) : nullptr;
      if (local) env->DeleteLocalRef(local);
      return global;
    }();
    if (s_empty) return static_cast<jstring>(env->NewLocalRef(s_empty));
  }
  // ASCII without NUL reads the same in the VM's modified UTF-8.
  if (utf8.size() < 256 && IsPlainAscii(utf8)) {
    // Holds at most 255 characters plus the terminator that NewStringUTF needs and a string_view
    // does not promise.
    char buffer[256];
    utf8.copy(buffer, utf8.size());
    buffer[utf8.size()] = '\0';
    jstring s = env->NewStringUTF(buffer);
    if (!s) ThrowIfException(env);
    return s;
  }
  const std::u16string utf16 = Utf8ToUtf16(utf8);
  jstring s = env->NewString(reinterpret_cast<const jchar*>(utf16.data()), static_cast<jsize>(utf16.size()));
  if (!s) ThrowIfException(env);
  return s;
}

std::string FromJavaString(JNIEnv* env, jstring value) {
  if (!value) return {};
  const jsize length = env->GetStringLength(value);
  // Short strings need no heap buffer for their UTF-16 units. GetStringRegion copies, so there is
  // nothing to release afterwards.
  if (length <= 128) {
    char16_t buffer[128];
    env->GetStringRegion(value, 0, length, reinterpret_cast<jchar*>(buffer));
    return Utf16ToUtf8(std::u16string_view(buffer, static_cast<size_t>(length)));
  }
  std::u16string utf16(static_cast<size_t>(length), u'\0');
  env->GetStringRegion(value, 0, length, reinterpret_cast<jchar*>(utf16.data()));
  return Utf16ToUtf8(utf16);
}

}  // namespace Platform::Java
