// The launcher program's retry paths, its refusals and its scripted runs,
// end to end: the real program against the real contentserver or against
// the scripted server that fails on purpose.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>
#include <string>

#include "Tests/Apps/LauncherEndToEnd.h"
#include "Tests/Support/FullDisk.h"

using namespace AppTests;
using TestSupport::ScriptedHttpServer;

namespace {

constexpr const char kQuestion[] = "[view] dialog 需要下载";
constexpr const char kDownloadError[] = "[view] dialog 下载资源文件失败，请检查网络连接或重试。";
constexpr const char kInitializeError[] = "[view] dialog 资源初始化失败，请重试或检查网络连接。";
constexpr const char kGameScene[] = R"({"document": "scene", "objects": [{"id": 1, "name": "World"}]})";

// The whole percents the plain output reported, in order.
std::vector<int> Percents(const std::vector<std::string>& lines, size_t from, size_t to) {
  std::vector<int> out;
  for (size_t i = from; i < to && i < lines.size(); ++i)
    if (lines[i].rfind("[view] progress ", 0) == 0) out.push_back(std::stoi(lines[i].substr(16)));
  return out;
}

}  // namespace

TEST_F(LauncherEndToEnd, ADownloadErrorThenATapPlansAnewAsksAgainAndStartsTheBarFromZero) {
  Publish("v1");
  StartScriptedServer();
  // The greeting arrives slowly and corrupt, every try: the code module,
  // nearly all the bytes, is done meanwhile, so the bar stands near full
  // when the error comes.
  const std::string path = PublishedFile("Greeting", "v1").first;
  const std::string good = TestSupport::TempDir::Read(temp / "published" / path.substr(1));
  ScriptedHttpServer::Reply corrupt{200, good, ScriptedHttpServer::Fault::CorruptBody, good.size() / 2};
  corrupt.bytesPerSecond = good.size();
  scripted->Script(path, corrupt);

  auto launcher = Launch();
  ASSERT_TRUE(launcher->WaitForLine(kQuestion, 30s));
  launcher->WriteLine("confirm");
  ASSERT_TRUE(launcher->WaitForLine(kDownloadError, 60s)) << Log();
  const size_t errorLine = launcher->Output().size() - 1;
  EXPECT_NE(Log().find("[Asset] Download error. "), std::string::npos);

  // The server mends; the tap plans the download anew: only the greeting is
  // left, and the question asks again with its size.
  scripted->Serve(path, good);
  launcher->WriteLine("confirm");
  ASSERT_TRUE(launcher->WaitForLine(kQuestion, 30s));
  const size_t secondQuestion = launcher->Output().size() - 1;
  launcher->WriteLine("confirm");
  EXPECT_EQ(launcher->Wait(60s), 0);

  const std::string log = Log();
  EXPECT_EQ(Count(log, "[Asset] Found 10 download files, total size "), 1u);
  EXPECT_NE(log.find("[Asset] Found 1 download files, total size "), std::string::npos) << log;
  EXPECT_NE(launcher->Output()[secondQuestion].find("需要下载0.00MB文件"), std::string::npos)
      << launcher->Output()[secondQuestion];
  EXPECT_NE(log.find(kGameRunsV1), std::string::npos);

  const auto& lines = launcher->Output();
  auto before = Percents(lines, 0, errorLine);
  ASSERT_FALSE(before.empty());
  EXPECT_GT(before.back(), 50);
  // The second download starts from an empty bar.
  auto after = Percents(lines, secondQuestion, lines.size());
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after.front(), 0);
}

