// The sample game built outside the core (Samples/ExternalGame) against an
// installed core, published with the installed packtool, run by the installed
// launcher against contentserver on a free loopback port. tools/test-install
// makes the install, the game's build and its publication, and runs this
// program with their paths in the environment:
//   EXTERNAL_GAME_PREFIX     the install prefix (bin/launcher, bin/contentserver)
//   EXTERNAL_GAME_PUBLISHED  what packtool published (<root>/PC/1.0.0/...)
//   EXTERNAL_GAME_RESOURCES  the launcher's built-in resources, with the
//                            public key the publication was signed with
//   EXTERNAL_GAME_CONTENT    the game's staged content folder
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Engine/Reflection/CodeModule.h"
#include "Platform/Packages/Ed25519.h"
#include "Platform/Packages/PackageBuilder.h"
#include "Tests/Support/ChildProcess.h"
#include "Tests/Support/Loopback.h"
#include "Tests/Support/TempDir.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Platform::Packages::Ed25519;
using Platform::Packages::PackageBuilder;

namespace {

fs::path FromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value ? fs::path(value) : fs::path();
}

class ExternalGame : public ::testing::Test {
 protected:
  void SetUp() override {
    prefix = FromEnvironment("EXTERNAL_GAME_PREFIX");
    published = FromEnvironment("EXTERNAL_GAME_PUBLISHED");
    resources = FromEnvironment("EXTERNAL_GAME_RESOURCES");
    content = FromEnvironment("EXTERNAL_GAME_CONTENT");
    ASSERT_FALSE(prefix.empty() || published.empty() || resources.empty() || content.empty())
        << "run through tools/test-install";
    port = reservedPort.Port();
  }
  void TearDown() override {
    if (server) server->Stop();
  }

  void StartServer(const fs::path& root) {
    server = std::make_unique<TestSupport::ChildProcess>(
        (prefix / "bin/contentserver").string(),
        std::vector<std::string>{"--root", root.string(), "--port", std::to_string(port)});
    auto line = server->ReadLine(10s);
    ASSERT_TRUE(line && line->find("http://127.0.0.1:") != std::string::npos) << "contentserver did not start";
  }
  // Starts the installed launcher with --yes, its data in `data`.
  std::unique_ptr<TestSupport::ChildProcess> Launch(const fs::path& resourcesDir, const std::string& data) {
    TestSupport::ChildProcess::Options options;
    options.pipeInput = true;
    options.stderrFile = temp / "stderr.txt";
    auto launcher = std::make_unique<TestSupport::ChildProcess>(
        (prefix / "bin/launcher").string(),
        std::vector<std::string>{"--yes", "--env", "local", "--server", "http://127.0.0.1:" + std::to_string(port),
                                 "--data", (temp / data).string(), "--resources", resourcesDir.string(), "--log",
                                 LogFile(data).string()},
        options);
    launcher->CloseInput();
    return launcher;
  }
  fs::path LogFile(const std::string& data) const { return temp / (data + ".log"); }
  // The launch's log once it holds `text`, or as it is after `timeout`.
  std::string WaitForLog(const std::string& data, const std::string& text, std::chrono::seconds timeout) const {
    const auto until = std::chrono::steady_clock::now() + timeout;
    std::string log;
    do {
      log = fs::exists(LogFile(data)) ? TestSupport::TempDir::Read(LogFile(data)) : std::string();
      if (log.find(text) != std::string::npos) break;
      std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < until);
    return log;
  }

  TestSupport::TempDir temp;
  fs::path prefix, published, resources, content;
  TestSupport::ReservedLoopbackPort reservedPort;  // the launcher is given the address before the server starts
  int port = 0;
  std::unique_ptr<TestSupport::ChildProcess> server;
};

}  // namespace

TEST_F(ExternalGame, TheInstalledLauncherRunsTheModuleBuiltAgainstTheInstalledCore) {
  StartServer(published);
  auto launcher = Launch(resources, "data");
  EXPECT_EQ(launcher->Wait(60s), 0);  // the game quits once it has logged
  const std::string log = TestSupport::TempDir::Read(LogFile("data"));
  EXPECT_NE(log.find("[Asset] LoadUpdateDlls: ExternalGame"), std::string::npos) << log;
  EXPECT_NE(log.find("[ExternalGame] Hello from a game built outside the core."), std::string::npos) << log;
}

// The game's content with its code replaced by a library stamped by another
// compiler or against another core version: the launcher logs which differs
// and runs none of it.
TEST_F(ExternalGame, AModuleOfAnotherCompilerOrCoreVersionIsRefusedWithTheReason) {
  struct Case {
    const char* library;
    std::string reason;
  };
  const Case cases[] = {
      {RUNTIME_BAD_STAMP_COMPILER, "it was built by "},
      {RUNTIME_BAD_STAMP_CORE_VERSION,
       "it was built against core 1.0.0, this is core " + Engine::CoreVersionText(Engine::kCoreVersion) + "."},
  };
  const Ed25519::KeyPair keys = Ed25519::Generate();
  fs::create_directories(temp / "resources");
  for (const char* name : {"AssetSettings.asset", "Launcher.scene"})
    fs::copy_file(resources / name, temp / "resources" / name);
  temp.Write("resources/ManifestPublicKey.pem", keys.publicPem);
  fs::create_directories(temp / "published");
  StartServer(temp / "published");
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.library);
    const fs::path dir = temp / ("content" + std::to_string(++n));
    fs::copy(content, dir, fs::copy_options::recursive);
    fs::copy_file(c.library, dir / "ExternalGame.dll", fs::copy_options::overwrite_existing);
    auto build = PackageBuilder::Scan(dir, "ExternalGame", "bad" + std::to_string(n));
    PackageBuilder::Publish(build, temp / "published/PC/1.0.0", keys.privatePem);
    const std::string data = "data" + std::to_string(n);
    auto launcher = Launch(temp / "resources", data);
    const std::string refusal =
        "[Asset] Failed to load hot update dll: ExternalGame : Cannot load the code module 'ExternalGame': " + c.reason;
    const std::string log = WaitForLog(data, refusal, 60s);
    // Without its code the scene's component is unknown, so nothing quits.
    launcher->Stop();
    EXPECT_NE(log.find(refusal), std::string::npos) << log;
    EXPECT_EQ(log.find("[Asset] LoadUpdateDlls: ExternalGame"), std::string::npos) << log;
  }
}
