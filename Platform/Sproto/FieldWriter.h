// Platform::Sproto::FieldWriter: writes one record in the sproto wire format.
//
//   writer.Open(stream);            // the record starts at stream.Position()
//   writer.WriteInteger(7, 0);      // fields in increasing tag order
//   writer.WriteString("abc", 3);
//   int32_t bytes = writer.Close(); // header, slots and data land in the stream
//
// Layout written: a u16 slot count, the slots (one per field, plus one skip
// slot in front of a field that follows absent tags), then one data chunk
// (u32 byte count + bytes) per field that does not fit inline. Integers
// 0..32766 and booleans go inline; other integers take 4 bytes when they fit
// 32 bits and 8 otherwise; doubles, strings, binary data, nested records and
// arrays always take a chunk. Integer arrays start with a width byte (4, or 8
// when any element needs it), double arrays with the width 8; boolean arrays
// hold one byte per element; string and record arrays hold one
// (u32 count + bytes) per element. An empty array is a present field with an
// empty chunk.
//
// Errors: a tag outside 0..32766, or not above the tag written before, throws
// ArgumentOutOfRangeError("tag") / ArgumentError and writes nothing for that
// field; a chunk over 4 GiB throws ArgumentOutOfRangeError("value"); a write
// or Close without Open throws InvalidOperationError.
//
// The writer keeps its scratch storage between records, so a writer reused
// for many records stops allocating. Threads: one thread at a time.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Sproto/OutputStream.h"

namespace Platform::Sproto {

class Record;

class FieldWriter {
 public:
  // Largest field tag (tags are stored as inline values in schemas).
  static constexpr int kMaxTag = 32766;
  // Largest integer stored in its slot.
  static constexpr int64_t kMaxInline = 32766;

  void Open(OutputStream& stream) {
    m_Stream = &stream;
    m_Slots.clear();
    m_Data.Clear();
    m_LastTag = -1;
  }
  void WriteInteger(int64_t value, int tag) {
    BeginField(tag);
    if (value >= 0 && value <= kMaxInline) {
      m_Slots.push_back(static_cast<uint16_t>(2 * (value + 1)));
    } else if (value >= INT32_MIN && value <= INT32_MAX) {
      m_Slots.push_back(0);
      m_Data.WriteUInt32(4);
      m_Data.WriteUInt32(static_cast<uint32_t>(value));
    } else {
      m_Slots.push_back(0);
      m_Data.WriteUInt32(8);
      m_Data.WriteUInt64(static_cast<uint64_t>(value));
    }
  }
  void WriteBoolean(bool value, int tag) {
    BeginField(tag);
    m_Slots.push_back(value ? 4 : 2);
  }
  void WriteDouble(double value, int tag);
  void WriteString(std::string_view value, int tag) {
    const size_t chunk = BeginChunk(tag);
    m_Data.Write(value.data(), value.size());
    EndChunk(chunk);
  }
  void WriteBinary(std::span<const uint8_t> value, int tag) {
    const size_t chunk = BeginChunk(tag);
    m_Data.Write(value.data(), value.size());
    EndChunk(chunk);
  }
  // Encodes `value` (through its encode) as the chunk of field `tag`.
  void WriteStruct(Record& value, int tag);
  void WriteIntegerArray(std::span<const int64_t> values, int tag);
  void WriteBooleanArray(const std::vector<bool>& values, int tag);
  void WriteDoubleArray(std::span<const double> values, int tag);
  void WriteStringArray(std::span<const std::string> values, int tag);
  template <class TRecord>
  void WriteStructArray(std::span<TRecord> values, int tag) {
    const size_t chunk = BeginChunk(tag);
    for (TRecord& item : values) AddStructElement(item);
    EndChunk(chunk);
  }
  // Finishes the record and returns the number of bytes it took in the
  // stream; the stream's position is then just after it.
  int32_t Close();

 private:
  void Check() const {
    if (m_Stream == nullptr) [[unlikely]]
      ThrowNotOpen();
  }
  void BeginField(int tag) {
    Check();
    if (tag <= m_LastTag || tag > kMaxTag) [[unlikely]]
      ThrowBadTag(tag);
    const int gap = tag - m_LastTag - 1;
    // One skip slot 2k-1 covers k absent tags; k <= 32767 always fits 16 bits.
    if (gap > 0) m_Slots.push_back(static_cast<uint16_t>(2 * gap - 1));
    m_LastTag = tag;
  }
  [[noreturn]] static void ThrowNotOpen();
  [[noreturn]] void ThrowBadTag(int tag) const;
  size_t BeginChunk(int tag) {
    BeginField(tag);
    m_Slots.push_back(0);
    const size_t at = m_Data.Position();
    m_Data.WriteUInt32(0);
    return at;
  }
  void EndChunk(size_t countOffset) {
    const size_t count = m_Data.Position() - countOffset - 4;
    if (count > UINT32_MAX) [[unlikely]]
      ThrowChunkTooLarge();
    m_Data.PatchUInt32(countOffset, static_cast<uint32_t>(count));
  }
  [[noreturn]] static void ThrowChunkTooLarge();
  void AddStructElement(Record& value);

  OutputStream* m_Stream = nullptr;
  std::vector<uint16_t> m_Slots;
  OutputStream m_Data;
  int m_LastTag = -1;
};

}  // namespace Platform::Sproto
