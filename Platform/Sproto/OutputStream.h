// Platform::Sproto::OutputStream: a growable byte buffer with a write
// position. Writes go to the position and move it on; writing before the end
// overwrites what is there, writing past it extends the stream. Clear() keeps
// the storage, so a stream reused for many messages stops allocating once it
// has grown to the largest of them.
//
// Threads: one thread at a time. Pointers and spans from Data()/Bytes() stay
// valid until the next write, Reserve or Clear.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace Platform::Sproto {

class OutputStream {
 public:
  OutputStream() = default;
  OutputStream(const OutputStream& other);
  OutputStream& operator=(const OutputStream& other);
  // A moved-from stream is empty and usable.
  OutputStream(OutputStream&& other) noexcept { *this = std::move(other); }
  OutputStream& operator=(OutputStream&& other) noexcept {
    if (this != &other) {
      m_Storage = std::move(other.m_Storage);
      m_Capacity = std::exchange(other.m_Capacity, 0);
      m_Length = std::exchange(other.m_Length, 0);
      m_Position = std::exchange(other.m_Position, 0);
    }
    return *this;
  }

  size_t Position() const { return m_Position; }
  size_t Length() const { return m_Length; }
  // Moves the write position; throws ArgumentOutOfRangeError("position")
  // past Length().
  void Seek(size_t position);
  // Empties the stream (length and position 0), keeping its storage.
  void Clear() {
    m_Length = 0;
    m_Position = 0;
  }

  const uint8_t* Data() const { return m_Storage.get(); }
  std::span<const uint8_t> Bytes() const { return {m_Storage.get(), m_Length}; }
  std::vector<uint8_t> ToVector() const { return {m_Storage.get(), m_Storage.get() + m_Length}; }

  // Makes room for `count` bytes at the position, moves the position past
  // them and returns where they start; their content is unspecified until
  // written. `slack` extra bytes after them may be scribbled on by the caller
  // (they are not part of the stream).
  uint8_t* Reserve(size_t count, size_t slack = 0) {
    const size_t end = m_Position + count;
    if (end + slack > m_Capacity) Grow(end + slack);
    uint8_t* at = m_Storage.get() + m_Position;
    m_Position = end;
    if (end > m_Length) m_Length = end;
    return at;
  }
  // Sets the length to `length` (at most the capacity reserved so far) and
  // the position to it; used after writing through Reserve's slack.
  void Truncate(size_t length);

  void Write(const void* bytes, size_t count) {
    if (count != 0) std::memcpy(Reserve(count), bytes, count);
  }
  void WriteByte(uint8_t value) { *Reserve(1) = value; }
  void WriteUInt16(uint16_t value) {
    uint8_t* p = Reserve(2);
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
  }
  void WriteUInt32(uint32_t value) {
    uint8_t* p = Reserve(4);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
  }
  void WriteUInt64(uint64_t value) {
    uint8_t* p = Reserve(8);
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
  }
  // Writes a little-endian u32 at an absolute offset inside the stream.
  void PatchUInt32(size_t offset, uint32_t value) {
    if (offset > m_Length || m_Length - offset < 4) [[unlikely]]
      ThrowPatchPastEnd();
    uint8_t* p = m_Storage.get() + offset;
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
  }

 private:
  void Grow(size_t needed);
  [[noreturn]] static void ThrowPatchPastEnd();

  std::unique_ptr<uint8_t[]> m_Storage;
  size_t m_Capacity = 0;
  size_t m_Length = 0;
  size_t m_Position = 0;
};

}  // namespace Platform::Sproto
