// Timeline::TimelineUtils: turns an icon stored as base64 text into a
// texture. Textures are cached per source text for the whole process (the
// cache is never emptied); a cached texture that has been destroyed is
// decoded anew.
//
// Threads: main thread only; the cache has no lock.
#pragma once

#include <string>
#include <unordered_map>

#include "Engine/Assets/Texture2D.h"

namespace Timeline {

class TimelineUtils {
 public:
  // Throws Engine::FormatError when `source` is not standard base64 (and
  // caches nothing). Bytes that are not a PNG give a 1 by 1 texture, which is
  // cached like any other.
  static Engine::Ref<Engine::Texture2D> ImageFromString(const std::string& source);

  // The cache: source text to texture.
  static std::unordered_map<std::string, Engine::Ref<Engine::Texture2D>>& Cache();
};

}  // namespace Timeline
