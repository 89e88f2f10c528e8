#include "Platform/Sproto/Record.h"

#include <string>

#include "Platform/Sproto/DecodeError.h"

namespace Platform::Sproto {

int32_t Record::Init(std::span<const uint8_t> buffer, size_t offset) {
  // Cleared first, so fields absent from the new bytes don't stay marked from an earlier decode.
  m_Presence.ClearAll();
  m_Reader.Init(buffer, offset);
  decode();
  return static_cast<int32_t>(m_Reader.Size());
}

void Record::DecodeNested(std::span<const uint8_t> buffer, size_t offset, size_t end, int depth) {
  m_Presence.ClearAll();
  m_Reader.Init(buffer, offset, end, depth);
  decode();
  // A nested record fills its chunk exactly, as the peer implementation
  // requires; bytes left after it are refused where they start.
  const size_t size = m_Reader.Size();
  if (size != end - offset)
    throw DecodeError("nested record of " + std::to_string(size) + " bytes in a chunk of " + std::to_string(end - offset),
                      offset + size);
}

std::vector<uint8_t> Record::Encode() {
  OutputStream stream;
  encode(stream);
  return stream.ToVector();
}

}  // namespace Platform::Sproto
