// The real launcher program against a real contentserver on a free loopback
// port, with the demo game's content published as v1 and v2 (signed).
#include "Platform/Packages/VersionFile.h"
#include "Tests/Apps/LauncherEndToEnd.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <functional>
#include <regex>
#include <string>
#include <vector>

using namespace AppTests;
using Platform::Packages::Ed25519;

namespace {

// The line each part of the framework gives when the demo's code module uses
// it, for code versions 1 and 2 (version 2 plays a different round).
struct PartLine {
  const char* part;
  const char* v1;
  const char* v2;
};
const PartLine kPartLines[] = {
    {"CallQueue", "[DemoGame] CallQueue: the worker thread summed 1..100 to 5050; the result ran on the main thread.",
     "[DemoGame] CallQueue: the worker thread summed 1..100 to 5050; the result ran on the main thread."},
    {"Timers", "[DemoGame] Timers: the ticker counted 2, 1, 0 and completed; the 0.2 s timer had fired once.",
     "[DemoGame] Timers: the ticker counted 4, 3, 2, 1, 0 and completed; the 0.2 s timer had fired once."},
    {"Registry",
     "[DemoGame] Registry: DemoContext found PlayerModel (Ada, level 1) and ScoreSystem (level bonus 10) by type.",
     "[DemoGame] Registry: DemoContext found PlayerModel (Ada, level 3) and ScoreSystem (level bonus 30) by type."},
    {"Events",
     "[DemoGame] Events: the scoreboard heard 2 scores from the player, total 30; its one-shot handler took only "
     "the first (10).",
     "[DemoGame] Events: the scoreboard heard 3 scores from the player, total 80; its one-shot handler took only "
     "the first (15)."},
    {"Pools", "[DemoGame] Pools: took 3 Coin, returned them and took 3 again: the same objects.",
     "[DemoGame] Pools: took 3 Coin, returned them and took 3 again: the same objects."},
    {"Conditions",
     "[DemoGame] Conditions: \"1:1=30\" and (\"3:1=3\" or not \"2:1=3\") for score 30, lives 3, level 1 is false: "
     "the bonus level stays closed.",
     "[DemoGame] Conditions: \"1:1=30\" and (\"3:1=3\" or not \"2:1=3\") for score 80, lives 3, level 3 is true: "
     "the bonus level opens."},
    {"Timeline",
     "[DemoGame] Timeline: the callback ran with \"Demo Game\" moved in to (0, 120) and coloured by its key frame "
     "(1, 0.8, 0.2).",
     "[DemoGame] Timeline: the callback ran with \"Demo Game\" moved in to (0, 120) and coloured by its key frame "
     "(1, 0.8, 0.2)."},
    {"Lightning", "[DemoGame] Lightning: the line's 2 points became 10 and moved between two frames 0.5 s apart.",
     "[DemoGame] Lightning: the line's 2 points became 10 and moved between two frames 0.5 s apart."},
    {"Audio",
     "[DemoGame] Audio: the music started with ThemeA and cross-faded to ThemeB, which plays on; the sound effect "
     "Chime played to its end.",
     "[DemoGame] Audio: the music started with ThemeA and cross-faded to ThemeB, which plays on; the sound effect "
     "Chime played to its end."},
    {"Header",
     "[DemoGame] Header: type 3, session 7 written as 02 00 08 00 10 00, read back as type 3, session 7.",
     "[DemoGame] Header: type 3, session 1000 written as 02 00 08 00 d2 07, read back as type 3, session 1000."},
};

// The channel SDK's line: the simulated account id is drawn at random, and
// the login's token must not show.
const char* kSdkLineV1 =
    "\\[DemoGame\\] Sdk: initialised, logged in as account User[0-9]{6} \\(token withheld\\), paid 6 for 60 gems, "
    "distinct id test_distinctId\\.\n";
const char* kSdkLineV2 =
    "\\[DemoGame\\] Sdk: initialised, logged in as account User[0-9]{6} \\(token withheld\\), paid 12 for 120 gems, "
    "distinct id test_distinctId\\.\n";

// Every part's line of code version `version` is in `log`, each once.
void ExpectEveryPartLine(const std::string& log, int version) {
  for (const PartLine& line : kPartLines) {
    SCOPED_TRACE(line.part);
    const std::string expected = version == 1 ? line.v1 : line.v2;
    const size_t at = log.find(expected);
    EXPECT_NE(at, std::string::npos) << log;
    if (at != std::string::npos) EXPECT_EQ(log.find(expected, at + 1), std::string::npos);
  }
  std::regex sdk(version == 1 ? kSdkLineV1 : kSdkLineV2);
  EXPECT_EQ(std::distance(std::sregex_iterator(log.begin(), log.end(), sdk), std::sregex_iterator()), 1) << log;
  EXPECT_EQ(log.find("[DemoGame] Sdk: failed"), std::string::npos);
}

}  // namespace

