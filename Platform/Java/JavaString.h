// Platform::Java text conversion. Engine texts are UTF-8, Java strings are
// UTF-16. Both directions keep every character, characters outside the BMP
// (surrogate pairs) and embedded NULs included. What cannot be carried over
// becomes U+FFFD: an invalid UTF-8 sequence (each maximal invalid part) on the
// way to Java, an unpaired surrogate on the way back, so the engine never
// holds invalid UTF-8.
//
// Threads: any thread attached to the VM (Env() attaches it).
#pragma once

#include <jni.h>

#include <string>
#include <string_view>

namespace Platform::Java {

std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// A new local reference to a Java string holding `utf8`. Throws JavaError
// when the VM cannot allocate it.
jstring ToJavaString(JNIEnv* env, std::string_view utf8);
// The text of `value`; a null reference gives an empty text.
std::string FromJavaString(JNIEnv* env, jstring value);

}  // namespace Platform::Java
