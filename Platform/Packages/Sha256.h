// Sha256: incremental SHA-256 over byte ranges, with lowercase hex output.
// One instance hashes one stream; it is not shared between threads. The
// static helpers hash a whole buffer or file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Platform::Packages {

class Sha256 {
 public:
  using Digest = std::array<uint8_t, 32>;

  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;             // deleted on purpose
  Sha256& operator=(const Sha256&) = delete;  // deleted on purpose
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;

  void Update(const void* data, size_t size);
  void Update(std::string_view bytes) { Update(bytes.data(), bytes.size()); }
  // Ends the stream and returns its digest as 64 lowercase hex digits; the
  // hasher starts a new stream afterwards.
  std::string FinishHex();
  // Starts a new stream, dropping what was fed.
  void Reset();

  static std::string HexOf(std::string_view bytes);
  // Hash of a file's whole contents; nothing when it cannot be read.
  static std::optional<std::string> HexOfFile(const std::filesystem::path& path);
  // True for exactly 64 lowercase hex digits.
  static bool IsHexDigest(std::string_view text);

 private:
  struct State;
  std::unique_ptr<State> m_State;
};

}  // namespace Platform::Packages
