// Platform::Sproto::DecodeError: bytes that are not a well-formed record or
// packed stream. The message says what was wrong and where; Offset() is the
// byte offset in the buffer handed to the reader (or to Unpack) at which the
// fault was found.
#pragma once

#include <cstddef>
#include <string>

#include "Engine/Core/Errors.h"

namespace Platform::Sproto {

class DecodeError : public Engine::FormatError {
 public:
  DecodeError(const std::string& what, size_t offset)
      : Engine::FormatError("sproto: " + what + " at offset " + std::to_string(offset)), m_Offset(offset) {}
  size_t Offset() const noexcept { return m_Offset; }

 private:
  size_t m_Offset;
};

}  // namespace Platform::Sproto
