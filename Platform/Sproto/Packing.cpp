#include "Platform/Sproto/Packing.h"

#include <algorithm>
#include <bit>
#include <string>
#include <cstring>

#include "Platform/Sproto/DecodeError.h"

namespace Platform::Sproto {

namespace {

constexpr size_t kWord = 8;
constexpr size_t kMaxRunWords = 256;

// Per bitmap: the byte positions of its set bits in order (the bytes that a
// packed word keeps), padded with 0.
struct CompactTable {
  uint8_t index[256][kWord];
  constexpr CompactTable() : index() {
    for (unsigned b = 0; b < 256; ++b) {
      unsigned n = 0;
      for (unsigned i = 0; i < kWord; ++i)
        if (b & (1u << i)) index[b][n++] = static_cast<uint8_t>(i);
    }
  }
};

// Per bitmap: how the packed bytes (the low bytes of a word, in order) spread
// to the positions of the set bits, in three shifts of 4, 2 and 1 bytes. Each
// byte moves by the number of clear bits below its place, and takes the
// shifts whose bits that number has, largest first; move[k] holds the places
// that receive a byte at the shift of 4 >> k, and keep their byte otherwise.
// No byte lands where another still waits, as the distances never fall from
// one byte to the next. The last mask clears the places of the clear bits.
struct ExpandTable {
  uint64_t move[256][3];
  uint64_t keep[256];
  constexpr ExpandTable() : move(), keep() {
    for (unsigned b = 0; b < 256; ++b) {
      unsigned place[kWord] = {};  // where packed byte j is now
      unsigned distance[kWord] = {};
      unsigned n = 0;
      for (unsigned i = 0; i < kWord; ++i) {
        if (b & (1u << i)) {
          place[n] = n;
          distance[n] = i - n;
          ++n;
        }
        if (b & (1u << i)) keep[b] |= uint64_t{0xff} << (8 * i);
      }
      for (unsigned k = 0; k < 3; ++k) {
        const unsigned shift = 4u >> k;
        for (unsigned j = 0; j < n; ++j) {
          if (distance[j] & shift) {
            place[j] += shift;
            move[b][k] |= uint64_t{0xff} << (8 * place[j]);
          }
        }
      }
    }
  }
};

constexpr CompactTable kCompact;
constexpr ExpandTable kExpand;

inline void StoreWord(uint8_t* p, uint64_t w) {
  if constexpr (std::endian::native == std::endian::big) {
    for (unsigned i = 0; i < kWord; ++i) p[i] = static_cast<uint8_t>(w >> (8 * i));
  } else {
    std::memcpy(p, &w, kWord);
  }
}

// Bit i set when byte i of the little-endian word is not zero.
inline unsigned NonZeroBitmap(uint64_t w) {
  const uint64_t high = (((w & 0x7f7f7f7f7f7f7f7fULL) + 0x7f7f7f7f7f7f7f7fULL) | w) & 0x8080808080808080ULL;
  return static_cast<unsigned>(((high >> 7) * 0x0102040810204080ULL) >> 56);
}

// The word's bytes as a little-endian integer (only which bytes are zero
// matters, so the host's byte order would do as well; this keeps it exact).
inline uint64_t LoadWord(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, kWord);
  if constexpr (std::endian::native == std::endian::big) {
    uint64_t r = 0;
    for (unsigned i = 0; i < kWord; ++i) r |= ((w >> (8 * i)) & 0xff) << (8 * (kWord - 1 - i));
    w = r;
  }
  return w;
}

}  // namespace

size_t MaxPackedSize(size_t size) {
  const size_t words = (size + kWord - 1) / kWord;
  // A word takes at most 8 bytes plus its bitmap, or 8 bytes in a run whose
  // two header bytes cover up to 256 words.
  return words * (kWord + 1) + 2;
}

