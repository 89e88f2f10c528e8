// Ed25519: key generation, signing and verification of manifests.
// Keys travel as PEM texts (PKCS#8 for the private key, SubjectPublicKeyInfo
// for the public key); a signature travels as 128 lowercase hex digits.
// Every function is thread safe.
#pragma once

#include <string>
#include <string_view>

namespace Platform::Packages {

class Ed25519 {
 public:
  struct KeyPair {
    std::string privatePem;
    std::string publicPem;
  };

  // A fresh key pair from the system's random source.
  static KeyPair Generate();
  // Signs `message`; throws Engine::ArgumentError when the key is not an
  // Ed25519 private key.
  static std::string Sign(std::string_view privatePem, std::string_view message);
  // True only for a well-formed signature of `message` by the key; a
  // malformed key or signature answers false.
  static bool Verify(std::string_view publicPem, std::string_view message, std::string_view signatureHex);
  // The public key of a private key, in PEM form; throws
  // Engine::ArgumentError when the key is not an Ed25519 private key.
  static std::string PublicKeyOf(std::string_view privatePem);
  // True when the text holds an Ed25519 public key.
  static bool IsPublicKey(std::string_view publicPem);
};

}  // namespace Platform::Packages
