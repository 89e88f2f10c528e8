/*
 * Turns a metadata image into little-endian bytes and parses such bytes back. Write emits a
 * 24-byte header, the module name, the payload and, when there are symbols, a block for them; Read
 * walks the same layout, so a change to one must be matched in the other. Put and Get fix the byte
 * order for both, and both run Checksum over the name and then the payload. No state is kept
 * between calls.
 */
#include "Platform/CodeRuntime/MetadataImage.h"

#include <cstring>
#include <limits>

#include "Engine/Core/Errors.h"

namespace Platform::CodeRuntime {

namespace {

constexpr uint8_t kMagic[4] = {'C', 'R', 'M', 'D'};
constexpr uint8_t kSymbolsMagic[4] = {'C', 'R', 'S', 'Y'};
constexpr uint8_t kKindExact = 1;
constexpr uint8_t kKindSuperset = 2;
constexpr uint8_t kFlagSymbols = 0x01;

// A 64-bit FNV-1a hash of the name and then the payload, as one run of bytes. The multiplication
// wraps modulo 2^64, which is defined for unsigned values. The header fields and the symbol block
// are not part of the sum.
uint64_t Checksum(std::span<const uint8_t> name, std::span<const uint8_t> payload) {
  uint64_t h = 14695981039346656037ull;
  for (auto part : {name, payload}) {
    for (uint8_t b : part) {
      h ^= b;
      h *= 1099511628211ull;
    }
  }
  return h;
}

void Put(std::vector<uint8_t>& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// There is no bounds check here: the caller must know that `at + bytes` lies inside `in`. Each
// byte is widened to 64 bits before the shift, because shifting an int by 32 or more is undefined.
// The bytes 34 12 (hex) read as two give 0x1234.
uint64_t Get(std::span<const uint8_t> in, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= uint64_t{in[at + static_cast<size_t>(i)]} << (8 * i);
  return v;
}

std::span<const uint8_t> AsBytes(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

}  // namespace

std::vector<uint8_t> MetadataImage::Write() const {
  if (moduleName.empty() || moduleName.size() > std::numeric_limits<uint16_t>::max()) {
    throw Engine::ArgumentError("A metadata image names its compiled module in 1 to 65535 bytes.");
  }
  if (payload.size() > std::numeric_limits<uint32_t>::max()) throw Engine::ArgumentError("A metadata payload is at most 4 GiB.");
  std::vector<uint8_t> out(std::begin(kMagic), std::end(kMagic));
  Put(out, kFormatVersion, 2);
  Put(out, kind == MetadataMode::Exact ? kKindExact : kKindSuperset, 1);
  Put(out, symbols ? kFlagSymbols : 0, 1);
  Put(out, moduleName.size(), 2);
  Put(out, 0, 2);
  Put(out, payload.size(), 4);
  Put(out, Checksum(AsBytes(moduleName), payload), 8);
  out.insert(out.end(), moduleName.begin(), moduleName.end());
  out.insert(out.end(), payload.begin(), payload.end());
  // A present but empty list still sets the flag and writes an 8-byte block with count 0, so it
  // reads back as present, not as absent.
  if (symbols) {
    out.insert(out.end(), std::begin(kSymbolsMagic), std::end(kSymbolsMagic));
    Put(out, symbols->size(), 4);
    for (const auto& s : *symbols) {
      if (s.name.size() > std::numeric_limits<uint16_t>::max()) throw Engine::ArgumentError("A debug symbol's name is at most 65535 bytes.");
      Put(out, s.token, 4);
      Put(out, s.name.size(), 2);
      out.insert(out.end(), s.name.begin(), s.name.end());
    }
  }
  return out;
}

MetadataLoadResult MetadataImage::Read(std::span<const uint8_t> bytes, MetadataImage& out) {
  if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) return MetadataLoadResult::BadImage;
  const auto version = static_cast<uint16_t>(Get(bytes, 4, 2));
  const auto kind = static_cast<uint8_t>(Get(bytes, 6, 1));
  const auto flags = static_cast<uint8_t>(Get(bytes, 7, 1));
  const auto reserved = static_cast<uint16_t>(Get(bytes, 10, 2));
  if (version != kFormatVersion || (kind != kKindExact && kind != kKindSuperset) || (flags & ~kFlagSymbols) != 0 ||
      reserved != 0) {
    return MetadataLoadResult::Unsupported;
  }
  const size_t nameLength = Get(bytes, 8, 2);
  const size_t payloadLength = Get(bytes, 12, 4);
  const uint64_t checksum = Get(bytes, 16, 8);
  // Subtracting what is already accounted for keeps the sizes from wrapping: each difference is
  // taken after the check before it has proved it is not negative. With 40 bytes, a name of 6 and
  // a payload of 10, 16 bytes follow the header, 10 follow the name, and the payload just fits.
  if (nameLength == 0 || bytes.size() - kHeaderSize < nameLength ||
      bytes.size() - kHeaderSize - nameLength < payloadLength) {
    return MetadataLoadResult::BadImage;
  }
  const auto name = bytes.subspan(kHeaderSize, nameLength);
  const auto payload = bytes.subspan(kHeaderSize + nameLength, payloadLength);
  if (std::memchr(name.data(), 0, name.size()) != nullptr) return MetadataLoadResult::BadImage;
  if (Checksum(name, payload) != checksum) return MetadataLoadResult::BadImage;
  size_t at = kHeaderSize + nameLength + payloadLength;
  const bool hasSymbols = (flags & kFlagSymbols) != 0;
  if (!hasSymbols && at != bytes.size()) return MetadataLoadResult::BadImage;

  std::optional<std::vector<DebugSymbol>> symbols;
  if (hasSymbols) {
    if (bytes.size() - at < 8 || std::memcmp(bytes.data() + at, kSymbolsMagic, sizeof kSymbolsMagic) != 0) {
      return MetadataLoadResult::BadSymbolFile;
    }
    // The count is not used to reserve memory; the loop stops at the first entry that does not
    // fit. An entry is 6 bytes plus its name, so one named "Run" takes 9.
    const uint64_t count = Get(bytes, at + 4, 4);
    at += 8;
    symbols.emplace();
    for (uint64_t i = 0; i < count; ++i) {
      if (bytes.size() - at < 6) return MetadataLoadResult::BadSymbolFile;
      DebugSymbol s;
      s.token = static_cast<uint32_t>(Get(bytes, at, 4));
      const size_t length = Get(bytes, at + 4, 2);
      at += 6;
      if (bytes.size() - at < length) return MetadataLoadResult::BadSymbolFile;
      s.name.assign(reinterpret_cast<const char*>(bytes.data() + at), length);
      at += length;
      symbols->push_back(std::move(s));
    }
    if (at != bytes.size()) return MetadataLoadResult::BadSymbolFile;
  }

  // The fields are assigned after the last check that can fail. Each one is replaced, so a reused
  // `out` loses its old symbols when this image has none.
  out.moduleName.assign(reinterpret_cast<const char*>(name.data()), name.size());
  out.kind = kind == kKindExact ? MetadataMode::Exact : MetadataMode::Superset;
  out.payload.assign(payload.begin(), payload.end());
  out.symbols = std::move(symbols);
  return MetadataLoadResult::Success;
}

}  // namespace Platform::CodeRuntime
