/*
 * Decodes a record held in a byte span, checking lengths against the bytes left before using them.
 * Init bounds the slot table and finds where the data part starts; ReadTag, in the header, then
 * walks the slots and has ReadChunkBounds claim one chunk for each zero slot, so slots and chunks
 * advance together. The typed reads work on the field ReadTag last selected and move neither
 * cursor. Nested records get the same base pointer, which keeps their offsets relative to the same
 * buffer.
 */
#include "Platform/Sproto/FieldReader.h"

#include <bit>
#include <cstring>

#include "Engine/Core/Errors.h"
#include "Platform/Sproto/DecodeError.h"
#include "Platform/Sproto/FieldWriter.h"
#include "Platform/Sproto/Record.h"

namespace Platform::Sproto {


void FieldReader::Fail(const std::string& what, size_t offset) const { throw DecodeError(what, offset); }

void FieldReader::Init(std::span<const uint8_t> buffer, size_t offset) {
  if (offset > buffer.size())
    throw Engine::ArgumentOutOfRangeError("offset", "The record offset lies past the end of the bytes.");
  Init(buffer, offset, buffer.size(), 0);
}

// Needs offset <= end, since the sizes below are unsigned differences; the public overload checks
// this first. The outermost record has depth 0, so depth 32 is accepted and 33 refused.
void FieldReader::Init(std::span<const uint8_t> buffer, size_t offset, size_t end, int depth) {
  m_Bytes = buffer.data();
  m_Begin = offset;
  m_End = end;
  m_Depth = depth;
  m_HasField = false;
  m_Tag = -1;
  m_NextTag = 0;
  if (depth > kMaxDepth) Fail("records nested deeper than " + std::to_string(kMaxDepth), offset);
  if (end - offset < 2) Fail("record of " + std::to_string(end - offset) + " bytes, shorter than its header", offset);
  const size_t slots = LoadU16(m_Bytes + offset);
  // Counts the whole slots that fit: 7 bytes leave (7 - 2) / 2 = 2, so a count of 3 is refused.
  if ((end - offset - 2) / 2 < slots)
    Fail("record announces " + std::to_string(slots) + " slots but has bytes for " +
             std::to_string((end - offset - 2) / 2),
         offset);
  m_SlotAt = offset + 2;
  m_SlotEnd = m_SlotAt + 2 * slots;
  m_DataAt = m_SlotEnd;
}

void FieldReader::ReadChunkBounds() {
  if (m_End - m_DataAt < 4) Fail("data chunk count past the end of the record", m_DataAt);
  const uint32_t count = LoadU32(m_Bytes + m_DataAt);
  // Compared by subtraction so that a huge count cannot wrap a sum. With m_DataAt 10 and count 5,
  // the bytes are 14 to 18 and the next chunk starts at 19.
  if (m_End - m_DataAt - 4 < count)
    Fail("data chunk of " + std::to_string(count) + " bytes runs past the end of the record", m_DataAt);
  m_Inline = false;
  m_FieldAt = m_DataAt;
  m_ChunkBegin = m_DataAt + 4;
  m_ChunkEnd = m_ChunkBegin + count;
  m_DataAt = m_ChunkEnd;
}

void FieldReader::FailTag(size_t slotAt) const {
  Fail("field tag " + std::to_string(m_NextTag) + " above 32766", slotAt);
}

void FieldReader::ThrowNoField() { throw Engine::InvalidOperationError("No current field: call ReadTag first."); }

void FieldReader::FailInline(const char* type) const {
  Fail(std::string(type) + " field " + std::to_string(m_Tag) + " stored inline", m_FieldAt);
}

void FieldReader::FailIntegerSize() const {
  Fail("integer field " + std::to_string(m_Tag) + " of " + std::to_string(m_ChunkEnd - m_ChunkBegin) +
           " bytes (neither 4 nor 8)",
       m_FieldAt);
}

bool FieldReader::ReadBoolean() {
  RequireField();
  if (!m_Inline) Fail("boolean field " + std::to_string(m_Tag) + " stored in a data chunk", m_FieldAt);
  // Slot 4 gives m_Value 4 / 2 - 1 = 1, true; slot 2 gives 0, false.
  return m_Value != 0;
}

double FieldReader::ReadDouble() {
  const size_t size = RequireChunk("double");
  if (size != 8) Fail("double field " + std::to_string(m_Tag) + " of " + std::to_string(size) + " bytes", m_FieldAt);
  return std::bit_cast<double>(LoadU64(m_Bytes + m_ChunkBegin));
}

void FieldReader::ReadElement(Record& record, size_t begin, size_t end) const {
  record.DecodeNested(std::span<const uint8_t>(m_Bytes, m_End), begin, end, m_Depth + 1);
}

void FieldReader::ReadStruct(Record& record) {
  RequireChunk("record");
  ReadElement(record, m_ChunkBegin, m_ChunkEnd);
}

void FieldReader::ReadIntegerArray(std::vector<int64_t>& values) {
  const size_t size = RequireChunk("integer array");
  if (size == 0) {
    values.clear();
    return;
  }
  const uint8_t* p = m_Bytes + m_ChunkBegin;
  const size_t width = p[0];
  if (width != 4 && width != 8)
    Fail("integer array field " + std::to_string(m_Tag) + " with element width " + std::to_string(width), m_ChunkBegin);
  // The width byte is not an element: 13 bytes of width 4 hold (13 - 1) / 4 = 3 integers. The
  // checks end here, before resize, so a fault leaves the caller's vector alone.
  if ((size - 1) % width != 0)
    Fail("integer array field " + std::to_string(m_Tag) + " of " + std::to_string(size - 1) +
             " bytes is not a whole number of " + std::to_string(width) + "-byte elements",
         m_FieldAt);
  const size_t count = (size - 1) / width;
  values.resize(count);
  int64_t* out = values.data();
  ++p;
  if (width == 4) {
    // The int32_t cast extends the sign, so FF FF FF FF becomes -1 rather than 4294967295.
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<int32_t>(LoadU32(p + 4 * i));
  } else {
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<int64_t>(LoadU64(p + 8 * i));
  }
}

void FieldReader::ReadBooleanArray(std::vector<bool>& values) {
  RequireChunk("boolean array");
  values.clear();
  for (size_t i = m_ChunkBegin; i < m_ChunkEnd; ++i) values.push_back(m_Bytes[i] != 0);
}

void FieldReader::ReadDoubleArray(std::vector<double>& values) {
  const size_t size = RequireChunk("double array");
  if (size == 0) {
    values.clear();
    return;
  }
  const uint8_t* p = m_Bytes + m_ChunkBegin;
  if (p[0] != 8)
    Fail("double array field " + std::to_string(m_Tag) + " with element width " + std::to_string(p[0]), m_ChunkBegin);
  if ((size - 1) % 8 != 0)
    Fail("double array field " + std::to_string(m_Tag) + " is not a whole number of 8-byte elements", m_FieldAt);
  const size_t count = (size - 1) / 8;
  values.resize(count);
  for (size_t i = 0; i < count; ++i) values[i] = std::bit_cast<double>(LoadU64(p + 1 + 8 * i));
}

size_t FieldReader::ArrayBegin(const char* type) const {
  RequireChunk(type);
  return m_ChunkBegin;
}

// Takes the offset of an element's count and returns the end of its bytes, where the next element
// starts: 20 with a count of 3 gives 27. The result is at least 4 past `at`, so loops over empty
// elements still end.
size_t FieldReader::ArrayElement(size_t at) const {
  if (m_ChunkEnd - at < 4) Fail("array element count past the end of field " + std::to_string(m_Tag), at);
  const uint32_t count = LoadU32(m_Bytes + at);
  if (m_ChunkEnd - at - 4 < count)
    Fail("array element of " + std::to_string(count) + " bytes runs past the end of field " + std::to_string(m_Tag),
         at);
  return at + 4 + count;
}

void FieldReader::ReadStringArray(std::vector<std::string>& values) {
  // The elements' bounds are checked before anything is stored, so a fault
  // leaves `values` as it was.
  const size_t begin = ArrayBegin("string array");
  size_t count = 0;
  for (size_t at = begin; at < m_ChunkEnd; ++count) at = ArrayElement(at);
  values.resize(count);
  size_t at = begin;
  for (std::string& value : values) {
    // No bounds check is needed here, as the counting pass above has walked these same counts.
    const uint32_t size = LoadU32(m_Bytes + at);
    value.assign(reinterpret_cast<const char*>(m_Bytes + at + 4), size);
    at += 4 + size;
  }
}

// Walks the remaining slots on a copy, so this reader keeps its place and current field; a fault
// in the unread part throws from here. Two slots and one 3-byte chunk give 2 + 4 + 7 = 13.
size_t FieldReader::SizeOfRest() const {
  FieldReader rest = *this;
  while (rest.ReadTag() != -1) {
  }
  return rest.m_DataAt - rest.m_Begin;
}

}  // namespace Platform::Sproto
