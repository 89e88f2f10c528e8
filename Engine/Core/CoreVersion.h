// The version of the client core (engine, platform layers, framework). A code
// module records the version it was built against in its stamp and is refused
// by a core of another version. The build reads the version from this file
// (CMakeLists.txt), so it is the only place to change it.
#pragma once

#include <cstdint>
#include <string>

namespace Engine {

inline constexpr uint32_t kCoreVersionMajor = 0;
inline constexpr uint32_t kCoreVersionMinor = 1;
inline constexpr uint32_t kCoreVersionPatch = 0;

// The version packed into one number: 10 bits for each part.
inline constexpr uint32_t PackCoreVersion(uint32_t major, uint32_t minor, uint32_t patch) {
  return (major << 20) | (minor << 10) | patch;
}
inline constexpr uint32_t kCoreVersion = PackCoreVersion(kCoreVersionMajor, kCoreVersionMinor, kCoreVersionPatch);

// "MAJOR.MINOR.PATCH" of a packed version.
inline std::string CoreVersionText(uint32_t packed) {
  return std::to_string(packed >> 20) + "." + std::to_string((packed >> 10) & 0x3FF) + "." +
         std::to_string(packed & 0x3FF);
}

}  // namespace Engine
