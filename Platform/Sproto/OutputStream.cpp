/*
 * Handles the stream's copying, repositioning and growth, while the ordinary writes stay inline in
 * the header; Reserve calls Grow when the bytes asked for pass the capacity.
 */
#include "Platform/Sproto/OutputStream.h"

#include <algorithm>

#include "Engine/Core/Errors.h"

namespace Platform::Sproto {

OutputStream::OutputStream(const OutputStream& other) { *this = other; }

OutputStream& OutputStream::operator=(const OutputStream& other) {
  if (this == &other) return *this;
  Clear();
  Write(other.Data(), other.Length());
  // Write left the position at the end, so the source's own is restored last.
  m_Position = other.m_Position;
  return *this;
}

void OutputStream::Seek(size_t position) {
  if (position > m_Length) throw Engine::ArgumentOutOfRangeError("position", "Seek past the end of the stream.");
  m_Position = position;
}

void OutputStream::Truncate(size_t length) {
  if (length > m_Capacity) throw Engine::ArgumentOutOfRangeError("length", "Truncate past the reserved storage.");
  m_Length = length;
  m_Position = length;
}

void OutputStream::ThrowPatchPastEnd() {
  throw Engine::ArgumentOutOfRangeError("offset", "Patch past the end of the stream.");
}

void OutputStream::Grow(size_t needed) {
  // Doubling keeps repeated small writes cheap: 65 bytes needed at capacity 64 gives 128, while
  // 300 gives 300.
  const size_t capacity = std::max({needed, m_Capacity * 2, size_t{64}});
  auto storage = std::make_unique_for_overwrite<uint8_t[]>(capacity);
  if (m_Length != 0) std::memcpy(storage.get(), m_Storage.get(), m_Length);
  m_Storage = std::move(storage);
  m_Capacity = capacity;
}

}  // namespace Platform::Sproto
