// Platform::Sproto::FieldReader: reads one record in the sproto wire format,
// field by field, without knowing its schema.
//
//   reader.Init(bytes, offset);
//   for (int tag; (tag = reader.ReadTag()) != -1;) {
//     if (tag == 0) type = reader.ReadInteger(); else reader.Skip();
//   }
//
// ReadTag moves to the next present field (skip slots are followed) and
// returns its tag, or -1 when the record has no more fields; it checks that
// the field's data chunk lies inside the record's bytes. The Read functions
// then interpret the current field; a field that is not read is skipped by
// the next ReadTag whatever its type, so a record from a newer schema with
// more fields decodes.
//
// Every fault throws DecodeError with the byte offset (in the buffer given to
// Init) where it was found: fewer than 2 bytes, slots past the end, a chunk
// whose count or bytes run past the end, a field tag above 32766, an integer
// chunk neither 4 nor 8 bytes long, a type that cannot be stored the way it
// is (a boolean in a chunk, a string, double, record or array inline), a
// malformed array, a nested record (a record field or an element of a record
// array) that leaves bytes of its chunk unread (at the first of them),
// records nested deeper than kMaxDepth. Nothing is read
// outside the span given to Init. Fields read before a fault keep what the
// caller stored from them. A Read without a current field (before ReadTag,
// or after it gave -1) throws InvalidOperationError.
//
// The reader keeps a view of the bytes: they must outlive the reads.
// Threads: one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Platform::Sproto {

class Record;

class FieldReader {
 public:
  // Records inside records deeper than this are refused.
  static constexpr int kMaxDepth = 32;

  // Starts reading the record at `offset`; it may use the bytes up to the
  // end of `buffer` (bytes after it are ignored). Throws DecodeError when the
  // header or the slots do not fit.
  void Init(std::span<const uint8_t> buffer, size_t offset = 0);

  int ReadTag() {
    m_HasField = false;
    while (m_SlotAt < m_SlotEnd) {
      const size_t slotAt = m_SlotAt;
      const unsigned slot = LoadU16(m_Bytes + slotAt);
      m_SlotAt += 2;
      if (slot & 1) {
        m_NextTag += (slot + 1) / 2;  // skip slot: that many absent tags
        continue;
      }
      if (m_NextTag > kMaxTag) [[unlikely]]
        FailTag(slotAt);
      m_Tag = static_cast<int>(m_NextTag++);
      m_HasField = true;
      if (slot == 0) {
        ReadChunkBounds();
      } else {
        m_Inline = true;
        m_FieldAt = slotAt;
        m_Value = slot / 2 - 1;
      }
      return m_Tag;
    }
    m_Tag = -1;
    return -1;
  }
  int64_t ReadInteger() {
    RequireField();
    if (m_Inline) return m_Value;
    const size_t size = m_ChunkEnd - m_ChunkBegin;
    if (size == 4) return static_cast<int32_t>(LoadU32(m_Bytes + m_ChunkBegin));
    if (size == 8) return static_cast<int64_t>(LoadU64(m_Bytes + m_ChunkBegin));
    FailIntegerSize();
  }
  bool ReadBoolean();
  double ReadDouble();
  std::string ReadString() {
    std::string value;
    ReadString(value);
    return value;
  }
  std::vector<uint8_t> ReadBinary() {
    std::vector<uint8_t> value;
    ReadBinary(value);
    return value;
  }
  // Decodes the current field into `record` (its presence flags cleared first).
  void ReadStruct(Record& record);
  std::vector<int64_t> ReadIntegerArray() {
    std::vector<int64_t> values;
    ReadIntegerArray(values);
    return values;
  }
  std::vector<bool> ReadBooleanArray() {
    std::vector<bool> values;
    ReadBooleanArray(values);
    return values;
  }
  std::vector<double> ReadDoubleArray() {
    std::vector<double> values;
    ReadDoubleArray(values);
    return values;
  }
  std::vector<std::string> ReadStringArray() {
    std::vector<std::string> values;
    ReadStringArray(values);
    return values;
  }
  template <class TRecord>
  std::vector<TRecord> ReadStructArray() {
    std::vector<TRecord> items;
    ReadStructArray(items);
    return items;
  }

