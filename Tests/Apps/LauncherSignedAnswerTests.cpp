// The launcher against signed version answers that an attacker on the
// server or the path replays, keeps back until they expire, or takes from
// another platform; a publisher's rollback; a kill while the remembered
// sequence is written; and the device clock far off. Each against both real
// servers: contentserver and nginx.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Packages/SequenceFile.h"
#include "Platform/Packages/VersionFile.h"
#include "Tests/Apps/LauncherEndToEnd.h"
#include "Tests/Platform/Packages/ContentServers.h"

using namespace AppTests;
using Platform::Packages::SequenceFile;
using Platform::Packages::VersionFile;

namespace {

constexpr const char kVersionError[] = "[view] dialog 请求资源版本失败，请重试。";
constexpr const char kManifestError[] = "[view] dialog 更新资源清单失败，请重试。";
constexpr const char kGameRunsV2[] = "[DemoGame] The game runs: content version v2, code version 2.";
constexpr int64_t kDay = 86400;
constexpr const char kFaketime[] = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1";

int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

class SignedAnswers : public LauncherEndToEnd, public ::testing::WithParamInterface<std::string> {
 protected:
  // The server of the test's parameter over the published folder; both read
  // the files at each request, so a test changes what they serve by
  // writing the files.
  void Serve() {
    fs::create_directories(temp / "published");
    if (GetParam() == "nginx") {
      nginx = std::make_unique<PackagesTest::NginxProcess>(temp / "published");
      url = nginx->BaseUrl();
    } else {
      StartServer();
    }
  }
  void TearDown() override {
    nginx.reset();
    LauncherEndToEnd::TearDown();
  }

  fs::path Folder(const std::string& platform = "PC") const { return temp / "published" / platform / "1.0.0"; }
  fs::path AnswerFile() const { return Folder() / "DemoGame.version"; }
  std::string Answer() const { return TestSupport::TempDir::Read(AnswerFile()); }
  // A version answer signed by the trusted key, as packtool writes one.
  std::string SignedAnswer(const std::string& version, uint64_t sequence, int64_t issued, int64_t expires,
                           const std::string& platform = "PC") const {
    VersionFile answer;
    answer.version = version;
    answer.sequence = sequence;
    answer.platform = platform;
    answer.issued = issued;
    answer.expires = expires;
    answer.Sign("DemoGame", keys.privatePem);
    return answer.Serialize();
  }
  // Content files fetched so far, from the request log of either server.
  int Downloads() const {
    if (!nginx) return ContentDownloads();
    std::string log = fs::exists(nginx->LogFile()) ? TestSupport::TempDir::Read(nginx->LogFile()) : std::string();
    std::regex content("GET /PC/1\\.0\\.0/[0-9a-f]{64}\\.[a-z]+ 20[06]");
    return static_cast<int>(std::distance(std::sregex_iterator(log.begin(), log.end(), content), std::sregex_iterator()));
  }
  fs::path Remembered() const { return temp / "data/PackageState/DemoGame.sequence"; }

