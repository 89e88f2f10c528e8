// The real launcher program when the game it starts does not load: a scene
// "Game" that does not read (a misspelled component type, an unknown field,
// text that is not JSON) or a code module the runtime refuses. Each is
// published and signed as a team would, and the launch must end loudly.
#include "Tests/Apps/LauncherEndToEnd.h"

#include <gtest/gtest.h>

#include <string>

using namespace AppTests;

namespace {

// Replaces the first `from` in `text` by `to`; fails the test when absent.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

}  // namespace

class LauncherGameStart : public LauncherEndToEnd {
 protected:
  // Publishes the demo's v1 with the file `name` replaced by `bytes`.
  void PublishV1With(const std::string& name, const std::string& bytes) {
    const fs::path folder = temp / "content-broken";
    fs::copy(fs::path(DEMO_CONTENT_DIR) / "v1", folder, fs::copy_options::recursive);
    temp.Write("content-broken/" + name, bytes);
    PublishFolder(folder, "v1", std::nullopt);
  }
  static std::string DemoFile(const std::string& name) {
    return TestSupport::TempDir::Read(fs::path(DEMO_CONTENT_DIR) / "v1" / name);
  }
};

// Each fault, published and signed, stops the launch at game start with the
// start-game dialog, a log line that names what failed, and, in scripted mode,
// exit code 1 with that reason on standard error.
TEST_F(LauncherGameStart, AGameThatDoesNotLoadOpensTheDialogAndEndsAScriptedLaunchWithItsReason) {
  const std::string scene = DemoFile("Game.scene");
  std::string module = DemoFile("DemoGame.dll");
  for (size_t i = 0; i < 64 && i < module.size(); ++i) module[i] = static_cast<char>(module[i] ^ 0x5a);
  struct Case {
    const char* name;
    const char* file;
    std::string bytes;
    std::vector<std::string> reason;  // parts of the reason, in the log and on stderr
  };
  const Case cases[] = {
      {"misspelled component type", "Game.scene", Replaced(scene, "\"Demo.GameRunner\"", "\"Demo.GameRuner\""),
       {"Game", "Demo.GameRuner"}},
      {"unknown field", "Game.scene", Replaced(scene, "\"runSeconds\"", "\"runSecs\""), {"Game", "runSecs"}},
      {"field value of the wrong kind", "Game.scene", Replaced(scene, "\"runSeconds\": 6", "\"runSeconds\": \"six\""),
       {"Game", "runSeconds"}},
      {"not JSON", "Game.scene", scene.substr(0, scene.size() / 2), {"Game"}},
      {"code module refused", "DemoGame.dll", module, {"DemoGame", "Demo.GameRunner"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(temp / "published");
    fs::remove_all(temp / "content-broken");
    fs::remove_all(temp / "data");
    PublishV1With(c.file, c.bytes);
    StartServer();
    auto launcher = Launch({"--yes"});
    launcher->CloseInput();
    EXPECT_EQ(launcher->Wait(60s), 1);
    EXPECT_TRUE(Has(launcher->Output(), "[view] dialog 启动游戏失败，请重试。 [Enter 确定]"));
    const std::string log = Log();
    const std::string err = Stderr();
    EXPECT_NE(log.find("[Asset] Start Game."), std::string::npos) << log;
    EXPECT_NE(log.find("[Asset] The game did not start: "), std::string::npos) << log;
    EXPECT_NE(err.find("launcher: the launch stopped: [Asset] The game did not start: "), std::string::npos) << err;
    for (const std::string& part : c.reason) {
      EXPECT_NE(log.find(part), std::string::npos) << part << "\n" << log;
      EXPECT_NE(err.find(part), std::string::npos) << part << "\n" << err;
    }
    EXPECT_EQ(log.find("[DemoGame] The game runs"), std::string::npos);
    StopServer();
  }
}
