// The real launcher against contentserver with a cached or built-in file
// damaged in place, its size and modification time kept: the launch
// fetches the good copy and the game runs.
#include <gtest/gtest.h>

#include "Platform/Packages/PackageManifest.h"
#include "Tests/Apps/LauncherEndToEnd.h"
#include "Tests/Support/DamagedFiles.h"

using namespace AppTests;

namespace {

class LauncherDamagedContent : public LauncherEndToEnd {
 protected:
  // The manifest entry of the demo content's asset `key` in v1.
  Platform::Packages::PackageManifest::File FileOf(const std::string& key) const {
    auto manifest = Platform::Packages::PackageManifest::Parse(
        TestSupport::TempDir::Read(temp / "published/PC/1.0.0/DemoGame_v1.manifest"));
    return *manifest.FindFile(manifest.FindAsset(key)->file);
  }
  fs::path Index() const { return temp / "data/Cache/DemoGame/.verified"; }
  // A launch with --yes that must end with the game running.
  void LaunchAndExpectTheGame() {
    auto launcher = Launch({"--yes"});
    launcher->CloseInput();
    ASSERT_EQ(launcher->Wait(60s), 0) << Log();
    EXPECT_NE(Log().find(kGameRunsV1), std::string::npos) << Log();
  }
};

}  // namespace

TEST_F(LauncherDamagedContent, ACachedFileDamagedInPlaceIsFetchedAgainAndTheGameRuns) {
  Publish("v1");
  StartServer();
  LaunchAndExpectTheGame();
  ASSERT_EQ(ContentDownloads(), 10);
  const auto module = FileOf("DemoGame");
  const fs::path cached = temp / ("data/Cache/DemoGame/" + module.name);

  // Written over and `touch -r`: the change time gives it away when planning.
  TestSupport::DamageKeepingSizeAndTimes(cached);
  LaunchAndExpectTheGame();
  EXPECT_NE(Log().find("[Asset] Found 1 download files"), std::string::npos) << Log();
  EXPECT_EQ(ContentDownloads(), 11);

  // Bit rot: nothing of the stamp moved, so planning trusts it; the load
  // refuses it and fetches it again in the same launch.
  TestSupport::DamageKeepingSizeAndTimes(cached);
  TestSupport::RememberAsVerified(Index(), cached, module.sha256);
  LaunchAndExpectTheGame();
  EXPECT_NE(Log().find("[Asset] Not found any download files !"), std::string::npos) << Log();
  EXPECT_NE(Log().find("[Packages] The cached file '" + module.name + "' does not match the manifest; it is fetched again."),
            std::string::npos)
      << Log();
  EXPECT_EQ(ContentDownloads(), 12);
}

TEST_F(LauncherDamagedContent, ABuiltInFileDamagedInPlaceIsFetchedIntoTheCacheAndTheGameRuns) {
  Publish("v1");
  // Shipped inside the program by packtool, from the folder the publish wrote.
  TestSupport::ChildProcess packtool(PACKTOOL_PATH, {"install", "--from", (temp / "published").string(), "--package",
                                                     "DemoGame", "--to", (temp / "resources/Packages").string()});
  ASSERT_EQ(packtool.Wait(30s), 0);
  StartServer();
  LaunchAndExpectTheGame();
  EXPECT_NE(Log().find("[Asset] Not found any download files !"), std::string::npos) << Log();
  ASSERT_EQ(ContentDownloads(), 0);

  const auto scene = FileOf("Game");
  TestSupport::DamageKeepingSizeAndTimes(temp / ("resources/Packages/DemoGame/" + scene.name));
  LaunchAndExpectTheGame();
  EXPECT_NE(Log().find("[Asset] Found 1 download files"), std::string::npos) << Log();
  EXPECT_EQ(ContentDownloads(), 1);

  const auto module = FileOf("DemoGame");
  const fs::path builtIn = temp / ("resources/Packages/DemoGame/" + module.name);
  TestSupport::DamageKeepingSizeAndTimes(builtIn);
  TestSupport::RememberAsVerified(Index(), builtIn, module.sha256);
  LaunchAndExpectTheGame();
  EXPECT_NE(Log().find("[Asset] Not found any download files !"), std::string::npos) << Log();
  EXPECT_NE(Log().find("[Packages] The built-in file '" + module.name + "' does not match the manifest; it is fetched again."),
            std::string::npos)
      << Log();
  EXPECT_EQ(ContentDownloads(), 2);

  // The refused built-in copy is trusted no more: the next launch uses the
  // cached one and fetches nothing.
  LaunchAndExpectTheGame();
  EXPECT_NE(Log().find("[Asset] Not found any download files !"), std::string::npos) << Log();
  EXPECT_EQ(ContentDownloads(), 2);
}