  // A launch that runs the game: true once it ran content `gameLine` and quit.
  bool RunsGame(const char* gameLine, std::vector<std::string> extra = {},
                std::map<std::string, std::string> environment = {}) {
    extra.push_back("--yes");
    auto launcher = LaunchWith(extra, environment);
    if (!launcher->WaitForLine("[view] closed", 60s)) {
      ADD_FAILURE() << "the launcher did not start the game: " << Log();
      return false;
    }
    for (int i = 0; i < 400 && Log().find("[DemoGame] The game runs: ") == std::string::npos; ++i)
      std::this_thread::sleep_for(50ms);
    launcher->WriteLine("key");  // the demo quits on a key
    auto code = launcher->Wait(60s);
    EXPECT_EQ(code, 0);
    EXPECT_NE(Log().find(gameLine), std::string::npos) << Log();
    return code == 0 && Log().find(gameLine) != std::string::npos;
  }
  // A launch that stops at the dialog `dialog` and logs `reason`; nothing of
  // the content loads.
  void Refuses(const char* dialog, const std::string& reason, std::map<std::string, std::string> environment = {}) {
    auto launcher = LaunchWith({"--yes"}, environment);
    launcher->CloseInput();
    EXPECT_EQ(launcher->Wait(60s), 1);  // the dialog opened and nothing can tap it
    EXPECT_TRUE(Has(launcher->Output(), dialog)) << Log();
    const std::string log = Log();
    EXPECT_NE(log.find(reason), std::string::npos) << log;
    EXPECT_EQ(log.find("[Asset] Start Game."), std::string::npos);
    EXPECT_EQ(log.find("[DemoGame]"), std::string::npos);
  }
  std::unique_ptr<TestSupport::ChildProcess> LaunchWith(std::vector<std::string> extra,
                                                        const std::map<std::string, std::string>& environment) {
    if (environment.empty()) return Launch(extra);
    ++launches;
    std::vector<std::string> args{"--env", "local", "--data", (temp / "data").string(), "--resources",
                                  (temp / "resources").string(), "--log", LogFile().string(), "--server", url};
    args.insert(args.end(), extra.begin(), extra.end());
    TestSupport::ChildProcess::Options options;
    options.pipeInput = true;
    options.stderrFile = temp / "stderr.txt";
    options.environment = environment;
    return std::make_unique<TestSupport::ChildProcess>(LAUNCHER_PATH, args, options);
  }
  // The launcher's clock moved by `offset` ("+18250d"): the system's clock
  // as the program reads it, through libfaketime, with nothing in the
  // launcher that a real client could set.
  static std::map<std::string, std::string> Clock(const std::string& offset) {
    return {{"LD_PRELOAD", kFaketime},
            {"FAKETIME", offset},
            {"FAKETIME_DONT_FAKE_MONOTONIC", "1"}};
  }

