/*
 * Checks how pictures are decoded and how assets are found by path and type. The Texture2D tests
 * work on bytes in memory, either a small valid picture or headers built by hand to claim a chosen
 * size. The ResourcesTest cases load from a temporary folder that the fixture fills before
 * pointing Resources at it. They cover kept assets, refused paths, documents that do not fit their
 * type, and assets registered in memory that hide files of the same path.
 */
#include <gtest/gtest.h>

#include "Engine/Assets/DataAsset.h"
#include "Engine/Assets/Instantiate.h"
#include "Engine/Assets/Resources.h"
#include "Engine/Assets/Sprite.h"
#include "Engine/Assets/TextAsset.h"
#include "Engine/Assets/Texture2D.h"
#include "Tests/Engine/Reflection/TestTypes.h"
#include "Tests/Support/EngineFixture.h"
#include "Tests/Support/TempDir.h"

using namespace Engine;
using namespace DataTests;

namespace {

// The tests expect this to decode to 2 x 2 pixels; the fixture also stores it as Sprites/hero.png.
const unsigned char kPng2x2[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x02,
    0x00, 0x00, 0x00, 0x02, 0x08, 0x06, 0x00, 0x00, 0x00, 0x72, 0xb6, 0x0d, 0x24, 0x00, 0x00, 0x00, 0x17, 0x49, 0x44, 0x41,
    0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x08, 0x1b, 0x18, 0x80, 0xf4, 0x7f, 0x2e, 0x11, 0x39, 0x0d, 0x00,
    0x3b, 0xa4, 0x05, 0xe0, 0xcf, 0x21, 0xe8, 0xa8, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

class ResourcesTest : public TestSupport::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    m_Dir.Write("AOTDlls.json", "[\"a.dll\"]");
    // The length is given because the first byte is zero: built from the pointer alone, the string
    // would be empty.
    m_Dir.Write("Code/a.dll.bytes", std::string("\x00\x01\x02", 3));
    m_Dir.Write("Sprites/hero.png", std::string(reinterpret_cast<const char*>(kPng2x2), sizeof kPng2x2));
    m_Dir.Write("Settings.asset", R"({"document":"asset","type":"DataTests.Settings","fields":{"version":"3.1"}})");
    // The version is a number where the type wants a text, so loading this asset must fail.
    m_Dir.Write("Broken.asset", R"({"document":"asset","type":"DataTests.Settings","fields":{"version":3}})");
    m_Dir.Write("Prefabs/Box.template", R"({"document":"template","objects":[{"id":1,"name":"Box"}]})");
    Resources::SetFolder(m_Dir.Path());
  }
  TestSupport::TempDir m_Dir;
};

}  // namespace

TEST(Texture2D, DecodesPngAndRefusesOtherBytes) {
  auto texture = MakeObject<Texture2D>(1, 1);
  ASSERT_TRUE(texture->LoadImage({kPng2x2, sizeof kPng2x2}));
  EXPECT_EQ(texture->Width(), 2);
  EXPECT_EQ(texture->Height(), 2);
  EXPECT_EQ(texture->GetPixel(0, 0), (std::array<uint8_t, 4>{255, 0, 0, 255}));
  // Green stays 255 at alpha 128, so colours are not multiplied by their alpha.
  EXPECT_EQ(texture->GetPixel(1, 0), (std::array<uint8_t, 4>{0, 255, 0, 128}));
  EXPECT_EQ(texture->GetPixel(1, 1), (std::array<uint8_t, 4>{10, 20, 30, 40}));
  const unsigned char junk[] = {1, 2, 3, 4};
  EXPECT_FALSE(texture->LoadImage({junk, sizeof junk}));
  // The closing chunk takes 12 bytes, so cutting 20 also damages the chunk before it.
  EXPECT_FALSE(texture->LoadImage({kPng2x2, sizeof kPng2x2 - 20}));  // truncated
  EXPECT_EQ(texture->Width(), 2);  // unchanged
  EXPECT_THROW(texture->GetPixel(2, 0), ArgumentOutOfRangeError);
}

// A PNG claiming a width x height picture whose pixel data is one empty
// chunk: enough for a decoder to learn the size it would need.
std::vector<uint8_t> PngHeaderOnly(uint32_t width, uint32_t height) {
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // PNG stores numbers with the highest byte first: 16000 is 0x3E80 and becomes 00 00 3E 80.
  auto put32 = [&out](uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
  };
  // Writes one chunk as length, type, data and checksum. The body is taken by value because the
  // type is put in front of it.
  auto chunk = [&](const char* type, std::vector<uint8_t> body) {
    // Written before the type is inserted, since the length counts the data only.
    put32(static_cast<uint32_t>(body.size()));
    // The checksum covers type and data but not the length, so both are joined before it is
    // computed.
    body.insert(body.begin(), type, type + 4);
    uint32_t crc = 0xffffffffu;
    for (uint8_t b : body) {
      crc ^= b;
      // One bit of the CRC-32 per step. The subtraction gives all ones when the low bit is set and
      // zero otherwise, so the polynomial is applied only when needed.
      for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    out.insert(out.end(), body.begin(), body.end());
    put32(crc ^ 0xffffffffu);
  };
  std::vector<uint8_t> header;
  for (uint32_t v : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) header.push_back(static_cast<uint8_t>(v >> shift));
  }
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, no interlace
  chunk("IHDR", header);
  chunk("IDAT", {});
  chunk("IEND", {});
  return out;
}

