/*
 * Checks resource helpers that load assets by path and log the outcome. Each test registers assets
 * in memory or points Resources at a temporary folder, calls a helper, then reads the captured
 * log. The checked loads report a failure as an error, while LoadFile stays silent.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Assets/Resources.h"
#include "Engine/Assets/Sprite.h"
#include "Engine/Assets/TextAsset.h"
#include "Engine/Assets/Texture2D.h"
#include "Scripts/Core/Utilities/Utility.h"
#include "Tests/Support/EngineFixture.h"
#include "Tests/Support/TempDir.h"

namespace {

using Engine::LogLevel;
using Engine::Resources;
using Resource = Game::Core::Utility::Resource;
using UtilityResource = TestSupport::EngineFixture;

TEST_F(UtilityResource, MissingOrWrongTypedAssetsAreReportedWithTheirPath) {
  Resources::Register("Texts/notes", Engine::MakeObject<Engine::TextAsset>("x"));
  EXPECT_TRUE(Resource::ResourcesLoadCheckNull<Engine::TextAsset>("Texts/notes"));
  EXPECT_EQ(Logs().Count(LogLevel::Error), 0u);

  // An asset does exist at this path, but as a TextAsset, so asking for a texture ends like a
  // missing asset.
  EXPECT_FALSE(Resource::ResourcesLoadCheckNull<Engine::Texture2D>("Texts/notes").IsPresent());
  EXPECT_FALSE(Resource::ResourcesLoadCheckNull<Engine::TextAsset>("Texts/none").IsPresent());
  EXPECT_EQ(Logs().Messages(LogLevel::Error),
            (std::vector<std::string>{"Resources.Load [ Texts/notes ] is Null !!", "Resources.Load [ Texts/none ] is Null !!"}));
}

TEST_F(UtilityResource, SpritesComeFromTheSpritesFolder) {
  auto sprite = Engine::Sprite::Create(Engine::MakeObject<Engine::Texture2D>(4, 4), {0, 0, 4, 4});
  Resources::Register("Sprites/hero", sprite);
  // The caller passes the bare name; the folder prefix is added before the lookup and shows up in
  // the error text.
  EXPECT_EQ(Resource::ResourcesLoadSprite("hero"), sprite);
  EXPECT_FALSE(Resource::ResourcesLoadSprite("villain").IsPresent());
  EXPECT_TRUE(Logs().Contains(LogLevel::Error, "Resources.Load [ Sprites/villain ] is Null !!"));
}

TEST_F(UtilityResource, LoadFileLogsEachLineOfATextFile) {
  TestSupport::TempDir dir;
  // Mixes the three line endings. The two newlines after "three" give one empty entry, and the
  // final newline adds no sixth.
  dir.Write("Docs/readme.txt", "one\r\ntwo\rthree\n\nfive\n");
  Resources::SetFolder(dir.Path());
  Resource::LoadFile("Docs/readme");
  EXPECT_EQ(Logs().Messages(LogLevel::Info), (std::vector<std::string>{"one", "two", "three", "", "five"}));

  // The five entries logged above would otherwise make the emptiness check below fail.
  Logs().Clear();
  Resources::Register("Sprites/pic", Engine::Sprite::Create(Engine::MakeObject<Engine::Texture2D>(1, 1), {0, 0, 1, 1}));
  Resource::LoadFile("Sprites/pic");  // not a text asset
  Resource::LoadFile("Docs/missing");
  EXPECT_TRUE(Logs().Entries().empty());
}

}  // namespace