  // The same reads into a value the caller keeps, replacing its content and
  // reusing its storage (a string's or vector's capacity, the strings of a
  // string array, the records of a record array), so decoding into a reused
  // record stops allocating once its fields have grown to their sizes. The
  // checks and errors are those of the forms above. On a DecodeError a
  // string, binary, integer, boolean, double or string array is left as it
  // was; a record array keeps the elements decoded before the fault (the
  // faulty element holds what it decoded), and its later elements are
  // unspecified.
  void ReadString(std::string& value) {
    RequireChunk("string");
    value.assign(reinterpret_cast<const char*>(m_Bytes + m_ChunkBegin), m_ChunkEnd - m_ChunkBegin);
  }
  void ReadBinary(std::vector<uint8_t>& value) {
    RequireChunk("binary");
    value.assign(m_Bytes + m_ChunkBegin, m_Bytes + m_ChunkEnd);
  }
  void ReadIntegerArray(std::vector<int64_t>& values);
  void ReadBooleanArray(std::vector<bool>& values);
  void ReadDoubleArray(std::vector<double>& values);
  void ReadStringArray(std::vector<std::string>& values);
  template <class TRecord>
  void ReadStructArray(std::vector<TRecord>& items) {
    size_t at = ArrayBegin("record array");
    size_t count = 0;
    while (at < m_ChunkEnd) {
      const size_t end = ArrayElement(at);
      if (count == items.size()) items.emplace_back();
      ReadElement(items[count++], at + 4, end);
      at = end;
    }
    items.resize(count);
  }
  // Moves past the current field; its data was already accounted for by
  // ReadTag, so this only forgets the field.
  void Skip() { m_HasField = false; }

  // Bytes the whole record takes from its offset (header, slots, data); the
  // slots not read yet are walked and checked on a copy of the reader.
  size_t Size() const {
    if (m_SlotAt == m_SlotEnd) return m_DataAt - m_Begin;
    return SizeOfRest();
  }

 private:
  static uint16_t LoadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
  static uint32_t LoadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
  }
  static uint64_t LoadU64(const uint8_t* p) { return LoadU32(p) | (static_cast<uint64_t>(LoadU32(p + 4)) << 32); }
  friend class Record;
  void Init(std::span<const uint8_t> buffer, size_t offset, size_t end, int depth);
  static constexpr int64_t kMaxTag = 32766;
  void RequireField() const {
    if (!m_HasField) [[unlikely]]
      ThrowNoField();
  }
  // Checks the current chunk's count and bytes and moves the data part on.
  void ReadChunkBounds();
  size_t SizeOfRest() const;
  [[noreturn]] static void ThrowNoField();
  [[noreturn]] void FailTag(size_t slotAt) const;
  [[noreturn]] void FailIntegerSize() const;
  size_t RequireChunk(const char* type) const {
    RequireField();
    if (m_Inline) [[unlikely]]
      FailInline(type);
    return m_ChunkEnd - m_ChunkBegin;
  }
  [[noreturn]] void FailInline(const char* type) const;
  size_t ArrayBegin(const char* type) const;
  size_t ArrayElement(size_t at) const;
  void ReadElement(Record& record, size_t begin, size_t end) const;
  [[noreturn]] void Fail(const std::string& what, size_t offset) const;

  const uint8_t* m_Bytes = nullptr;
  size_t m_Begin = 0;     // offset of the record
  size_t m_End = 0;       // end of the bytes it may use
  size_t m_SlotAt = 0;    // next slot
  size_t m_SlotEnd = 0;   // end of the slots, start of the data part
  size_t m_DataAt = 0;    // next data chunk
  int64_t m_NextTag = 0;  // tag of the next slot
  int m_Depth = 0;

  // The current field.
  bool m_HasField = false;
  bool m_Inline = false;
  int m_Tag = -1;
  int64_t m_Value = 0;      // inline value
  size_t m_FieldAt = 0;     // offset of its slot, or of its chunk's count
  size_t m_ChunkBegin = 0;  // its bytes
  size_t m_ChunkEnd = 0;
};

}  // namespace Platform::Sproto