TEST_F(LauncherEndToEnd, AFirstLaunchDownloadsV1AndASecondLaunchStartsWithoutAsking) {
  Publish("v1");
  StartServer();

  auto first = Launch();
  ASSERT_TRUE(first->WaitForLine("[view] dialog 需要下载", 30s));
  // The version label shows the build's application version.
  EXPECT_TRUE(Has(first->Output(), std::string("[view] version ") + CORE_APPLICATION_VERSION));
  EXPECT_TRUE(Has(first->Output(), "[Enter 确定] [Escape 取消]"));
  first->WriteLine("confirm");
  EXPECT_EQ(first->Wait(60s), 0);
  std::string log = Log();
  EXPECT_NE(log.find("[Asset] Found 10 download files, total size "), std::string::npos);
  EXPECT_NE(log.find("[Asset] LoadMetadataForAOTAssembly: Framework. Result: Success"), std::string::npos);
  EXPECT_NE(log.find("[Asset] LoadUpdateDlls: DemoGame"), std::string::npos);
  EXPECT_NE(log.find(kGameRunsV1), std::string::npos);
  EXPECT_NE(log.find("[DemoGame] Greeting: Welcome to the demo game."), std::string::npos);
  ExpectEveryPartLine(log, 1);
  EXPECT_EQ(ContentDownloads(), 10);

  // Nothing new: no question (standard input is closed at once, so a dialog
  // would make the launcher give up with exit code 1).
  auto second = Launch();
  second->CloseInput();
  EXPECT_EQ(second->Wait(60s), 0);
  EXPECT_FALSE(Has(second->Output(), "[view] dialog"));
  log = Log();
  EXPECT_NE(log.find("[Asset] Not found any download files !"), std::string::npos);
  EXPECT_NE(log.find(kGameRunsV1), std::string::npos);
  ExpectEveryPartLine(log, 1);
  EXPECT_EQ(ContentDownloads(), 10);
}

TEST_F(LauncherEndToEnd, VersionTwoDownloadsOnlyTheChangedFilesAndItsCodeRuns) {
  Publish("v1");
  StartServer();
  const fs::path mix = temp / "mix.wav";
  auto first = Launch({"--yes", "--audio-out", mix.string()});
  first->CloseInput();
  ASSERT_EQ(first->Wait(60s), 0);
  ASSERT_EQ(ContentDownloads(), 10);
  // What the game played is in the file: stereo, as long as the game ran
  // (it quits after six seconds), and not silent.
  SF_INFO info{};
  SNDFILE* file = sf_open(mix.c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  std::vector<float> samples(static_cast<size_t>(info.frames * info.channels));
  sf_readf_float(file, samples.data(), info.frames);
  sf_close(file);
  EXPECT_EQ(info.channels, 2);
  EXPECT_GE(info.frames, static_cast<sf_count_t>(info.samplerate) * 6);
  size_t audible = 0;
  for (float sample : samples)
    if (std::fabs(sample) > 0.01f) ++audible;
  EXPECT_GT(audible, samples.size() / 4);
  // A question answered by --yes in the frame it opens is still drawn first.
  EXPECT_TRUE(Has(first->Output(), "[view] dialog 需要下载"));

  Publish("v2");
  auto second = Launch({"--yes"});
  second->CloseInput();
  EXPECT_EQ(second->Wait(60s), 0);
  std::string log = Log();
  // The code module and the greeting changed; the rest is in the cache.
  EXPECT_NE(log.find("[Asset] Found 2 download files"), std::string::npos) << log;
  EXPECT_EQ(ContentDownloads(), 12);
  EXPECT_NE(log.find("[DemoGame] The game runs: content version v2, code version 2."), std::string::npos);
  EXPECT_NE(log.find("[DemoGame] New in code version 2"), std::string::npos);
  EXPECT_NE(log.find("[DemoGame] Greeting: Welcome back"), std::string::npos);
  ExpectEveryPartLine(log, 2);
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
         // The answer as published, signed again by the trusted key.
         auto answer = Platform::Packages::VersionFile::Parse(
             TestSupport::TempDir::Read(temp / "published/PC/1.0.0/DemoGame.version"));
         answer.Sign("DemoGame", keys.privatePem);
         temp.Write("published/PC/1.0.0/DemoGame.version", answer.Serialize());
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