TEST_F(LauncherEndToEnd, AFailedInitializationRetriesOnTheTap) {
  Publish("v1");
  StartServer();
  // The cache folder cannot be made: a file stands where it goes.
  temp.Write("data/Cache", "in the way");
  auto launcher = Launch({"--yes"});
  ASSERT_TRUE(launcher->WaitForLine(kInitializeError, 30s)) << Log();
  EXPECT_NE(Log().find("[Asset] Initialize package failed : DemoGame : "), std::string::npos);
  EXPECT_EQ(Log().find("[Asset] Initialize package : DemoGame"), std::string::npos);

  std::filesystem::remove(temp / "data/Cache");
  launcher->WriteLine("confirm");
  EXPECT_EQ(launcher->Wait(60s), 0);
  const std::string log = Log();
  EXPECT_NE(log.find("[Asset] Initialize package : DemoGame"), std::string::npos);
  EXPECT_NE(log.find(kGameRunsV1), std::string::npos);
}

TEST_F(LauncherEndToEnd, TheQuestionGivesTheSizeOfTheFilesAndMissingOrEmptyListsStillOpenTheGame) {
  // Content whose files add up to a known size: the log has the size in
  // megabytes in its shortest form, the dialog with two decimals (halves
  // away from zero).
  struct Case {
    const char* what;
    int64_t totalBytes;
    bool withLists;
    const char* logSize;
    const char* dialogSize;
    std::vector<const char*> logged;
  } cases[] = {
      {"both lists missing", 1572864, false, "total size 1.5 MB", "需要下载1.50MB文件",
       {"[Asset] Failed to load aot dlls.", "[Asset] Failed to load hot update dlls."}},
      {"both lists empty", 655360, true, "total size 0.625 MB", "需要下载0.63MB文件", {}},
  };
  StartServer();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::map<std::string, std::string> files{{"Game.scene", kGameScene}};
    if (c.withLists) files["AOTDlls.json"] = "[]", files["HotUpdateDlls.json"] = "[ ]";
    int64_t used = 0;
    for (const auto& [name, bytes] : files) used += static_cast<int64_t>(bytes.size());
    files["Pad.bytes"] = std::string(static_cast<size_t>(c.totalBytes - used), static_cast<char>('a' + n));
    const std::string version = "t" + std::to_string(++n);
    PublishFiles(files, version);
    std::filesystem::remove_all(temp / "data");  // a first launch each time

    auto launcher = Launch({"--yes"});
    launcher->CloseInput();
    // The launcher scene gives way to "Game", which has no code to quit it.
    ASSERT_TRUE(launcher->WaitForLine("[view] closed", 60s)) << Log();
    launcher->Stop();
    const std::string log = Log();
    EXPECT_NE(log.find("[Asset] Found " + std::to_string(files.size()) + " download files, " + c.logSize), std::string::npos)
        << log;
    EXPECT_TRUE(Has(launcher->Output(), std::string("[view] dialog ") + c.dialogSize));
    for (const char* line : c.logged) EXPECT_NE(log.find(line), std::string::npos) << line;
    if (c.logged.empty()) {
      EXPECT_EQ(log.find("[Asset] Failed to load"), std::string::npos) << log;
    }
  }
}

TEST_F(LauncherEndToEnd, AViewWithoutSomeWidgetsIsLoggedAndTheLaunchStillReachesTheGame) {
  std::string scene = TestSupport::TempDir::Read(temp / "resources/Launcher.scene");
  // Leave out the version label and the progress bar.
  for (const char* name : {"\"TxtVersion\"", "\"SliderValue\""}) {
    const size_t at = scene.find(name);
    ASSERT_NE(at, std::string::npos);
    const size_t begin = scene.rfind("{\"id\"", at);
    const size_t end = scene.find("]}", at) + 2;
    scene.erase(begin, end - begin + (scene[end] == ',' ? 1 : 0));
  }
  temp.Write("resources/Launcher.scene", scene);
  Publish("v1");
  StartServer();
  auto launcher = Launch({"--yes"});
  launcher->CloseInput();
  EXPECT_EQ(launcher->Wait(60s), 0);
  const std::string log = Log();
  EXPECT_NE(log.find("[AssetUpdateView] Missing widget: Progress/Top/TxtVersion"), std::string::npos) << log;
  EXPECT_NE(log.find("[AssetUpdateView] Missing widget: Progress/SliderValue"), std::string::npos);
  EXPECT_NE(log.find(kGameRunsV1), std::string::npos);
}

