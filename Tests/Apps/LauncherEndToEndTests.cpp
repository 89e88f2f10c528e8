// The real launcher program against a real contentserver on a free loopback
// port, with the demo game's content published as v1 and v2 (signed).
#include "Tests/Apps/LauncherEndToEnd.h"

#include <gtest/gtest.h>

#include <functional>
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
  // The scene's tween timeline reached its callback part, and the lightning
  // line was subdivided into its ten points.
  EXPECT_NE(log.find("[DemoGame] The title is in place; the lightning line has 10 points."), std::string::npos);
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

// Content that the trusted key did not sign never reaches the game: the
// manifest signed by another key is refused, and so is a version answer that
// is unsigned or signed by another key (it could point at an older version).
TEST_F(LauncherEndToEnd, ContentTheTrustedKeyDidNotSignNeverLoadsCode) {
  const std::string foreign = Ed25519::Generate().privatePem;
  struct Case {
    const char* name;
    std::function<void()> publish;
    const char* dialog;
    const char* logLine;
  };
  const Case cases[] = {
      {"manifest signed by another key",
       [&] {
         Publish("v1", foreign);
         temp.Write("published/PC/1.0.0/DemoGame.version",
                    "v1\ned25519 " + Ed25519::Sign(keys.privatePem, "package DemoGame\nversion v1\n") + "\n");
       },
       "[view] dialog 更新资源清单失败，请重试。", "[Asset] Update package manifest failed : v1"},
      {"version answer signed by another key", [&] { Publish("v1", foreign); }, "[view] dialog 请求资源版本失败，请重试。",
       "signature does not verify"},
      {"unsigned version answer",
       [&] {
         Publish("v1");
         temp.Write("published/PC/1.0.0/DemoGame.version", "v1\n");
       },
       "[view] dialog 请求资源版本失败，请重试。", "The version answer is not signed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(temp / "published");
    c.publish();
    StartServer();
    auto launcher = Launch({"--yes"});
    launcher->CloseInput();
    // The dialog opens; with the input closed nothing can retry.
    EXPECT_EQ(launcher->Wait(60s), 1);
    EXPECT_TRUE(Has(launcher->Output(), c.dialog));
    std::string log = Log();
    EXPECT_NE(log.find(c.logLine), std::string::npos) << log;
    EXPECT_EQ(log.find("[Asset] Start Game."), std::string::npos);
    EXPECT_EQ(log.find("LoadUpdateDlls"), std::string::npos);
    EXPECT_EQ(log.find("[DemoGame]"), std::string::npos);
    EXPECT_EQ(ContentDownloads(), 0);
    StopServer();
  }
}
