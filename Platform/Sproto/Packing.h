// Zero-packing of whole messages, applied to every message on the wire.
//
// The input is taken as 8-byte words, the last one padded with zeros. A word
// becomes a bitmap byte (bit i set: byte i is not zero) followed by its
// non-zero bytes; a word of zeros is the single byte 00. The bitmap ff is
// followed by a count byte N and (N+1) words copied as they are, zeros
// included: a word with 8 non-zero bytes opens such a run, each following
// word with 6, 7 or 8 non-zero bytes joins it (up to 256 words), and any other
// word closes it. Unpack reverses this; its output is always a whole number
// of words, so it can end in zeros that were not packed (decoders ignore
// bytes after a record).
//
// Unpack throws DecodeError (with the offset in the packed bytes) when a
// bitmap's bytes or a run run past the end, or ff lacks its count byte.
// Threads: pure functions, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "Platform/Sproto/OutputStream.h"

namespace Platform::Sproto {

// Largest packed size of `size` input bytes.
size_t MaxPackedSize(size_t size);

// Appends the packed form of `input` at `output`'s position; returns its size.
size_t Pack(std::span<const uint8_t> input, OutputStream& output);
std::vector<uint8_t> Pack(std::span<const uint8_t> input);

// Appends the unpacked form of `packed` at `output`'s position; returns its
// size. On a DecodeError nothing has been written to `output`.
size_t Unpack(std::span<const uint8_t> packed, OutputStream& output);
std::vector<uint8_t> Unpack(std::span<const uint8_t> packed);

}  // namespace Platform::Sproto