TEST_F(LauncherEndToEnd, WithoutATrustedKeyNothingStartsUnlessUnsignedContentIsAllowedWhichEveryStartSays) {
  std::filesystem::remove(temp / "resources/ManifestPublicKey.pem");
  Publish("v1");
  StartServer();
  for (int round = 0; round < 2; ++round) {
    auto refused = Launch({"--yes"});
    refused->CloseInput();
    EXPECT_EQ(refused->Wait(60s), 1);
    EXPECT_NE(Stderr().find("no trusted public key (ManifestPublicKey.pem)"), std::string::npos) << Stderr();
    EXPECT_NE(Stderr().find("--allow-unsigned"), std::string::npos);
  }
  EXPECT_EQ(ContentDownloads(), 0);

  for (int round = 0; round < 2; ++round) {
    auto allowed = Launch({"--yes", "--allow-unsigned"});
    allowed->CloseInput();
    EXPECT_EQ(allowed->Wait(60s), 0);
    EXPECT_NE(Stderr().find("launcher: [Launcher] --allow-unsigned: "), std::string::npos) << Stderr();
    EXPECT_NE(Log().find("[Launcher] --allow-unsigned: "), std::string::npos);
    EXPECT_NE(Log().find(kGameRunsV1), std::string::npos);
  }
}

