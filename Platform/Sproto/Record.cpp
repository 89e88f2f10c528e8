/*
 * Runs the derived record's encode and decode around the shared presence flags and reader.
 */
#include "Platform/Sproto/Record.h"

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
}

std::vector<uint8_t> Record::Encode() {
  OutputStream stream;
  encode(stream);
  return stream.ToVector();
}

}  // namespace Platform::Sproto