  std::unique_ptr<PackagesTest::NginxProcess> nginx;
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Servers, SignedAnswers, ::testing::Values("contentserver", "nginx"));

// The replay: v1, then v2, a launch, then v1's answer served again.
// It is refused (the dialog's retry then goes on once the server serves the
// current answer), and so is v1's answer when only the cache still holds v1's
// manifest.
TEST_P(SignedAnswers, AnOlderAnswerServedAgainIsRefusedAndTheRetryTakesTheCurrentOne) {
  Publish("v1");
  const std::string v1Answer = Answer();
  Serve();
  ASSERT_TRUE(RunsGame(kGameRunsV1));
  Publish("v2");
  const std::string v2Answer = Answer();
  ASSERT_TRUE(RunsGame(kGameRunsV2));
  EXPECT_EQ(TestSupport::TempDir::Read(Remembered()), "sequence 2\n");

  temp.Write("published/PC/1.0.0/DemoGame.version", v1Answer);
  Refuses(kVersionError, "[Asset] Request package version failed. The version answer's sequence 1 is lower than 2, "
                         "the highest accepted before: an older answer was served again.");
  // The same with v1's files gone from the server: the cache holds its manifest.
  fs::remove(Folder() / "DemoGame_v1.manifest");
  Refuses(kVersionError, "sequence 1 is lower than 2");

  auto launcher = Launch();
  ASSERT_TRUE(launcher->WaitForLine(kVersionError, 60s)) << Log();
  temp.Write("published/PC/1.0.0/DemoGame.version", v2Answer);
  launcher->WriteLine("confirm");
  ASSERT_TRUE(launcher->WaitForLine("[view] closed", 60s)) << Log();
  launcher->WriteLine("key");
  EXPECT_EQ(launcher->Wait(60s), 0);
  EXPECT_NE(Log().find(kGameRunsV2), std::string::npos) << Log();
  EXPECT_EQ(TestSupport::TempDir::Read(Remembered()), "sequence 2\n");
}

// An answer kept back until it expired, and another platform's answer or
// manifest (signed by the same key) on this platform's path.
TEST_P(SignedAnswers, AnExpiredAnswerAndAnotherPlatformsAnswerOrManifestAreRefused) {
  Publish("v1");
  auto android = Platform::Packages::PackageBuilder::Scan(fs::path(DEMO_CONTENT_DIR) / "v1", "DemoGame", "v1");
  Platform::Packages::PackageBuilder::Publish(android, Folder("Android"), keys.privatePem);
  const std::string pcAnswer = Answer();
  Serve();
  struct Case {
    const char* name;
    std::function<void()> serve;
    const char* dialog;
    std::string reason;
  };
  const Case cases[] = {
      {"expired ten days ago",
       [&] { temp.Write("published/PC/1.0.0/DemoGame.version", SignedAnswer("v1", 5, Now() - 40 * kDay, Now() - 10 * kDay)); },
       kVersionError, "[Asset] Request package version failed. The version answer expired at "},
      {"another platform's answer",
       [&] { fs::copy_file(Folder("Android") / "DemoGame.version", AnswerFile(), fs::copy_options::overwrite_existing); },
       kVersionError, "[Asset] Request package version failed. The version answer is for the platform 'Android', not 'PC'."},
      {"another platform's manifest",
       [&] {
         temp.Write("published/PC/1.0.0/DemoGame.version", pcAnswer);
         for (const char* file : {"DemoGame_v1.manifest", "DemoGame_v1.hash"})
           fs::copy_file(Folder("Android") / file, Folder() / file, fs::copy_options::overwrite_existing);
       },
       kManifestError, "Invalid manifest: it is for the platform 'Android', expected 'PC'."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.serve();
    Refuses(c.dialog, c.reason);
    EXPECT_EQ(Downloads(), 0);
  }
  // Only the current answer of the last case was remembered, not the
  // expired one's higher sequence.
  EXPECT_EQ(TestSupport::TempDir::Read(Remembered()), "sequence 1\n");
}

// The publisher goes back to v1 on purpose with packtool: a new sequence
// that points at v1, which then runs; its files are still in the cache.
TEST_P(SignedAnswers, APublisherRollbackWithPacktoolRunsTheOlderVersion) {
  Publish("v1");
  Serve();
  ASSERT_TRUE(RunsGame(kGameRunsV1));
  Publish("v2");
  ASSERT_TRUE(RunsGame(kGameRunsV2));

  temp.Write("private.pem", keys.privatePem);
  TestSupport::ChildProcess tool(PACKTOOL_PATH, {"rollback", "--package", "DemoGame", "--version", "v1", "--platform",
                                                 "PC", "--out", (temp / "published").string(), "--sign",
                                                 (temp / "private.pem").string(), "--valid-days", "7"});
  ASSERT_TRUE(tool.WaitForLine("now points at v1 (sequence 3), signed", 30s));
  ASSERT_EQ(tool.Wait(30s), 0);
  auto answer = VersionFile::Parse(Answer());
  EXPECT_EQ(*answer.expires - *answer.issued, 7 * kDay);

  ASSERT_TRUE(RunsGame(kGameRunsV1));
  EXPECT_NE(Log().find("[Asset] Request package version : v1"), std::string::npos);
  EXPECT_NE(Log().find("[Asset] Not found any download files !"), std::string::npos) << Log();
  EXPECT_EQ(TestSupport::TempDir::Read(Remembered()), "sequence 3\n");
  // v2's answer, older now, is refused.
  temp.Write("published/PC/1.0.0/DemoGame.version", SignedAnswer("v2", 2, Now(), Now() + kDay));
  Refuses(kVersionError, "sequence 2 is lower than 3");
}

// A writer of the remembered sequence killed at random points of its writes
// (which run back to back, so nearly every kill lands inside one): the file
// always holds a whole number, at least the last one the writer reported, and
// the launcher afterwards neither forgets it (a lower answer is refused) nor
// is wedged by what the kill left (the same sequence is accepted).
TEST_P(SignedAnswers, AKillDuringTheWriteOfTheRememberedSequenceNeitherLosesItNorWedgesTheLauncher) {
  Publish("v1");
  Serve();
  uint64_t next = 100;
  uint64_t remembered = 0;
  for (int round = 0; round < 5; ++round) {
    TestSupport::ChildProcess writer(SEQUENCE_WRITER_PATH,
                                     {(temp / "data/PackageState").string(), "DemoGame", std::to_string(next)});
    uint64_t reported = 0;
    for (int lines = 0; lines < 20 + 7 * round; ++lines) {
      auto line = writer.ReadLine(10s);
      ASSERT_TRUE(line) << "the writer stopped";
      reported = std::stoull(*line);
    }
    writer.Signal(SIGKILL);
    writer.Wait(10s);
    auto content = SequenceFile::Read(Remembered());
    ASSERT_TRUE(content.value) << content.problem;
    EXPECT_GE(*content.value, reported);
    remembered = *content.value;
    next = remembered + 1;
  }

  temp.Write("published/PC/1.0.0/DemoGame.version", SignedAnswer("v1", remembered - 1, Now(), Now() + kDay));
  Refuses(kVersionError, "sequence " + std::to_string(remembered - 1) + " is lower than " + std::to_string(remembered));
  temp.Write("published/PC/1.0.0/DemoGame.version", SignedAnswer("v1", remembered, Now(), Now() + kDay));
  EXPECT_TRUE(RunsGame(kGameRunsV1));
  EXPECT_EQ(SequenceFile::Read(Remembered()).value, remembered);
}

// The device clock far in the future: every answer looks expired, and the
// launcher says so and offers the retry (it cannot tell a wrong clock from an
// answer kept back). Far in the past: the answer is accepted and the log says
// the clock runs behind its issue time; expiry cannot be checked then, but the
// sequence still refuses older answers. The launcher's clock is moved with
// libfaketime where it can be; a sanitizer's runtime does not start under it,
// and there (or without libfaketime) the answers' signed times are moved the
// other way instead, which the launcher cannot tell apart: it only compares
// its clock with them.
TEST_P(SignedAnswers, TheClockFarInTheFutureRefusesAsExpiredAndFarInThePastAcceptsWithAWarning) {
  bool sanitized = false;
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  sanitized = true;
#endif
#endif
  const bool moveClock = !sanitized && fs::exists(kFaketime);
  constexpr int64_t kFifty = 18250 * kDay;
  Publish("v1");
  Serve();
  const std::string current = Answer();
  auto answerSeenFrom = [&](int64_t clockOffset) {
    if (moveClock) return current;
    auto answer = VersionFile::Parse(current);
    return SignedAnswer("v1", *answer.sequence, *answer.issued - clockOffset, *answer.expires - clockOffset);
  };
  auto clock = [&](const char* offset) { return moveClock ? Clock(offset) : std::map<std::string, std::string>{}; };

  temp.Write("published/PC/1.0.0/DemoGame.version", answerSeenFrom(kFifty));
  Refuses(kVersionError, "The version answer expired at ", clock("+18250d"));
  EXPECT_NE(Log().find("; the device clock reads 20"), std::string::npos);
  EXPECT_FALSE(fs::exists(Remembered()));

  temp.Write("published/PC/1.0.0/DemoGame.version", answerSeenFrom(-kFifty));
  ASSERT_TRUE(RunsGame(kGameRunsV1, {}, clock("-18250d")));
  EXPECT_NE(Log().find(moveClock ? "[Packages] The device clock reads 19" : "[Packages] The device clock reads 20"),
            std::string::npos)
      << Log();
  EXPECT_NE(Log().find("the clock runs behind"), std::string::npos);
  EXPECT_EQ(TestSupport::TempDir::Read(Remembered()), "sequence 1\n");
  temp.Write("published/PC/1.0.0/DemoGame.version", SignedAnswer("v1", 0, Now() + kFifty, Now() + kFifty + kDay));
  Refuses(kVersionError, "sequence 0 is lower than 1", clock("-18250d"));
}

// Without a trusted key (--allow-unsigned) the answer is not checked, as
// before: an unsigned answer of the older form, with a higher sequence
// remembered, runs.
TEST_P(SignedAnswers, WithoutATrustedKeyAnswersAreNotCheckedAsBefore) {
  fs::remove(temp / "resources/ManifestPublicKey.pem");
  Publish("v1");
  Serve();
  temp.Write("published/PC/1.0.0/DemoGame.version", "v1\n");
  temp.Write("data/PackageState/DemoGame.sequence", "sequence 9\n");
  EXPECT_TRUE(RunsGame(kGameRunsV1, {"--allow-unsigned"}));
  EXPECT_EQ(TestSupport::TempDir::Read(Remembered()), "sequence 9\n");
}
