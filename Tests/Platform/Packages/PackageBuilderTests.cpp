/*
 * Runs the scan and publish steps over temporary folders and checks what reaches the manifest and
 * the disk. Scan turns a content folder into a build holding a manifest, and Publish writes that
 * build to an output folder, where its count of new files shows what was reused. The last case
 * calls the atomic write alone, on a disk without space.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "Engine/Core/Errors.h"
#include "Platform/Packages/ContentLayout.h"
#include "Platform/Packages/PackageBuilder.h"
#include "Platform/Packages/VersionFile.h"
#include "Tests/Platform/Packages/PackageTestHelpers.h"
#include "Tests/Support/FullDisk.h"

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
  // Five files give four assets, as the dot file is left out. A key drops only the last extension,
  // so Game.dll.bytes becomes "Game.dll" and does not clash with "Game" from Game.scene.
  ASSERT_EQ(m.assets.size(), 4u);
  EXPECT_EQ(m.FindAsset("Game.dll")->kind, AssetKind::TextAsset);
  EXPECT_EQ(m.FindAsset("Game")->kind, AssetKind::Scene);
  EXPECT_EQ(m.FindAsset("Theme")->kind, AssetKind::AudioClip);
  EXPECT_EQ(m.FindFile(m.FindAsset("Theme")->file)->tags, (std::vector<std::string>{"Audio", "Music"}));
}

TEST(PackageBuilder, BadContentIsRefusedNamingTheFiles) {
  TempFolder content;
  // Keys leave out folder and extension, so both files become "Icon"; the message must name the
  // two of them.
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
  // Only Changed.txt has new bytes, so one file is written, while Same.txt keeps its v1 name.
  EXPECT_EQ(PackageBuilder::Publish(v2, out.Path()).newFiles, 1u);
  EXPECT_EQ(v1.manifest.FindAsset("Same")->file, v2.manifest.FindAsset("Same")->file);
  EXPECT_NE(v1.manifest.FindAsset("Changed")->file, v2.manifest.FindAsset("Changed")->file);
  auto current = VersionFile::Parse(ReadFile(out / ContentLayout::VersionFileName("Main")));
  EXPECT_EQ(current.version, "v2");
  EXPECT_EQ(current.sequence, 2u);
  EXPECT_TRUE(std::filesystem::exists(out / ContentLayout::ManifestFileName("Main", "v1")));

  // A published version never changes.
  WriteFile(content / "Changed.txt", "newer");
  // The changed bytes make a different build under a version already published. The refusal must
  // leave the version file alone, so the sequence stays at 2.
  auto again = PackageBuilder::Scan(content.Path(), "Main", "v2");
  EXPECT_THROW(PackageBuilder::Publish(again, out.Path()), Engine::ArgumentError);
  EXPECT_EQ(VersionFile::Parse(ReadFile(out / ContentLayout::VersionFileName("Main"))).sequence, 2u);
}

// A write onto a full disk (a filled tmpfs) says why and leaves no
// temporary file behind.
TEST(PackageBuilder, AnAtomicWriteOntoAFullDiskSaysSoAndLeavesNoTemporaryFile) {
  TempFolder folder;
  TestSupport::FullDisk disk(folder / "full");
  if (!disk.Available()) GTEST_SKIP() << disk.Reason();
  const std::string bytes(20000, 'm');
  try {
    PackageBuilder::WriteFileAtomically(disk.Folder() / "DemoGame_v1.manifest", bytes);
    ADD_FAILURE() << "the write onto a full disk succeeded";
  } catch (const std::filesystem::filesystem_error& e) {
    // Looks for the system's own text for ENOSPC, so the message tells a lack of space from other
    // write failures.
    EXPECT_NE(std::string(e.what()).find(std::strerror(ENOSPC)), std::string::npos) << e.what();
  }
  // Neither a temporary file nor a partial manifest may remain, since a file under the final name
  // would pass for a complete one.
  for (const auto& entry : std::filesystem::directory_iterator(disk.Folder()))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
  EXPECT_FALSE(std::filesystem::exists(disk.Folder() / "DemoGame_v1.manifest"));
}