TEST_F(LauncherEndToEnd, AScriptedLaunchThatStoppedForGoodExitsWithItsError) {
  struct Case {
    const char* what;
    const char* environments;
    bool yes;
    const char* error;
  } cases[] = {
      {"an invalid play mode, --yes", R"([{"Name": "local", "PlatformType": "PC", "PlayMode": 4}])", true,
       "[Asset] Invalid PlayMode: Custom"},
      {"an invalid play mode, piped input", R"([{"Name": "local", "PlatformType": "PC", "PlayMode": 9}])", false,
       "[Asset] Invalid PlayMode: "},
      {"no environment, --yes", "[]", true, "[Asset] No environment to launch with"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    temp.Write("resources/AssetSettings.asset",
               std::string(R"({"document": "asset", "type": "Game.Core.AssetSettings", "fields": {)"
                           R"("m_PackageName": "DemoGame", "m_Environment": "local", "m_EnvironmentsSettings": )") +
                   c.environments + "}}");
    std::vector<std::string> args;
    if (c.yes) args.push_back("--yes");
    auto launcher = Launch(args, false);  // input stays open: nothing would end the run but the stop
    EXPECT_EQ(launcher->Wait(30s), 1);
    EXPECT_NE(Stderr().find(std::string("launcher: the launch stopped: ") + c.error), std::string::npos) << Stderr();
    EXPECT_NE(Log().find(c.error), std::string::npos);
    launcher->Stop();
  }
}

namespace {

// The percents of the download texts ("正在为您下载更新包...17.55%(...)") the
// view's state label showed between the lines `from` and `to`, in order.
std::vector<double> DownloadPercents(const std::vector<std::string>& lines, size_t from, size_t to) {
  const std::string prefix = "[view] state 正在为您下载更新包...";
  std::vector<double> out;
  for (size_t i = from; i < to && i < lines.size(); ++i)
    if (lines[i].rfind(prefix, 0) == 0) out.push_back(std::stod(lines[i].substr(prefix.size())));
  return out;
}

}  // namespace

// A file that fails for good while a large one still arrives: the error
// dialog is the download's last word, no progress text follows it.
TEST_F(LauncherEndToEnd, AfterTheDownloadErrorNoProgressReachesTheView) {
  Publish("v1");
  StartScriptedServer();
  const std::string greeting = PublishedFile("Greeting", "v1").first;
  scripted->Script(greeting, ScriptedHttpServer::Reply{404, "gone"});
  const auto [module, moduleSize] = PublishedFile("DemoGame", "v1");
  ScriptedHttpServer::Reply slow{200, TestSupport::TempDir::Read(temp / "published" / module.substr(1))};
  slow.bytesPerSecond = static_cast<size_t>(moduleSize / 4);
  scripted->Script(module, slow);

  auto launcher = Launch({"--yes"});
  ASSERT_TRUE(launcher->WaitForLine(kDownloadError, 60s)) << Log();
  const size_t errorLine = launcher->Output().size() - 1;
  // The transfers still being cancelled had time to report.
  std::this_thread::sleep_for(1500ms);
  launcher->CloseInput();
  EXPECT_EQ(launcher->Wait(60s), 1);
  const auto& lines = launcher->Output();
  EXPECT_FALSE(DownloadPercents(lines, 0, errorLine).empty());
  EXPECT_EQ(DownloadPercents(lines, errorLine, lines.size()), std::vector<double>{}) << Log();
}

// A file resumed from a server that ignores the range starts over; the
// progress counts the restart's bytes only past what it had counted, so the
// bar never goes back.
TEST_F(LauncherEndToEnd, AResumeThatTheServerAnswersWithTheWholeFileNeverMovesTheBarBack) {
  Publish("v1");
  StartScriptedServer();
  const std::string module = PublishedFile("DemoGame", "v1").first;
  const std::string bytes = TestSupport::TempDir::Read(temp / "published" / module.substr(1));
  // The first try drops at 60 %, the retry asks for the rest and gets the
  // whole file, slowly enough for the view to show it arriving.
  ScriptedHttpServer::Reply dropped{200, bytes, ScriptedHttpServer::Fault::DropMidBody, bytes.size() * 6 / 10};
  dropped.honourRange = false;
  ScriptedHttpServer::Reply whole{200, bytes};
  whole.honourRange = false;
  whole.bytesPerSecond = bytes.size() / 2;
  scripted->Script(module, {dropped, whole});

  auto launcher = Launch({"--yes"});
  launcher->CloseInput();
  EXPECT_EQ(launcher->Wait(60s), 0);
  EXPECT_NE(Log().find(kGameRunsV1), std::string::npos) << Log();
  const auto requests = scripted->Requests();
  EXPECT_TRUE(std::any_of(requests.begin(), requests.end(),
                          [&module](const auto& r) { return r.path == module && !r.range.empty(); }));
  const auto percents = DownloadPercents(launcher->Output(), 0, launcher->Output().size());
  ASSERT_GT(percents.size(), 2u);
  for (size_t i = 1; i < percents.size(); ++i) EXPECT_GE(percents[i], percents[i - 1]) << "record " << i;
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
}

// The data folder on a full disk (a filled tmpfs): the manifest cannot be
// written, the launcher says why, and no temporary file is left, launch
// after launch.
TEST_F(LauncherEndToEnd, AFullDiskDuringTheManifestWriteSaysSoAndLeavesNoTemporaryFile) {
  TestSupport::FullDisk disk(temp / "data");
  if (!disk.Available()) GTEST_SKIP() << disk.Reason();
  Publish("v1");
  StartServer();
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    auto launcher = Launch({"--yes"});
    launcher->CloseInput();
    EXPECT_EQ(launcher->Wait(60s), 1);
    EXPECT_TRUE(Has(launcher->Output(), "[view] dialog 更新资源清单失败，请重试。"));
    const std::string log = Log();
    EXPECT_NE(log.find("[Asset] Update package manifest failed : v1"), std::string::npos) << log;
    EXPECT_NE(log.find("No space left on device"), std::string::npos) << log;
    for (const auto& entry : fs::recursive_directory_iterator(temp / "data"))
      EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
  }
}
