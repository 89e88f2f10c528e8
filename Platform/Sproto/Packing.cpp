#include "Platform/Sproto/Packing.h"

#include <bit>
#include <cstring>

#include "Platform/Sproto/DecodeError.h"

namespace Platform::Sproto {

namespace {

constexpr size_t kWord = 8;
constexpr size_t kMaxRunWords = 256;

// Writes the bitmap form of one word at `out` (up to 9 bytes, of which the
// ones after the returned count are scratch) and returns its length.
inline size_t PackWord(const uint8_t* word, uint8_t* out) {
  uint8_t bitmap = 0;
  size_t n = 1;
  for (unsigned i = 0; i < kWord; ++i) {
    const uint8_t b = word[i];
    out[n] = b;
    const bool set = b != 0;
    bitmap = static_cast<uint8_t>(bitmap | (set << i));
    n += set;
  }
  out[0] = bitmap;
  return n;
}

inline unsigned NonZeroBytes(const uint8_t* word) {
  unsigned n = 0;
  for (unsigned i = 0; i < kWord; ++i) n += word[i] != 0;
  return n;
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
    const unsigned nonZero = NonZeroBytes(word);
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
      out += PackWord(word, out);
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
  // First pass: check the stream and measure the output.
  size_t outSize = 0;
  for (size_t at = 0; at < size;) {
    const uint8_t bitmap = in[at];
    if (bitmap == 0xff) {
      if (size - at < 2) throw DecodeError("run marker ff without its word count", at);
      const size_t bytes = (static_cast<size_t>(in[at + 1]) + 1) * kWord;
      if (size - at - 2 < bytes)
        throw DecodeError("run of " + std::to_string(bytes) + " bytes ends after " + std::to_string(size - at - 2),
                          at);
      at += 2 + bytes;
      outSize += bytes;
    } else {
      const size_t bytes = static_cast<size_t>(std::popcount(bitmap));
      if (size - at - 1 < bytes)
        throw DecodeError("word with " + std::to_string(bytes) + " non-zero bytes ends after " +
                              std::to_string(size - at - 1),
                          at);
      at += 1 + bytes;
      outSize += kWord;
    }
  }
  // Second pass: expand.
  uint8_t* out = output.Reserve(outSize);
  for (size_t at = 0; at < size;) {
    const uint8_t bitmap = in[at];
    if (bitmap == 0xff) {
      const size_t bytes = (static_cast<size_t>(in[at + 1]) + 1) * kWord;
      std::memcpy(out, in + at + 2, bytes);
      out += bytes;
      at += 2 + bytes;
      continue;
    }
    const uint8_t* src = in + at + 1;
    if (size - at > kWord) {
      // At least 8 bytes follow the bitmap: read one per position without a
      // branch, keeping only the ones the bitmap marks.
      for (unsigned i = 0; i < kWord; ++i) {
        const unsigned set = (bitmap >> i) & 1u;
        out[i] = static_cast<uint8_t>(src[0] & (0u - set));
        src += set;
      }
    } else {
      for (unsigned i = 0; i < kWord; ++i) {
        if ((bitmap >> i) & 1u) {
          out[i] = *src++;
        } else {
          out[i] = 0;
        }
      }
    }
    out += kWord;
    at += 1 + static_cast<size_t>(std::popcount(bitmap));
  }
  return outSize;
}

std::vector<uint8_t> Unpack(std::span<const uint8_t> packed) {
  OutputStream stream;
  Unpack(packed, stream);
  return stream.ToVector();
}

}  // namespace Platform::Sproto