TEST(Texture2D, RefusesPicturesAboveTheSizeLimitsFromTheHeaderAlone) {
  struct Case {
    uint32_t width, height;
    // Tells a refusal for size from one for missing pixel data, as LoadImage returns false for
    // both.
    bool refusedForSize;
  };
  const Case cases[] = {
      {16000, 16000, true},  // 1 GiB of pixels from a 45-byte file
      {Texture2D::kMaxImageSide + 1, 1, true},
      {1, Texture2D::kMaxImageSide + 1, true},
      {8192, 8192, false},  // at the limit: refused only because no pixel data follows
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    auto texture = MakeObject<Texture2D>(1, 1);
    const std::vector<uint8_t> png = PngHeaderOnly(c.width, c.height);
    std::string why;
    EXPECT_FALSE(texture->LoadImage(png, &why));
    // For 8192 x 8192 the reason must not speak of size, which shows that the picture passed the
    // limits and failed later.
    EXPECT_EQ(why.find("larger than") != std::string::npos, c.refusedForSize) << why;
    EXPECT_EQ(texture->Width(), 1);
  }
}

TEST_F(ResourcesTest, LoadsByPathAndTypeFromTheFolder) {
  auto list = Resources::Load<TextAsset>("AOTDlls");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->Text(), "[\"a.dll\"]");
  EXPECT_EQ(list->GetName(), "AOTDlls");
  // Only the last extension is left out of a path: the file is a.dll.bytes and the asset is a.dll.
  auto image = Resources::Load<TextAsset>("Code/a.dll");
  ASSERT_TRUE(image);
  EXPECT_EQ(image->Bytes().size(), 3u);
  EXPECT_EQ(Resources::Load<TextAsset>("AOTDlls"), list);  // kept

  auto texture = Resources::Load<Texture2D>("Sprites/hero");
  auto sprite = Resources::Load<Sprite>("Sprites/hero");
  ASSERT_TRUE(texture && sprite);
  // The sprite uses the texture already loaded from the same file, not a second copy.
  EXPECT_EQ(sprite->Texture(), texture);
  EXPECT_EQ(sprite->GetRect(), Rect(0, 0, 2, 2));

  auto settings = Resources::Load<Settings>("Settings");
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->version, "3.1");
  // Asking for the more general DataAsset also finds the Settings asset.
  EXPECT_TRUE(Resources::Load("Settings", *TypeOf<DataAsset>()));

  auto box = Resources::Load<ObjectTemplate>("Prefabs/Box");
  ASSERT_TRUE(box);
  EXPECT_EQ(Instantiate(box)->GetName(), "Box(Clone)");
}

TEST_F(ResourcesTest, MissingOtherTypeOrEscapingPathsYieldNothing) {
  EXPECT_FALSE(Resources::Load<TextAsset>("Nope"));
  EXPECT_FALSE(Resources::Load<Texture2D>("AOTDlls"));  // a text asset
  EXPECT_FALSE(Resources::Load<TextAsset>("Settings"));
  EXPECT_FALSE(Resources::Load<TextAsset>("../outside"));
  // This file exists on a usual Linux system, so the empty result shows that absolute paths are
  // not followed.
  EXPECT_FALSE(Resources::Load<TextAsset>("/etc/passwd"));
  EXPECT_FALSE(Resources::Load<Settings>("Broken"));
  EXPECT_EQ(Logs().Count(LogLevel::Error, "field 'version': expected a text, found a number"), 1u);
  // A number beyond a double fails the parser itself: still only an error line.
  m_Dir.Write("Huge.asset", R"({"document":"asset","type":"DataTests.Settings","fields":{"version":1e400}})");
  EXPECT_FALSE(Resources::Load<Settings>("Huge"));
  EXPECT_EQ(Logs().Count(LogLevel::Error, "Huge.asset"), 1u);
}

TEST_F(ResourcesTest, RegisteredAssetsHideFilesAndLoadAllCoversAFolder) {
  auto memory = MakeObject<TextAsset>("from memory");
  Resources::Register("AOTDlls", memory);
  Resources::Register("Code/b.dll", MakeObject<TextAsset>("b"));
  EXPECT_EQ(Resources::Load<TextAsset>("AOTDlls"), memory);
  // The object was made without a name; registering it named it after its path.
  EXPECT_EQ(memory->GetName(), "AOTDlls");
  EXPECT_EQ(Resources::PathOf(*memory), "AOTDlls");

  // One result comes from the file a.dll.bytes and the other from memory.
  std::vector<Ref<TextAsset>> code = Resources::LoadAll<TextAsset>("Code");
  ASSERT_EQ(code.size(), 2u);
  EXPECT_EQ(code[0]->GetName(), "a.dll");
  EXPECT_EQ(code[1]->Text(), "b");
  // An empty path covers the whole folder with its subfolders, where hero.png is the only picture.
  EXPECT_EQ(Resources::LoadAll<Texture2D>("").size(), 1u);
  EXPECT_TRUE(Resources::Unregister("AOTDlls"));
  // The file was hidden, not replaced, so it is found again.
  EXPECT_EQ(Resources::Load<TextAsset>("AOTDlls")->Text(), "[\"a.dll\"]");
}
