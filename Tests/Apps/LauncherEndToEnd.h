// The fixture of the end-to-end tests: the real launcher program against a
// content server on a free loopback port (the real contentserver, or the
// scripted server that fails on purpose, serving the same published files),
// with the demo game's content published as v1 and v2 (signed) or content
// made by the test.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "Platform/Packages/Ed25519.h"
#include "Platform/Packages/PackageBuilder.h"
#include "Tests/Support/ChildProcess.h"
#include "Tests/Support/Loopback.h"
#include "Tests/Support/ScriptedHttpServer.h"
#include "Tests/Support/TempDir.h"

namespace AppTests {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class LauncherEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    keys = Platform::Packages::Ed25519::Generate();
    fs::create_directories(temp / "resources");
    for (const char* name : {"AssetSettings.asset", "Launcher.scene"})
      fs::copy_file(fs::path(DEMO_LAUNCHER_RESOURCES) / name, temp / "resources" / name);
    temp.Write("resources/ManifestPublicKey.pem", keys.publicPem);
    port = reservedPort.Port();
    url = "http://127.0.0.1:" + std::to_string(port);
  }
  void TearDown() override { StopServer(); }

  // Publishes the demo content of `version` ("v1", "v2").
  void Publish(const std::string& version, const std::optional<std::string>& privateKey = std::nullopt) {
    PublishFolder(fs::path(DEMO_CONTENT_DIR) / version, version, privateKey);
  }
  // Publishes content made of `files` (name -> bytes) as `version`.
  void PublishFiles(const std::map<std::string, std::string>& files, const std::string& version) {
    const fs::path folder = temp / ("content-" + version);
    for (const auto& [name, bytes] : files) temp.Write("content-" + version + "/" + name, bytes);
    PublishFolder(folder, version, std::nullopt);
  }
  void PublishFolder(const fs::path& folder, const std::string& version, const std::optional<std::string>& privateKey) {
    auto build = Platform::Packages::PackageBuilder::Scan(folder, "DemoGame", version);
    Platform::Packages::PackageBuilder::Publish(build, temp / "published/PC/1.0.0", privateKey ? privateKey : keys.privatePem);
  }

  // The real contentserver over the published folder.
  void StartServer() {
    fs::create_directories(temp / "published");
    server = std::make_unique<TestSupport::ChildProcess>(
        CONTENTSERVER_PATH, std::vector<std::string>{"--root", (temp / "published").string(), "--port",
                                                     std::to_string(port), "--log", (temp / "requests.log").string()});
    auto line = server->ReadLine(10s);
    ASSERT_TRUE(line && line->find("http://127.0.0.1:") != std::string::npos) << "contentserver did not start";
  }
  // The scripted server, serving every published file as it is; a test
  // scripts faults on single paths afterwards.
  void StartScriptedServer() {
    scripted = std::make_unique<TestSupport::ScriptedHttpServer>();
    for (const auto& entry : fs::recursive_directory_iterator(temp / "published"))
      if (entry.is_regular_file())
        scripted->Serve("/" + entry.path().lexically_relative(temp / "published").generic_string(),
                        TestSupport::TempDir::Read(entry.path()));
    url = scripted->Url();
  }
  void StopServer() {
    if (server) server->Stop();
    server.reset();
    scripted.reset();
  }
  // The published path and size of the demo content's asset `key` ("DemoGame").
  std::pair<std::string, int64_t> PublishedFile(const std::string& key, const std::string& version) const {
    auto build = Platform::Packages::PackageBuilder::Scan(fs::path(DEMO_CONTENT_DIR) / version, "DemoGame", version);
    const std::string file = build.manifest.FindAsset(key)->file;
    return {"/PC/1.0.0/" + file, build.manifest.FindFile(file)->size};
  }

  // Starts the launcher on the chosen server with the test's resources and
  // data; `server` false leaves out --server (the settings' addresses hold).
  std::unique_ptr<TestSupport::ChildProcess> Launch(std::vector<std::string> extra = {}, bool withServer = true) {
    ++launches;
    std::vector<std::string> args{"--env", "local", "--data", (temp / "data").string(),
                                  "--resources", (temp / "resources").string(), "--log", LogFile().string()};
    if (withServer) args.insert(args.end(), {"--server", url});
    args.insert(args.end(), extra.begin(), extra.end());
    TestSupport::ChildProcess::Options options;
    options.pipeInput = true;
    options.stderrFile = temp / "stderr.txt";
    options.environment = launchEnvironment;
    return std::make_unique<TestSupport::ChildProcess>(LAUNCHER_PATH, args, options);
  }
  fs::path LogFile() const { return temp / ("launch" + std::to_string(launches) + ".log"); }
  std::string Log() const { return TestSupport::TempDir::Read(LogFile()); }
  std::string Stderr() const { return TestSupport::TempDir::Read(temp / "stderr.txt"); }
  // Content files fetched from the contentserver so far (named by their hash).
  int ContentDownloads() const {
    std::string log = TestSupport::TempDir::Read(temp / "requests.log");
    std::regex content("GET /PC/1\\.0\\.0/[0-9a-f]{64}\\.[a-z]+ 20[06]");
    return static_cast<int>(std::distance(std::sregex_iterator(log.begin(), log.end(), content), std::sregex_iterator()));
  }
  static bool Has(const std::vector<std::string>& lines, const std::string& text) {
    for (const auto& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  // Index of the first line at or after `from` that contains `text`, -1 when none.
  static int Find(const std::vector<std::string>& lines, const std::string& text, int from = 0) {
    for (size_t i = static_cast<size_t>(std::max(0, from)); i < lines.size(); ++i)
      if (lines[i].find(text) != std::string::npos) return static_cast<int>(i);
    return -1;
  }
  static size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }

  TestSupport::TempDir temp;
  Platform::Packages::Ed25519::KeyPair keys;
  // Held for the whole test: the launcher is given the address before the
  // server starts, and the server stops and starts again on it.
  TestSupport::ReservedLoopbackPort reservedPort;
  int port = 0;
  std::string url;
  int launches = 0;
  // Added to the environment of every launcher started.
  std::map<std::string, std::string> launchEnvironment;
  std::unique_ptr<TestSupport::ChildProcess> server;
  std::unique_ptr<TestSupport::ScriptedHttpServer> scripted;
};

constexpr const char kGameRunsV1[] = "[DemoGame] The game runs: content version v1, code version 1.";

}  // namespace AppTests
