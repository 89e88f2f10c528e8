/*
 * Builds a record in two scratch buffers, slots and data, and joins them in Close, because the
 * slot count comes first and is unknown until the last field. Chunk writers put down a zero count
 * through BeginChunk, append the bytes, and let EndChunk fill in the count from the distance
 * written.
 */
#include "Platform/Sproto/FieldWriter.h"

#include <bit>
#include <limits>

#include "Engine/Core/Errors.h"
#include "Platform/Sproto/Record.h"

namespace Platform::Sproto {

void FieldWriter::ThrowNotOpen() { throw Engine::InvalidOperationError("The field writer is not open."); }

// BeginField's order test also sends negative tags here, since m_LastTag is never below -1;
// testing the range first gives them the range error.
void FieldWriter::ThrowBadTag(int tag) const {
  if (tag < 0 || tag > kMaxTag)
    throw Engine::ArgumentOutOfRangeError("tag", "Field tags run from 0 to 32766, not " + std::to_string(tag) + ".");
  throw Engine::ArgumentError("Field " + std::to_string(tag) + " written after field " + std::to_string(m_LastTag) +
                              ": fields go in increasing tag order.");
}

void FieldWriter::ThrowChunkTooLarge() {
  throw Engine::ArgumentOutOfRangeError("value", "A field's data cannot exceed 4 GiB.");
}

void FieldWriter::WriteDouble(double value, int tag) {
  const size_t chunk = BeginChunk(tag);
  m_Data.WriteUInt64(std::bit_cast<uint64_t>(value));
  EndChunk(chunk);
}

void FieldWriter::WriteStruct(Record& value, int tag) {
  const size_t chunk = BeginChunk(tag);
  value.encode(m_Data);
  EndChunk(chunk);
}

void FieldWriter::AddStructElement(Record& value) {
  const size_t at = m_Data.Position();
  m_Data.WriteUInt32(0);
  value.encode(m_Data);
  EndChunk(at);
}

void FieldWriter::WriteIntegerArray(std::span<const int64_t> values, int tag) {
  const size_t chunk = BeginChunk(tag);
  if (!values.empty()) {
    bool wide = false;
    // One value outside 32 bits widens the whole array: {1, 2147483648} takes 1 + 2 * 8 = 17
    // bytes, {1, 2} takes 9.
    for (int64_t v : values) wide |= v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max();
    m_Data.WriteByte(wide ? 8 : 4);
    if (wide) {
      for (int64_t v : values) m_Data.WriteUInt64(static_cast<uint64_t>(v));
    } else {
      for (int64_t v : values) m_Data.WriteUInt32(static_cast<uint32_t>(v));
    }
  }
  EndChunk(chunk);
}

void FieldWriter::WriteBooleanArray(const std::vector<bool>& values, int tag) {
  const size_t chunk = BeginChunk(tag);
  for (bool v : values) m_Data.WriteByte(v ? 1 : 0);
  EndChunk(chunk);
}

void FieldWriter::WriteDoubleArray(std::span<const double> values, int tag) {
  const size_t chunk = BeginChunk(tag);
  if (!values.empty()) {
    m_Data.WriteByte(8);
    for (double v : values) m_Data.WriteUInt64(std::bit_cast<uint64_t>(v));
  }
  EndChunk(chunk);
}

void FieldWriter::WriteStringArray(std::span<const std::string> values, int tag) {
  const size_t chunk = BeginChunk(tag);
  for (const std::string& v : values) {
    if (v.size() > std::numeric_limits<uint32_t>::max())
      throw Engine::ArgumentOutOfRangeError("value", "A string cannot exceed 4 GiB.");
    m_Data.WriteUInt32(static_cast<uint32_t>(v.size()));
    m_Data.Write(v.data(), v.size());
  }
  EndChunk(chunk);
}

int32_t FieldWriter::Close() {
  Check();
  OutputStream& out = *m_Stream;
  // Cleared before the size check, so a Close that throws there also leaves the writer needing
  // Open.
  m_Stream = nullptr;
  // Integer 7 in field 0 and "abc" in field 3 make three slots (16, skip 3, 0) and 7 data bytes: 2
  // + 6 + 7 = 15.
  const size_t total = 2 + 2 * m_Slots.size() + m_Data.Length();
  if (total > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    throw Engine::ArgumentOutOfRangeError("value", "A record cannot exceed 2 GiB.");
  uint8_t* p = out.Reserve(total);
  const size_t slots = m_Slots.size();
  // Two bytes suffice: each slot accounts for at least one tag from 0 to 32766, so there are at
  // most 32767.
  p[0] = static_cast<uint8_t>(slots);
  p[1] = static_cast<uint8_t>(slots >> 8);
  p += 2;
  for (uint16_t s : m_Slots) {
    p[0] = static_cast<uint8_t>(s);
    p[1] = static_cast<uint8_t>(s >> 8);
    p += 2;
  }
  // Data() can be null when nothing was stored, and memcpy must not get a null pointer even for
  // zero bytes.
  if (m_Data.Length() != 0) std::memcpy(p, m_Data.Data(), m_Data.Length());
  return static_cast<int32_t>(total);
}

}  // namespace Platform::Sproto
