/*
 * Decodes base64 text to image bytes, loads them into a texture and keeps it under the full text,
 * so later requests for that text share one texture. Decoding runs before a texture is made or
 * stored, so a format error leaves the cache as it was.
 */
#include "Plugins/TweenTimeline/TimelineUtils.h"

#include <cstdint>
#include <vector>

#include "Engine/Core/Errors.h"
#include "Engine/Reflection/TypeBuilder.h"

ENGINE_TYPE(Timeline::TimelineUtils, type.Abstract();)

namespace Timeline {

namespace {

std::unordered_map<std::string, Engine::Ref<Engine::Texture2D>>* s_cache = nullptr;

int Sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Standard base64 with padding; anything else is a format error.
std::vector<uint8_t> DecodeBase64(const std::string& text) {
  // Empty text passes this test and yields an empty byte list.
  if (text.size() % 4 != 0) throw Engine::FormatError("The input is not a valid Base-64 string: its length is not a multiple of 4.");
  std::vector<uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (size_t k = 0; k < 4; ++k) {
      const char c = text[i + k];
      // Padding is accepted only in the last two places of the last group; elsewhere '=' gets -1
      // from Sextet and is an error. Once padding is seen, any other character fails too, so
      // "QQ=A" is rejected.
      if (c == '=' && i + 4 == text.size() && k >= 2) {
        v[k] = 0;
        ++pad;
        continue;
      }
      if (pad > 0 || (v[k] = Sextet(c)) < 0)
        throw Engine::FormatError("The input is not a valid Base-64 string: bad character at " + std::to_string(i + k) + ".");
    }
    // Four 6-bit values form 24 bits, cut into three bytes, less one for each '='. "TWFu" gives
    // 19, 22, 5, 46 and so 77, 97, 110; "TQ==" gives 77 alone.
    const uint32_t n = (static_cast<uint32_t>(v[0]) << 18) | (static_cast<uint32_t>(v[1]) << 12) |
                       (static_cast<uint32_t>(v[2]) << 6) | static_cast<uint32_t>(v[3]);
    out.push_back(static_cast<uint8_t>(n >> 16));
    if (pad < 2) out.push_back(static_cast<uint8_t>(n >> 8));
    if (pad < 1) out.push_back(static_cast<uint8_t>(n));
  }
  return out;
}

}  // namespace

std::unordered_map<std::string, Engine::Ref<Engine::Texture2D>>& TimelineUtils::Cache() {
  if (!s_cache) s_cache = new std::unordered_map<std::string, Engine::Ref<Engine::Texture2D>>();  // lives for the process
  return *s_cache;
}

Engine::Ref<Engine::Texture2D> TimelineUtils::ImageFromString(const std::string& source) {
  auto& cache = Cache();
  if (auto found = cache.find(source); found != cache.end() && found->second) return found->second;
  const std::vector<uint8_t> bytes = DecodeBase64(source);
  auto texture = Engine::MakeObject<Engine::Texture2D>(1, 1);
  texture->LoadImage(bytes);  // a failed load leaves the 1 by 1 texture
  cache[source] = texture;
  return texture;
}

}  // namespace Timeline
