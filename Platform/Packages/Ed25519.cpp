#include "Platform/Packages/Ed25519.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Engine/Core/Errors.h"

namespace Platform::Packages {
namespace {

// These deleters let early returns and exceptions release the OpenSSL objects. A unique_ptr does
// not call its deleter on null, so a failed creation needs no special case.
struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct BioDeleter {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct MdDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using BioPtr = std::unique_ptr<BIO, BioDeleter>;
using MdPtr = std::unique_ptr<EVP_MD_CTX, MdDeleter>;

std::string ToPem(EVP_PKEY* key, bool isPrivate) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  int ok = isPrivate ? PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr)
                     : PEM_write_bio_PUBKEY(bio.get(), key);
  if (ok != 1) throw std::runtime_error("The Ed25519 key could not be written.");
  char* data = nullptr;
  // The data pointer refers to memory owned by the BIO, so the text is copied into the result
  // before bio is destroyed.
  long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(size));
}

// The value of one base64 digit, -1 for any other character.
int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// A public key in the form this file writes (and packtool keygen): the
// BEGIN line, the 44 bytes of the key's SubjectPublicKeyInfo as one line of
// base64, the END line, with white space around them. Read straight from
// its bytes: the general PEM reader looks for a decoder of every key type,
// which takes longer than the signature check itself. Null for any other
// text, which the general reader then reads.
KeyPtr ReadCanonicalPublicKey(std::string_view pem) {
  constexpr std::string_view kBegin = "-----BEGIN PUBLIC KEY-----";
  constexpr std::string_view kEnd = "-----END PUBLIC KEY-----";
  // The key's DER prefix: a SEQUENCE of the algorithm (OID 1.3.101.112,
  // Ed25519) and a BIT STRING of 33 bytes, the first of them 0.
  static constexpr unsigned char kPrefix[] = {0x30, 0x2a, 0x30, 0x05, 0x06, 0x03, 0x2b, 0x65, 0x70, 0x03, 0x21, 0x00};
  constexpr size_t kDigits = 60;  // 44 bytes: 14 groups of four digits and a last group ending in one '='
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!pem.empty() && space(pem.front())) pem.remove_prefix(1);
  while (!pem.empty() && space(pem.back())) pem.remove_suffix(1);
  if (pem.size() < kBegin.size() + kEnd.size() || pem.substr(0, kBegin.size()) != kBegin ||
      pem.substr(pem.size() - kEnd.size()) != kEnd)
    return nullptr;
  std::string_view body = pem.substr(kBegin.size(), pem.size() - kBegin.size() - kEnd.size());
  if (body.size() == kDigits + 2 && body.front() == '\n' && body.back() == '\n') {
    body = body.substr(1, kDigits);
  } else if (body.size() == kDigits + 4 && body.substr(0, 2) == "\r\n" && body.substr(kDigits + 2) == "\r\n") {
    body = body.substr(2, kDigits);
  } else {
    return nullptr;
  }
  if (body.back() != '=') return nullptr;
  unsigned char der[45];
  size_t length = 0;
  for (size_t i = 0; i < kDigits; i += 4) {
    const bool last = i + 4 == kDigits;
    uint32_t group = 0;
    for (size_t j = 0; j < 4; ++j) {
      const int v = last && j == 3 ? 0 : Base64Value(body[i + j]);
      if (v < 0) return nullptr;
      group = group << 6 | static_cast<uint32_t>(v);
    }
    der[length++] = static_cast<unsigned char>(group >> 16);
    der[length++] = static_cast<unsigned char>(group >> 8);
    der[length++] = static_cast<unsigned char>(group);
  }
  // The last group holds two bytes; the bits past them must be zero.
  if (der[44] != 0) return nullptr;
  if (std::memcmp(der, kPrefix, sizeof kPrefix) != 0) return nullptr;
  return KeyPtr(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, der + sizeof kPrefix, 32));
}

KeyPtr ReadKey(std::string_view pem, bool isPrivate) {
  if (!isPrivate)
    if (KeyPtr key = ReadCanonicalPublicKey(pem)) return key;
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return nullptr;
  KeyPtr key(isPrivate ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr)
                       : PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
  if (key && EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) return nullptr;
  return key;
}

// Accepts both letter cases: b and B give 11. Any other character gives -1, which Verify takes as
// a malformed signature.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Ed25519::KeyPair Ed25519::Generate() {
  KeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  if (!key) throw std::runtime_error("An Ed25519 key pair could not be generated.");
  return KeyPair{ToPem(key.get(), true), ToPem(key.get(), false)};
}

std::string Ed25519::Sign(std::string_view privatePem, std::string_view message) {
  KeyPtr key = ReadKey(privatePem, true);
  if (!key) throw Engine::ArgumentError("The signing key is not an Ed25519 private key in PEM form.");
  MdPtr ctx(EVP_MD_CTX_new());
  unsigned char signature[64];
  size_t length = sizeof(signature);
  // No digest is named because Ed25519 does its own hashing; OpenSSL wants a null digest and the
  // whole message in one call. The length goes in as the buffer size and comes back as the
  // signature's size.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), signature, &length, reinterpret_cast<const unsigned char*>(message.data()),
                     message.size()) != 1)
    throw std::runtime_error("The message could not be signed.");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  // High half first: the byte 167 is 10 * 16 + 7 and becomes a7.
  for (size_t i = 0; i < length; ++i) {
    hex.push_back(kHex[signature[i] >> 4]);
    hex.push_back(kHex[signature[i] & 15]);
  }
  return hex;
}

bool Ed25519::Verify(std::string_view publicPem, std::string_view message, std::string_view signatureHex) {
  // 64 bytes at two digits each. Checking this first keeps the index 2 * i + 1, at most 127,
  // inside the text.
  if (signatureHex.size() != 128) return false;
  unsigned char signature[64];
  for (size_t i = 0; i < 64; ++i) {
    int hi = HexValue(signatureHex[2 * i]), lo = HexValue(signatureHex[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    signature[i] = static_cast<unsigned char>(hi * 16 + lo);
  }
  KeyPtr key = ReadKey(publicPem, false);
  if (!key) return false;
  MdPtr ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  // Only 1 means a match; OpenSSL returns 0 or a negative value for a mismatch or an error, and a
  // negative value would count as true if converted straight to bool.
  return EVP_DigestVerify(ctx.get(), signature, sizeof(signature),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

std::string Ed25519::PublicKeyOf(std::string_view privatePem) {
  KeyPtr key = ReadKey(privatePem, true);
  if (!key) throw Engine::ArgumentError("The signing key is not an Ed25519 private key in PEM form.");
  return ToPem(key.get(), false);
}

bool Ed25519::IsPublicKey(std::string_view publicPem) { return ReadKey(publicPem, false) != nullptr; }

}  // namespace Platform::Packages
