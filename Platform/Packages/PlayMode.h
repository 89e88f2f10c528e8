// PlayMode: where a package's files come from.
#pragma once

#include <cstdint>
#include <string>

namespace Platform::Packages {

enum class PlayMode : int32_t {
  EditorSimulate = 0,  // built in memory from a content folder; no download
  Offline = 1,         // the program's built-in files
  Host = 2,            // built-in files, then a local cache filled from the content server
  Web = 3,             // remote files, no persistent cache
  Custom = 4,          // not supported here
};

// "EditorSimulate", ..., or the number for a value without a name.
std::string ToString(PlayMode mode);

}  // namespace Platform::Packages
