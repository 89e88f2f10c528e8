/*
 * Checks the metadata image format and the loader that accepts such images for modules declared as
 * compiled in. An image is built in memory, turned into bytes with Write and handed to Load, which
 * answers with a result code. A module has to be declared before an image for it can load, so the
 * fixture does that first. The loader is reached through static calls, so what it has declared and
 * loaded outlives one call, and later expectations build on earlier ones.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Engine/Core/Errors.h"
#include "Platform/CodeRuntime/MetadataImage.h"
#include "Platform/CodeRuntime/MetadataLoader.h"

using namespace Platform::CodeRuntime;
using R = MetadataLoadResult;

namespace {

// The nine-letter default name and the eight payload bytes fix the layout that symbolsAt is
// computed from further down; changing either length moves the symbol block.
MetadataImage Image(std::string module = "Framework", MetadataMode kind = MetadataMode::Superset) {
  MetadataImage img;
  img.moduleName = std::move(module);
  img.kind = kind;
  img.payload = {1, 2, 3, 4, 5, 6, 7, 8};
  return img;
}

// Game.HotUpdate stays undeclared here, which the CompiledModuleNotFound case relies on.
class MetadataLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MetadataLoader::DeclareCompiledModule("Framework");
    MetadataLoader::DeclareCompiledModule("Engine");
  }
};

TEST_F(MetadataLoaderTest, ImagesRoundTripThroughTheirBytes) {
  MetadataImage img = Image();
  // The second symbol has an empty name, so the round trip also covers a zero-length text.
  img.symbols = std::vector<MetadataImage::DebugSymbol>{{0x06000001, "Game.Start"}, {0x06000002, ""}};
  MetadataImage back;
  ASSERT_EQ(MetadataImage::Read(img.Write(), back), R::Success);
  EXPECT_EQ(back, img);
  EXPECT_THROW(Image("").Write(), Engine::ArgumentError);
}

TEST_F(MetadataLoaderTest, LoadsOneImagePerCompiledModuleAndKeepsIt) {
  EXPECT_EQ(MetadataLoader::Load(Image().Write(), MetadataMode::Superset), R::Success);
  EXPECT_TRUE(MetadataLoader::IsLoaded("Framework"));
  ASSERT_TRUE(MetadataLoader::Loaded("Framework").has_value());
  EXPECT_EQ(MetadataLoader::Loaded("Framework")->payload, Image().payload);
  EXPECT_FALSE(MetadataLoader::IsLoaded("Engine"));
  // The same bytes are refused the second time because the module already has its image. Engine
  // still loads below, so the limit is per module.
  EXPECT_EQ(MetadataLoader::Load(Image().Write(), MetadataMode::Superset), R::AlreadyLoaded);
  EXPECT_EQ(MetadataLoader::Load(Image("Engine", MetadataMode::Exact).Write(), MetadataMode::Exact), R::Success);
}

// One case per result code: the image (or mode) that produces it.
TEST_F(MetadataLoaderTest, AnswersEachFaultWithItsCode) {
  using Bytes = std::vector<uint8_t>;
  // Starts from a valid image with one symbol and spoils the finished bytes, so the parts that the
  // caller leaves alone stay valid.
  auto withSymbols = [](std::function<void(Bytes&)> damage) {
    MetadataImage img = Image();
    img.symbols = std::vector<MetadataImage::DebugSymbol>{{7, "Main"}};
    Bytes b = img.Write();
    damage(b);
    return b;
  };
  auto damaged = [](std::function<void(Bytes&)> damage) {
    Bytes b = Image().Write();
    damage(b);
    return b;
  };
  struct Case {
    const char* name;
    Bytes image;
    MetadataMode mode;
    R expected;
  };
  // The name takes 9 bytes and the payload 8, so the symbol block starts 17 bytes after the
  // header. Its signature is at that offset, and the count follows 4 bytes later.
  const size_t symbolsAt = MetadataImage::kHeaderSize + 9 + 8;  // header, "Framework", payload
  // The good image has to come first: it loads Framework, and the rows after it run with that
  // module already loaded. The codes expected for further Framework images therefore also show
  // that these checks win over AlreadyLoaded.
  const std::vector<Case> cases = {
      {"a good image", Image().Write(), MetadataMode::Superset, R::Success},
      {"empty", {}, MetadataMode::Superset, R::BadImage},
      {"wrong signature", damaged([](Bytes& b) { b[0] = 'X'; }), MetadataMode::Superset, R::BadImage},
      {"a shared library", damaged([](Bytes& b) { b[0] = 0x7f; b[1] = 'E'; b[2] = 'L'; b[3] = 'F'; }),
       MetadataMode::Superset, R::BadImage},
      {"truncated payload", damaged([](Bytes& b) { b.pop_back(); }), MetadataMode::Superset, R::BadImage},
      {"trailing bytes", damaged([](Bytes& b) { b.push_back(0); }), MetadataMode::Superset, R::BadImage},
      {"payload altered", damaged([](Bytes& b) { b.back() ^= 0xff; }), MetadataMode::Superset, R::BadImage},
      {"name length zero", damaged([](Bytes& b) { b[8] = 0; b[9] = 0; }), MetadataMode::Superset, R::BadImage},
      {"format version 2", damaged([](Bytes& b) { b[4] = 2; }), MetadataMode::Superset, R::Unsupported},
      {"unknown kind", damaged([](Bytes& b) { b[6] = 9; }), MetadataMode::Superset, R::Unsupported},
      {"unknown flag", damaged([](Bytes& b) { b[7] |= 0x80; }), MetadataMode::Superset, R::Unsupported},
      {"module not compiled in", Image("Game.HotUpdate").Write(), MetadataMode::Superset, R::CompiledModuleNotFound},
      {"exact image in superset mode", Image("Framework", MetadataMode::Exact).Write(), MetadataMode::Superset,
       R::ModeRejectsImage},
      {"superset image in exact mode", Image().Write(), MetadataMode::Exact, R::ModeRejectsImage},
      {"mode out of range", Image().Write(), static_cast<MetadataMode>(5), R::InvalidMode},
      {"invalid mode wins over a bad image", {}, static_cast<MetadataMode>(-1), R::InvalidMode},
      {"symbols flagged but absent", damaged([](Bytes& b) { b[7] = 1; }), MetadataMode::Superset, R::BadSymbolFile},
      {"symbols signature wrong", withSymbols([&](Bytes& b) { b[symbolsAt] = 'Z'; }), MetadataMode::Superset,
       R::BadSymbolFile},
      {"symbols cut short", withSymbols([](Bytes& b) { b.pop_back(); }), MetadataMode::Superset, R::BadSymbolFile},
      {"symbols count too high", withSymbols([&](Bytes& b) { b[symbolsAt + 4] = 2; }), MetadataMode::Superset,
       R::BadSymbolFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The second Load runs only when the comparison fails, since gtest builds the message then.
    // For the good image that repeated call would name AlreadyLoaded, not the first result.
    EXPECT_EQ(MetadataLoader::Load(c.image, c.mode), c.expected) << ToString(MetadataLoader::Load(c.image, c.mode));
    // Only the good image loaded; a refused one leaves the store as it was.
    EXPECT_EQ(MetadataLoader::IsLoaded("Framework"), true) << "the first case loads Framework";
    EXPECT_FALSE(MetadataLoader::IsLoaded("Game.HotUpdate"));
  }
}

TEST(MetadataLoadResult, HasASymbolicNameForEachCode) {
  const std::pair<R, const char*> names[] = {
      {R::Success, "Success"},
      {R::BadImage, "BadImage"},
      {R::Unsupported, "Unsupported"},
      {R::CompiledModuleNotFound, "CompiledModuleNotFound"},
      {R::ModeRejectsImage, "ModeRejectsImage"},
      {R::AlreadyLoaded, "AlreadyLoaded"},
      {R::InvalidMode, "InvalidMode"},
      {R::BadSymbolFile, "BadSymbolFile"},
  };
  for (const auto& [code, name] : names) EXPECT_EQ(ToString(code), name);
  EXPECT_EQ(ToString(static_cast<R>(99)), "Unknown");
}

TEST(MetadataLoader, CompiledModulesAreDeclaredOnce) {
  MetadataLoader::DeclareCompiledModule("A");
  MetadataLoader::DeclareCompiledModule("A");
  MetadataLoader::DeclareCompiledModule("B");
  // Declaring A twice leaves one entry. The exact match needs a loader in which nothing else has
  // been declared.
  EXPECT_EQ(MetadataLoader::CompiledModules(), (std::vector<std::string>{"A", "B"}));
  EXPECT_TRUE(MetadataLoader::IsCompiledModule("B"));
  EXPECT_FALSE(MetadataLoader::IsCompiledModule("C"));
  EXPECT_THROW(MetadataLoader::DeclareCompiledModule(""), Engine::ArgumentError);
}

}  // namespace
