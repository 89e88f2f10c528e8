/*
 * Checks the package manifest, its seal, the reading of Ed25519 keys and SHA-256 hashing, with no
 * server, folder or frame loop. The manifest cases start from one small model that is serialized,
 * altered as text and parsed again. The seal cases hash and sign those same serialized bytes and
 * pass each seal through its own text form before checking. Most refusals are matched by a piece
 * of the exception's message, so rewording a message breaks a test.
 */
#include <gtest/gtest.h>

#include "Engine/Core/Errors.h"
#include "Platform/Packages/ContentLayout.h"
#include "Platform/Packages/Ed25519.h"
#include "Platform/Packages/PackageManifest.h"
#include "Platform/Packages/Sha256.h"

using namespace Platform::Packages;

namespace {

// The file is named by the hash of its bytes plus the extension, and 5 is the length of "hello".
// The asset has to point at a listed file, or Parse refuses the manifest.
PackageManifest Sample() {
  PackageManifest m;
  m.package = "Main";
  m.version = "v1";
  std::string hash = Sha256::HexOf("hello");
  m.files.push_back({hash + ".txt", 5, hash, {"base"}});
  m.assets.push_back({"Greeting", AssetKind::TextAsset, hash + ".txt"});
  return m;
}

// Replaces the name in the file list and in the asset alike, so the reference still resolves and
// the name alone is at fault. The new name goes in as raw JSON text, so a backslash must come
// already escaped.
std::string WithFileName(const std::string& name) {
  PackageManifest m = Sample();
  std::string json = m.Serialize();
  const std::string& old = m.files[0].name;
  // Each search starts from the front again, so the loop ends only because no name tried contains
  // the 68-character original.
  for (size_t at; (at = json.find(old)) != std::string::npos;) json.replace(at, old.size(), name);
  return json;
}

}  // namespace

TEST(PackageManifest, SerializedManifestParsesBackToTheSameModel) {
  PackageManifest m = Sample();
  PackageManifest back = PackageManifest::Parse(m.Serialize());
  EXPECT_EQ(back.Serialize(), m.Serialize());
  ASSERT_NE(back.FindAsset("Greeting"), nullptr);
  EXPECT_EQ(back.FindAsset("Greeting")->kind, AssetKind::TextAsset);
  EXPECT_EQ(back.FindFile(m.files[0].name)->tags, std::vector<std::string>{"base"});
}

TEST(PackageManifest, UnsafeFileNamesRefuseTheWholeManifest) {
  for (std::string name : std::vector<std::string>{"/etc/passwd", "../secret", "a/b.txt", "a\\\\b.txt", "..", ".hidden", "x..y", "", "a b",
                           "C:evil", std::string(129, 'a')}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(ContentLayout::IsPlainName(name));
    try {
      PackageManifest::Parse(WithFileName(name));
      ADD_FAILURE() << "accepted";
    } catch (const Engine::FormatError& e) {
      EXPECT_NE(std::string(e.what()).find("not a plain file name"), std::string::npos) << e.what();
    }
  }
  EXPECT_TRUE(ContentLayout::IsPlainName("3f2a.bytes"));
  EXPECT_TRUE(ContentLayout::IsPlainName("Main_v1.manifest"));
}