size_t Pack(std::span<const uint8_t> input, OutputStream& output) {
  const size_t words = (input.size() + kWord - 1) / kWord;
  const size_t start = output.Position();
  // PackWord writes up to 9 bytes for a word that may take fewer.
  uint8_t* const base = output.Reserve(MaxPackedSize(input.size()), kWord + 1);
  uint8_t* out = base;
  uint8_t* runHeader = nullptr;  // the ff byte of the open run
  size_t runWords = 0;
  uint8_t last[kWord];
  for (size_t w = 0; w < words; ++w) {
    const uint8_t* word = input.data() + w * kWord;
    if (input.size() - w * kWord < kWord) {
      std::memset(last, 0, kWord);
      std::memcpy(last, word, input.size() - w * kWord);
      word = last;
    }
    const unsigned bitmap = NonZeroBitmap(LoadWord(word));
    const unsigned nonZero = static_cast<unsigned>(std::popcount(bitmap));
    if (runWords > 0 && nonZero >= 6) {
      std::memcpy(out, word, kWord);
      out += kWord;
      if (++runWords == kMaxRunWords) {
        runHeader[1] = static_cast<uint8_t>(kMaxRunWords - 1);
        runWords = 0;
      }
      continue;
    }
    if (runWords > 0) {
      runHeader[1] = static_cast<uint8_t>(runWords - 1);
      runWords = 0;
    }
    if (nonZero == kWord) {
      runHeader = out;
      out[0] = 0xff;
      std::memcpy(out + 2, word, kWord);
      out += 2 + kWord;
      runWords = 1;
    } else {
      // Writes 9 bytes; the ones past the kept bytes are scratch (slack).
      out[0] = static_cast<uint8_t>(bitmap);
#pragma GCC unroll 8
      for (unsigned i = 0; i < kWord; ++i) out[1 + i] = word[kCompact.index[bitmap][i]];
      out += 1 + nonZero;
    }
  }
  if (runWords > 0) runHeader[1] = static_cast<uint8_t>(runWords - 1);
  const size_t size = static_cast<size_t>(out - base);
  output.Truncate(start + size);
  return size;
}

std::vector<uint8_t> Pack(std::span<const uint8_t> input) {
  OutputStream stream;
  Pack(input, stream);
  return stream.ToVector();
}

size_t Unpack(std::span<const uint8_t> packed, OutputStream& output) {
  const uint8_t* const in = packed.data();
  const size_t size = packed.size();
  const size_t start = output.Position();
  // One word or run of output at a time may need up to this many bytes.
  constexpr size_t kMaxStep = kMaxRunWords * kWord;
  size_t capacity = std::max(size * 2, kMaxStep);
  uint8_t* base = output.Reserve(capacity);
  uint8_t* out = base;
  auto fail = [&](const std::string& what, size_t at) {
    output.Truncate(start);
    throw DecodeError(what, at);
  };
  for (size_t at = 0; at < size;) {
    if (static_cast<size_t>(base + capacity - out) < kMaxStep) {
      // Keep what was written and reserve the last amount once more.
      const size_t written = static_cast<size_t>(out - base);
      output.Truncate(start + written);
      base = output.Reserve(capacity) - written;
      capacity += written;
      out = base + written;
    }
    const unsigned bitmap = in[at];
    if (bitmap == 0xff) {
      if (size - at < 2) fail("run marker ff without its word count", at);
      const size_t words = static_cast<size_t>(in[at + 1]) + 1;
      if (size - at - 2 < words * kWord)
        fail("run of " + std::to_string(words * kWord) + " bytes ends after " + std::to_string(size - at - 2), at);
      const uint8_t* src = in + at + 2;
      for (size_t w = 0; w < words; ++w) std::memcpy(out + w * kWord, src + w * kWord, kWord);
      out += words * kWord;
      at += 2 + words * kWord;
      continue;
    }
    const size_t kept = static_cast<size_t>(std::popcount(bitmap));
    const uint8_t* src = in + at + 1;
    if (size - at > kWord) {
      // At least 8 bytes follow the bitmap: spread them in three shifts.
      uint64_t w = LoadWord(src);
      for (unsigned k = 0; k < 3; ++k) {
        const uint64_t move = kExpand.move[bitmap][k];
        w = (w & ~move) | ((w << (32 >> k)) & move);
      }
      StoreWord(out, w & kExpand.keep[bitmap]);
    } else {
      if (size - at - 1 < kept)
        fail("word with " + std::to_string(kept) + " non-zero bytes ends after " + std::to_string(size - at - 1), at);
      for (unsigned i = 0; i < kWord; ++i) out[i] = ((bitmap >> i) & 1u) ? *src++ : 0;
    }
    out += kWord;
    at += 1 + kept;
  }
  const size_t written = static_cast<size_t>(out - base);
  output.Truncate(start + written);
  return written;
}

std::vector<uint8_t> Unpack(std::span<const uint8_t> packed) {
  OutputStream stream;
  Unpack(packed, stream);
  return stream.ToVector();
}

}  // namespace Platform::Sproto
