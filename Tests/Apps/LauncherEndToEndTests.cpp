// The real launcher program against a real contentserver on a free loopback
// port, with the demo game's content published as v1 and v2 (signed).
#include "Tests/Apps/LauncherEndToEnd.h"

#include <gtest/gtest.h>

#include <string>

using namespace AppTests;
using Platform::Packages::Ed25519;

TEST_F(LauncherEndToEnd, AFirstLaunchDownloadsV1AndASecondLaunchStartsWithoutAsking) {
  Publish("v1");
  StartServer();

  auto first = Launch();
  ASSERT_TRUE(first->WaitForLine("[view] dialog 需要下载", 30s));
  // The version label shows the build's application version.
  EXPECT_TRUE(Has(first->Output(), std::string("[view] version ") + GCC_APPLICATION_VERSION));
  EXPECT_TRUE(Has(first->Output(), "[Enter 确定] [Escape 取消]"));
  first->WriteLine("confirm");
  EXPECT_EQ(first->Wait(60s), 0);
  std::string log = Log();
  EXPECT_NE(log.find("[Asset] Found 6 download files, total size "), std::string::npos);
  EXPECT_NE(log.find("[Asset] LoadMetadataForAOTAssembly: Framework. Result: Success"), std::string::npos);
  EXPECT_NE(log.find("[Asset] LoadUpdateDlls: DemoGame"), std::string::npos);
  EXPECT_NE(log.find(kGameRunsV1), std::string::npos);
  EXPECT_NE(log.find("[DemoGame] Greeting: Welcome to the demo game."), std::string::npos);
  EXPECT_EQ(ContentDownloads(), 6);

  // Nothing new: no question (standard input is closed at once, so a dialog
  // would make the launcher give up with exit code 1).
  auto second = Launch();
  second->CloseInput();
  EXPECT_EQ(second->Wait(60s), 0);
  EXPECT_FALSE(Has(second->Output(), "[view] dialog"));
  log = Log();
  EXPECT_NE(log.find("[Asset] Not found any download files !"), std::string::npos);
  EXPECT_NE(log.find(kGameRunsV1), std::string::npos);
  EXPECT_EQ(ContentDownloads(), 6);
}

TEST_F(LauncherEndToEnd, VersionTwoDownloadsOnlyTheChangedFilesAndItsCodeRuns) {
  Publish("v1");
  StartServer();
  auto first = Launch({"--yes"});
  first->CloseInput();
  ASSERT_EQ(first->Wait(60s), 0);
  ASSERT_EQ(ContentDownloads(), 6);
  // A question answered by --yes in the frame it opens is still drawn first.
  EXPECT_TRUE(Has(first->Output(), "[view] dialog 需要下载"));

  Publish("v2");
  auto second = Launch({"--yes"});
  second->CloseInput();
  EXPECT_EQ(second->Wait(60s), 0);
  std::string log = Log();
  // The code module and the greeting changed; the rest is in the cache.
  EXPECT_NE(log.find("[Asset] Found 2 download files"), std::string::npos) << log;
  EXPECT_EQ(ContentDownloads(), 8);
  EXPECT_NE(log.find("[DemoGame] The game runs: content version v2, code version 2."), std::string::npos);
  EXPECT_NE(log.find("[DemoGame] New in code version 2"), std::string::npos);
  EXPECT_NE(log.find("[DemoGame] Greeting: Welcome back"), std::string::npos);
}

TEST_F(LauncherEndToEnd, WithTheServerDownTheVersionErrorOpensAndAConfirmAfterItIsBackGoesOn) {
  Publish("v1");
  auto launcher = Launch({"--yes"});
  ASSERT_TRUE(launcher->WaitForLine("[view] dialog 请求资源版本失败，请重试。", 60s));
  EXPECT_TRUE(Has(launcher->Output(), "[view] dialog 请求资源版本失败，请重试。 [Enter 确定]"));
  EXPECT_FALSE(Has(launcher->Output(), "[Escape"));
  EXPECT_NE(Log().find("[Asset] Request package version failed. "), std::string::npos);

  StartServer();
  launcher->WriteLine("confirm");
  EXPECT_EQ(launcher->Wait(60s), 0);
  std::string log = Log();
  EXPECT_NE(log.find("[Asset] Request package version : v1"), std::string::npos);
  EXPECT_NE(log.find(kGameRunsV1), std::string::npos);
}

TEST_F(LauncherEndToEnd, CancelOnTheDownloadQuestionQuitsWithoutDownloading) {
  Publish("v1");
  StartServer();
  auto launcher = Launch();
  launcher->WriteLine("cancel");
  EXPECT_EQ(launcher->Wait(60s), 0);
  EXPECT_TRUE(Has(launcher->Output(), "[view] dialog 需要下载"));
  std::string log = Log();
  EXPECT_EQ(log.find("[Asset] Start Game."), std::string::npos);
  EXPECT_EQ(log.find("[DemoGame]"), std::string::npos);
  EXPECT_EQ(ContentDownloads(), 0);
}

TEST_F(LauncherEndToEnd, AManifestWithABadSignatureNeverLoadsCode) {
  // Signed with a key the launcher does not trust.
  Publish("v1", Ed25519::Generate().privatePem);
  StartServer();
  auto launcher = Launch({"--yes"});
  launcher->CloseInput();
  // The manifest dialog opens; with the input closed nothing can retry.
  EXPECT_EQ(launcher->Wait(60s), 1);
  EXPECT_TRUE(Has(launcher->Output(), "[view] dialog 更新资源清单失败，请重试。"));
  std::string log = Log();
  EXPECT_NE(log.find("[Asset] Update package manifest failed : v1"), std::string::npos);
  EXPECT_EQ(log.find("[Asset] Start Game."), std::string::npos);
  EXPECT_EQ(log.find("LoadUpdateDlls"), std::string::npos);
  EXPECT_EQ(log.find("[DemoGame]"), std::string::npos);
  EXPECT_EQ(ContentDownloads(), 0);
}