TEST(PackageManifest, MalformedManifestsAreRefusedWithTheReason) {
  std::string good = Sample().Serialize();
  // The "movie" case also points at an unlisted file, so its reason holds only while the kind is
  // checked before the reference.
  struct Case {
    std::string text;
    std::string reason;
  } cases[] = {
      {good.substr(0, good.size() / 2), "not valid JSON"},
      {"[]", "top level"},
      {R"({"format":2,"package":"Main","version":"v1","assets":[],"files":[]})", "unsupported format"},
      {R"({"format":1,"package":"Main","version":"v1","assets":[{"key":"A","kind":"text","file":"x.txt"}],"files":[]})",
       "unlisted file"},
      {R"({"format":1,"package":"Main","version":"v1","assets":[{"key":"A","kind":"movie","file":"x.txt"}],"files":[]})",
       "unknown kind"},
      {R"({"format":1,"package":"Main","version":"../v1","assets":[],"files":[]})", "not a plain name"},
      {R"({"format":1,"package":"Main","version":"v1","assets":[],"files":[{"name":"a.txt","size":-1,"sha256":"x","tags":[]}]})",
       "wrong type"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      PackageManifest::Parse(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const Engine::FormatError& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
}

TEST(ManifestSeal, ChecksHashAndRequiresAValidSignatureWhenAKeyIsTrusted) {
  auto keys = Ed25519::Generate();
  auto other = Ed25519::Generate();
  std::string manifest = Sample().Serialize();
  // All three seals carry the right hash and differ in the signature alone: none, one by the
  // expected key, one by another key.
  ManifestSeal unsigned_{Sha256::HexOf(manifest), std::nullopt};
  ManifestSeal signed_{Sha256::HexOf(manifest), Ed25519::Sign(keys.privatePem, manifest)};
  ManifestSeal forged{Sha256::HexOf(manifest), Ed25519::Sign(other.privatePem, manifest)};

  EXPECT_NO_THROW(ManifestSeal::Parse(unsigned_.Serialize()).Check(manifest, std::nullopt));
  EXPECT_NO_THROW(ManifestSeal::Parse(signed_.Serialize()).Check(manifest, keys.publicPem));
  // Gives the refusal's message, or "accepted", which contains none of the reasons sought and so
  // fails the expectation.
  auto reason = [&](const ManifestSeal& seal, const std::string& bytes, std::optional<std::string> key) {
    try {
      ManifestSeal::Parse(seal.Serialize()).Check(bytes, key);
      return std::string("accepted");
    } catch (const Engine::FormatError& e) {
      return std::string(e.what());
    }
  };
  // The added space spoils the signature too, so this reason also shows that the hash is compared
  // first.
  EXPECT_NE(reason(signed_, manifest + " ", keys.publicPem).find("hash mismatch"), std::string::npos);
  EXPECT_NE(reason(unsigned_, manifest, keys.publicPem).find("signature missing"), std::string::npos);
  EXPECT_NE(reason(forged, manifest, keys.publicPem).find("signature invalid"), std::string::npos);
  EXPECT_THROW(ManifestSeal::Parse("sha256 1234\n"), Engine::FormatError);
  EXPECT_FALSE(Ed25519::Verify(keys.publicPem, manifest, std::string(128, 'z')));
}

// A public key reads the same in the form written here (one base64 line,
// read directly) and in other PEM layouts (the general reader); a key of
// another type, a broken digit or a changed prefix byte is no key.
TEST(Ed25519, PublicKeysInEveryPemLayoutVerifyAndOthersDoNot) {
  auto keys = Ed25519::Generate();
  const std::string message = "version v1";
  const std::string signature = Ed25519::Sign(keys.privatePem, message);
  const std::string begin = "-----BEGIN PUBLIC KEY-----", end = "-----END PUBLIC KEY-----";
  // Takes the PEM text's second line. The encoded key is 44 bytes, a 12-byte header and the
  // 32-byte key, which base64 turns into 60 digits.
  const size_t from = keys.publicPem.find('\n') + 1;
  const std::string digits = keys.publicPem.substr(from, keys.publicPem.find('\n', from) - from);
  ASSERT_EQ(digits.size(), 60u) << keys.publicPem;
  auto withDigits = [&](const std::string& d) { return begin + "\n" + d + "\n" + end + "\n"; };
  // Four digits carry three bytes, so the header fills digits 0 to 15 and digit 20 falls in the
  // key. Choosing between two letters makes sure the digit changes.
  std::string flipped = digits;
  flipped[20] = flipped[20] == 'A' ? 'B' : 'A';  // a byte of the key itself
  std::string otherPrefix = digits;
  otherPrefix[9] = otherPrefix[9] == 'V' ? 'W' : 'V';  // inside the algorithm's identifier
  struct Case {
    const char* name;
    std::string pem;
    // A key with one byte changed still reads as a key but verifies nothing, hence two separate
    // answers.
    bool key, verifies;
  } cases[] = {
      {"as written", keys.publicPem, true, true},
      {"CRLF line ends", begin + "\r\n" + digits + "\r\n" + end + "\r\n", true, true},
      {"no final line end, white space around", "  \n" + withDigits(digits).substr(0, withDigits(digits).size() - 1) + "  ",
       true, true},
      {"base64 split over two lines", begin + "\n" + digits.substr(0, 30) + "\n" + digits.substr(30) + "\n" + end + "\n",
       true, true},
      {"text before the key", "a key:\n" + keys.publicPem, true, true},
      {"another key's byte", withDigits(flipped), true, false},
      {"a digit that is not base64", withDigits(digits.substr(0, 10) + "*" + digits.substr(11)), false, false},
      {"another algorithm identifier", withDigits(otherPrefix), false, false},
      {"the private key", keys.privatePem, false, false},
      {"empty", "", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Ed25519::IsPublicKey(c.pem), c.key);
    EXPECT_EQ(Ed25519::Verify(c.pem, message, signature), c.verifies);
  }
}

TEST(Sha256, MatchesKnownDigests) {
  EXPECT_EQ(Sha256::HexOf(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // Feeding "a" and then "bc" must give the known digest of "abc": where the input is cut leaves
  // no trace in the result.
  Sha256 h;
  h.Update("a");
  h.Update("bc");
  EXPECT_EQ(h.FinishHex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}
