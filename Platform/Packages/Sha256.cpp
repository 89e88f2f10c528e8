/*
 * Wraps an OpenSSL digest context as a reusable hasher. Update() feeds the context; FinishHex()
 * takes the digest out and calls Reset(), so one object can hash stream after stream. The static
 * helpers run a local hasher through the same steps.
 */
#include "Platform/Packages/Sha256.h"

#include <openssl/evp.h>

#include <cstdio>
#include <stdexcept>
#include <vector>

namespace Platform::Packages {
namespace {

// The SHA-256 implementation, looked up once: an init with EVP_sha256()
// looks it up in the provider's method store at every call (a lock and a
// property query), and a download starts one stream per file.
const EVP_MD* Sha256Method() {
  // A function-local static is initialised once even when threads race. The fetched method is kept
  // until the process ends.
  static const EVP_MD* const method = [] {
    const EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return fetched ? fetched : EVP_sha256();
  }();
  return method;
}

}  // namespace

struct Sha256::State {
  EVP_MD_CTX* ctx = nullptr;
};

Sha256::Sha256() : m_State(std::make_unique<State>()) {
  m_State->ctx = EVP_MD_CTX_new();
  if (!m_State->ctx) throw std::bad_alloc();
  Reset();
}

Sha256::~Sha256() {
  // A moved-from hasher has no state, hence the first test.
  if (m_State && m_State->ctx) EVP_MD_CTX_free(m_State->ctx);
}

Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&& other) noexcept {
  if (this != &other) {
    // State has no destructor, so the old context must be freed before its owner is replaced.
    if (m_State && m_State->ctx) EVP_MD_CTX_free(m_State->ctx);
    m_State = std::move(other.m_State);
  }
  return *this;
}

void Sha256::Reset() {
  if (EVP_DigestInit_ex2(m_State->ctx, Sha256Method(), nullptr) != 1) throw std::runtime_error("SHA-256 could not be initialised.");
}

void Sha256::Update(const void* data, size_t size) {
  // An empty view may carry a null pointer, which thus never reaches OpenSSL.
  if (size == 0) return;
  EVP_DigestUpdate(m_State->ctx, data, size);
}

std::string Sha256::FinishHex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(m_State->ctx, digest, &length);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: 0xa7 gives 10, 'a', then 7, '7'.
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 15]);
  }
  Reset();
  return hex;
}

std::string Sha256::HexOf(std::string_view bytes) {
  Sha256 hasher;
  hasher.Update(bytes);
  return hasher.FinishHex();
}

std::optional<std::string> Sha256::HexOfFile(const std::filesystem::path& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return std::nullopt;
  Sha256 hasher;
  std::vector<char> buffer(1 << 20);
  size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) hasher.Update(buffer.data(), n);
  // fread() returns 0 at the end and on an error alike; only ferror() tells them apart, and it
  // needs the file still open.
  bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return std::nullopt;
  return hasher.FinishHex();
}

bool Sha256::IsHexDigest(std::string_view text) {
  // Uppercase digits are refused too, since digests are compared as plain strings with
  // FinishHex()'s lowercase output.
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace Platform::Packages
