// The three programs' command lines (help, version, unknown options, exit
// codes), the launcher's quit on a signal, its default data folder and its
// version label, and its quiet start without a sound card.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <string>
#include <vector>

#include "Tests/Apps/LauncherEndToEnd.h"

namespace AppTests {
namespace {

using TestSupport::ProgramRun;

ProgramRun RunProgram(const TestSupport::TempDir& temp, const std::string& program, const std::vector<std::string>& args) {
  return TestSupport::RunToEnd(program, args, temp / "program-stderr.txt");
}

struct Program {
  const char* name;
  const char* path;
  std::vector<std::string> helpArgs;  // asks for the help that lists `options`
  std::vector<std::string> options;
};

const Program kPrograms[] = {
    {"launcher", LAUNCHER_PATH, {"--help"},
     {"--yes", "--env NAME", "--server URL", "--data DIR", "--log FILE", "--resources DIR", "--allow-unsigned",
      "--audio-out FILE", "--version"}},
    {"packtool", PACKTOOL_PATH, {"--help"}, {"build", "keygen", "install", "--version"}},
    {"packtool", PACKTOOL_PATH, {"build", "--help"},
     {"--content DIR", "--package NAME", "--version VER", "--platform NAME", "--out DIR", "--resource-version VER",
      "--sign PRIVATE.pem"}},
    {"packtool", PACKTOOL_PATH, {"keygen", "--help"}, {"--private FILE", "--public FILE"}},
    {"packtool", PACKTOOL_PATH, {"install", "--help"},
     {"--from DIR", "--package NAME", "--version VER", "--to DIR", "--platform NAME", "--resource-version VER"}},
    {"contentserver", CONTENTSERVER_PATH, {"--help"}, {"--root DIR", "--port N", "--log FILE", "--version"}},
};

TEST(Programs, HelpListsEveryOptionOnStandardOutputAndVersionNamesTheCore) {
  TestSupport::TempDir temp;
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(std::string(p.name) + " " + p.helpArgs.front());
    ProgramRun help = RunProgram(temp, p.path, p.helpArgs);
    EXPECT_EQ(help.exit, 0);
    EXPECT_EQ(help.err, "");
    for (const std::string& option : p.options) EXPECT_NE(help.out.find(option), std::string::npos) << option << "\n" << help.out;

    ProgramRun version = RunProgram(temp, p.path, {"--version"});
    EXPECT_EQ(version.exit, 0);
    EXPECT_EQ(version.out, std::string(p.name) + " " + CORE_APPLICATION_VERSION + "\n");
  }
}

// An unknown option is named (also where a required option is missing as
// well), and misuse exits with 2.
TEST(Programs, AnUnknownOptionIsNamedAndMisuseExitsWithTwo) {
  TestSupport::TempDir temp;
  struct Case {
    const char* program;
    std::vector<std::string> args;
    std::string said;
  };
  const Case cases[] = {
      {LAUNCHER_PATH, {"--yes", "--bogus"}, "launcher: unknown option --bogus"},
      {LAUNCHER_PATH, {"--env"}, "--env"},
      {LAUNCHER_PATH, {"stray"}, "stray"},
      {PACKTOOL_PATH, {"--bogus"}, "packtool: unknown option --bogus"},
      {PACKTOOL_PATH, {"build", "--bogus", "1"}, "packtool: unknown option --bogus"},
      {PACKTOOL_PATH, {"build", "--content", "c"}, "--package is required"},
      {PACKTOOL_PATH, {"publish"}, "publish"},
      {PACKTOOL_PATH, {}, "A subcommand is required"},
      {CONTENTSERVER_PATH, {"--root", "/", "--bogus"}, "contentserver: unknown option --bogus"},
      {CONTENTSERVER_PATH, {"--root", "/", "--port", "70000"}, "--port"},
      {CONTENTSERVER_PATH, {}, "--root is required"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    ProgramRun run = RunProgram(temp, c.program, c.args);
    EXPECT_EQ(run.exit, 2);
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

// Ctrl-C (SIGINT) or SIGTERM ends the frame loop as a quit does; the
// launcher then shuts down in order (its log says so last, the preferences
// the game changed are saved) and exits with 128 + the signal.
TEST_F(LauncherEndToEnd, ASignalQuitsInOrderAndExitsWith128PlusTheSignal) {
  Publish("v1");
  StartServer();
  struct Case {
    int signal;
    int exit;
    const char* line;
  };
  for (const Case& c : {Case{SIGINT, 130, "[Launcher] Quitting on SIGINT."}, Case{SIGTERM, 143, "[Launcher] Quitting on SIGTERM."}}) {
    SCOPED_TRACE(c.line);
    fs::remove_all(temp / "data");
    auto launcher = Launch({"--yes"});
    // The game runs for six seconds before it quits by itself.
    ASSERT_TRUE(launcher->WaitForLine("[view] state 正在启动游戏...", 60s));
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (Log().find(kGameRunsV1) == std::string::npos && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(20ms);
    ASSERT_NE(Log().find(kGameRunsV1), std::string::npos) << Log();
    launcher->Signal(c.signal);
    EXPECT_EQ(launcher->Wait(30s), c.exit);
    std::string log = Log();
    while (!log.empty() && log.back() == '\n') log.pop_back();
    EXPECT_EQ(log.substr(log.rfind('\n') + 1), std::string("[info] ") + c.line) << log;
    EXPECT_EQ(log.find("[DemoGame] Quitting."), std::string::npos) << log;
    EXPECT_TRUE(fs::exists(temp / "data/preferences.json"));
  }
}

// Without --data each game's data (preferences and cache) go to a folder of
// its own, named after its package under $XDG_DATA_HOME; a package name that
// could leave that folder is refused. The version label shows the game's
// application version from its application record.
TEST_F(LauncherEndToEnd, EachGameHasADataFolderOfItsOwnAndItsVersionOnTheLabel) {
  const std::string settings = TestSupport::TempDir::Read(temp / "resources/AssetSettings.asset");
  auto launch = [&](const std::string& package, const std::string& version) {
    std::string text = settings;
    text.replace(text.find("\"DemoGame\""), 10, "\"" + package + "\"");
    temp.Write("resources/AssetSettings.asset", text);
    fs::remove(temp / "resources/Application.asset");
    if (!version.empty())
      temp.Write("resources/Application.asset",
                 "{\"document\": \"asset\", \"type\": \"Engine.ApplicationInfo\", \"fields\": {\"version\": \"" +
                     version + "\"}}");
    TestSupport::ChildProcess::Options options;
    options.pipeInput = true;
    options.stderrFile = temp / "stderr.txt";
    options.environment["XDG_DATA_HOME"] = (temp / "xdg").string();
    // No server listens: the version request fails and, with the input
    // ended, the launcher gives up at the error dialog.
    auto launcher = std::make_unique<TestSupport::ChildProcess>(
        LAUNCHER_PATH,
        std::vector<std::string>{"--env", "local", "--server", url, "--resources", (temp / "resources").string()},
        options);
    launcher->CloseInput();
    EXPECT_EQ(launcher->Wait(30s), 1);
    return launcher;
  };
  auto a = launch("GameA", "7.8.9");
  EXPECT_TRUE(Has(a->Output(), "[view] version 7.8.9"));
  auto b = launch("GameB", "");
  EXPECT_TRUE(Has(b->Output(), std::string("[view] version ") + CORE_APPLICATION_VERSION));
  EXPECT_TRUE(fs::is_directory(temp / "xdg/GameA/Cache/GameA"));
  EXPECT_TRUE(fs::is_directory(temp / "xdg/GameB/Cache/GameB"));
  EXPECT_FALSE(fs::exists(temp / "xdg/GameA/Cache/GameB"));
  EXPECT_FALSE(fs::exists(temp / "xdg/launcher"));

  for (const char* name : {"../Escape", "a/b", ".."}) {
    SCOPED_TRACE(name);
    auto bad = launch(name, "");
    EXPECT_NE(Stderr().find(std::string("the settings' package name '") + name + "' is not a plain name"),
              std::string::npos)
        << Stderr();
  }
  EXPECT_FALSE(fs::exists(temp / "Escape"));
  EXPECT_FALSE(fs::exists(temp / "xdg/a"));
}

// Without a sound card the launcher's one line says which output runs; the
// sound system's own errors do not reach standard error.
TEST_F(LauncherEndToEnd, NoSoundSystemLinesReachStandardError) {
  auto launcher = Launch({"--allow-unsigned"}, false);
  launcher->CloseInput();
  launcher->Wait(30s);
  EXPECT_NE(Log().find("[Audio] Output: "), std::string::npos) << Log();
  EXPECT_EQ(Stderr().find("ALSA"), std::string::npos) << Stderr();
  EXPECT_EQ(Stderr().find("snd_"), std::string::npos) << Stderr();
}

// The sound library is loaded when the device is opened: one that does not
// load (here a file of that name that is no library, found first) leaves
// the null output, and says why.
TEST_F(LauncherEndToEnd, SoundLibraryThatDoesNotLoadLeavesTheNullOutput) {
  temp.Write("nosound/libSDL2-2.0.so.0", "");
  const char* path = std::getenv("LD_LIBRARY_PATH");
  launchEnvironment["LD_LIBRARY_PATH"] = (temp / "nosound").string() + (path && *path ? std::string(":") + path : "");
  auto launcher = Launch({"--allow-unsigned"}, false);
  launcher->CloseInput();
  launcher->Wait(30s);
  EXPECT_NE(Log().find("[Audio] No device output: "), std::string::npos) << Log();
  EXPECT_NE(Log().find("[Audio] Output: null, "), std::string::npos) << Log();
}

// The sound-file library is loaded when the first clip is decoded or a WAV
// file opened: one that does not load (a file of that name that is no
// library, found first) fails each clip's load with the reason while the
// game still runs, silent; a WAV file asked for cannot be written, and the
// launcher says so and stops, as for a path it cannot write.
TEST_F(LauncherEndToEnd, SoundFileLibraryThatDoesNotLoadFailsTheClipsWithTheReason) {
  Publish("v1");
  StartServer();
  temp.Write("nosoundfile/libsndfile.so.1", "");
  const char* path = std::getenv("LD_LIBRARY_PATH");
  launchEnvironment["LD_LIBRARY_PATH"] = (temp / "nosoundfile").string() + (path && *path ? std::string(":") + path : "");
  auto game = Launch({"--yes"});
  game->CloseInput();
  EXPECT_EQ(game->Wait(60s), 0);
  std::string log = Log();
  EXPECT_NE(log.find(kGameRunsV1), std::string::npos) << log;
  EXPECT_NE(log.find("cannot be read: the sound-file library did not load ("), std::string::npos) << log;

  const fs::path mix = temp / "mix.wav";
  auto recording = Launch({"--yes", "--audio-out", mix.string()});
  recording->CloseInput();
  EXPECT_EQ(recording->Wait(60s), 1);
  log = Log();
  EXPECT_NE(log.find("[Audio] Cannot write the audio file '" + mix.string() + "': the sound-file library did not load ("),
            std::string::npos)
      << log;
  EXPECT_NE(Stderr().find("launcher: cannot write the audio file"), std::string::npos) << Stderr();
  EXPECT_FALSE(fs::exists(mix));
}

}  // namespace
}  // namespace AppTests
