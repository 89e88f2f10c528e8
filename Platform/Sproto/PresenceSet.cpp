/*
 * Sets up flag storage and reports bad indexes; up to 64 flags stay in one inline word.
 */
#include "Platform/Sproto/PresenceSet.h"

#include <string>

#include "Engine/Core/Errors.h"

namespace Platform::Sproto {

PresenceSet::PresenceSet(int32_t count) : m_Count(count) {
  if (count < 0) throw Engine::ArgumentOutOfRangeError("count", "A record cannot have a negative field count.");
  // Rounds up to whole words: 65 fields take 128 / 64 = 2.
  if (count > 64) m_Words.assign(static_cast<size_t>(count + 63) / 64, 0);
}

void PresenceSet::ThrowOutOfRange(int32_t index) const {
  throw Engine::ArgumentOutOfRangeError(
      "index", "No field " + std::to_string(index) + " in a record of " + std::to_string(m_Count) + " fields.");
}

}  // namespace Platform::Sproto
