// Platform::Sproto::Record: the base of every sproto record type. A derived
// record (one per schema type) holds its field values and implements encode
// (write the present fields in tag order through m_Writer) and decode (read
// fields through m_Reader until ReadTag gives -1, storing known tags and
// skipping the others). The base owns, per record:
//   - m_Presence: one flag per field, sized by the record's field count and
//     indexed by tag; a flag is independent of the stored value;
//   - m_Writer: the field writer encode uses;
//   - m_Reader: the field reader decode uses, prepared by the base.
//
// A derived record's decoding constructor calls the base constructor with the
// bytes and then runs its own decode() (the base cannot call it for it).
// Errors from the reader (DecodeError) reach the caller unchanged; the fields
// decoded before the fault keep their values and presence.
//
// Threads: one thread at a time per record.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "Platform/Sproto/FieldReader.h"
#include "Platform/Sproto/FieldWriter.h"
#include "Platform/Sproto/OutputStream.h"
#include "Platform/Sproto/PresenceSet.h"

namespace Platform::Sproto {

class Record {
 public:
  virtual ~Record() = default;

  // Writes the record at the stream's position; returns its byte count.
  virtual int32_t encode(OutputStream& stream) = 0;

  // Clears every presence flag, reads the record at `offset` in `buffer` and
  // returns the number of bytes it took (bytes after it are not read).
  // Throws DecodeError for malformed bytes, ArgumentOutOfRangeError("offset")
  // past the end.
  int32_t Init(std::span<const uint8_t> buffer, size_t offset = 0);
  // Clears every presence flag; the stored values stay.
  void Clear() { m_Presence.ClearAll(); }
  // Encodes the record into a new byte array.
  std::vector<uint8_t> Encode();

  // Presence of field `index` (its tag); ArgumentOutOfRangeError("index")
  // outside the field count.
  bool HasField(int32_t index) const { return m_Presence.Test(index); }
  int32_t FieldCount() const { return m_Presence.Count(); }

 protected:
  // No field present.
  explicit Record(int32_t fieldCount) : m_Presence(fieldCount) {}
  // No field present, and m_Reader prepared over `buffer` from its first byte.
  Record(int32_t fieldCount, std::span<const uint8_t> buffer) : m_Presence(fieldCount) { m_Reader.Init(buffer, 0); }

  virtual void decode() = 0;

  void SetField(int32_t index) { m_Presence.Set(index); }

  PresenceSet m_Presence;
  FieldWriter m_Writer;
  FieldReader m_Reader;

 private:
  friend class FieldReader;
  void DecodeNested(std::span<const uint8_t> buffer, size_t offset, size_t end, int depth);
};

}  // namespace Platform::Sproto
