/*
 * Maps the two header fields to tags 0 and 1, writing present ones and reading until the reader
 * returns -1.
 */
#include "Scripts/Core/Networks/Sproto/Package.h"

namespace Game::Core::Networks::Sproto {

const int32_t Package::max_field_count = 2;

Package::Package() : Record(max_field_count) {}

// Inside a constructor this virtual call binds to Package::decode(), even for a derived object.
Package::Package(std::span<const uint8_t> buffer) : Record(max_field_count, buffer) { decode(); }

int32_t Package::encode(Platform::Sproto::OutputStream& stream) {
  m_Writer.Open(stream);
  if (HasField(0)) m_Writer.WriteInteger(_type, 0);
  if (HasField(1)) m_Writer.WriteInteger(_session, 1);
  return m_Writer.Close();
}

void Package::decode() {
  for (int tag; (tag = m_Reader.ReadTag()) != -1;) {
    switch (tag) {
      case 0:
        SetType(m_Reader.ReadInteger());
        break;
      case 1:
        SetSession(m_Reader.ReadInteger());
        break;
      default:
        // Consumes the unknown field's value so the next ReadTag() starts at a tag.
        m_Reader.Skip();
        break;
    }
  }
}

}  // namespace Game::Core::Networks::Sproto
