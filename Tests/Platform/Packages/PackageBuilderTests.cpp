#include <gtest/gtest.h>

#include "Engine/Core/Errors.h"
#include "Platform/Packages/ContentLayout.h"
#include "Platform/Packages/PackageBuilder.h"
#include "Platform/Packages/VersionFile.h"
#include "Tests/Platform/Packages/PackageTestHelpers.h"

using namespace Platform::Packages;
using namespace PackagesTest;

TEST(PackageBuilder, KeysKindsAndTagsComeFromTheContentFolder) {
  TempFolder content;
  WriteFile(content / "HotUpdateDlls.json", "[]");
  WriteFile(content / "Game.dll.bytes", "MZ");
  WriteFile(content / "Scenes" / "Game.scene", "{}");
  WriteFile(content / "Audio" / "Music" / "Theme.wav", "RIFF");
  WriteFile(content / ".DS_Store", "ignored");
  auto build = PackageBuilder::Scan(content.Path(), "Main", "v1");
  const auto& m = build.manifest;
  ASSERT_EQ(m.assets.size(), 4u);
  EXPECT_EQ(m.FindAsset("Game.dll")->kind, AssetKind::TextAsset);
  EXPECT_EQ(m.FindAsset("Game")->kind, AssetKind::Scene);
  EXPECT_EQ(m.FindAsset("Theme")->kind, AssetKind::AudioClip);
  EXPECT_EQ(m.FindFile(m.FindAsset("Theme")->file)->tags, (std::vector<std::string>{"Audio", "Music"}));
}

TEST(PackageBuilder, BadContentIsRefusedNamingTheFiles) {
  TempFolder content;
  WriteFile(content / "a" / "Icon.png", "x");
  WriteFile(content / "b" / "Icon.txt", "y");
  try {
    PackageBuilder::Scan(content.Path(), "Main", "v1");
    FAIL() << "accepted";
  } catch (const Engine::ArgumentError& e) {
    std::string text = e.what();
    EXPECT_NE(text.find("Duplicate location key 'Icon'"), std::string::npos) << text;
    EXPECT_NE(text.find("a/Icon.png"), std::string::npos) << text;
    EXPECT_NE(text.find("b/Icon.txt"), std::string::npos) << text;
  }
  TempFolder unknown;
  WriteFile(unknown / "notes.doc", "x");
  EXPECT_THROW(PackageBuilder::Scan(unknown.Path(), "Main", "v1"), Engine::ArgumentError);
  EXPECT_THROW(PackageBuilder::Scan(content.Path(), "Main", "../v1"), Engine::ArgumentError);
}

TEST(PackageBuilder, ASecondVersionReusesTheNamesOfUnchangedFiles) {
  TempFolder content, out;
  WriteFile(content / "Same.txt", "unchanged");
  WriteFile(content / "Changed.txt", "old");
  auto v1 = PackageBuilder::Scan(content.Path(), "Main", "v1");
  EXPECT_EQ(PackageBuilder::Publish(v1, out.Path()).newFiles, 2u);
  WriteFile(content / "Changed.txt", "new");
  auto v2 = PackageBuilder::Scan(content.Path(), "Main", "v2");
  EXPECT_EQ(PackageBuilder::Publish(v2, out.Path()).newFiles, 1u);
  EXPECT_EQ(v1.manifest.FindAsset("Same")->file, v2.manifest.FindAsset("Same")->file);
  EXPECT_NE(v1.manifest.FindAsset("Changed")->file, v2.manifest.FindAsset("Changed")->file);
  auto current = VersionFile::Parse(ReadFile(out / ContentLayout::VersionFileName("Main")));
  EXPECT_EQ(current.version, "v2");
  EXPECT_EQ(current.sequence, 2u);
  EXPECT_TRUE(std::filesystem::exists(out / ContentLayout::ManifestFileName("Main", "v1")));

  // A published version never changes.
  WriteFile(content / "Changed.txt", "newer");
  auto again = PackageBuilder::Scan(content.Path(), "Main", "v2");
  EXPECT_THROW(PackageBuilder::Publish(again, out.Path()), Engine::ArgumentError);
  EXPECT_EQ(VersionFile::Parse(ReadFile(out / ContentLayout::VersionFileName("Main"))).sequence, 2u);
}
