// PackageLoadFixture: the package manager over the engine's frame loop with
// a content folder to fill, publishing it as package "Main" version "v1",
// serving it with contentserver and bringing a package up to that manifest
// in editor simulation or web mode.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "Platform/Packages/PackageBuilder.h"
#include "Platform/Packages/PackageManager.h"
#include "Platform/Packages/ResourcePackage.h"
#include "Tests/Support/ChildProcess.h"
#include "Tests/Support/EngineFixture.h"
#include "Tests/Support/RequestLog.h"
#include "Tests/Support/TempDir.h"

namespace PackageLoads {

using namespace Platform::Packages;

// Addresses from one function of the file name (main and fallback alike).
class Remote final : public IRemoteServices {
 public:
  explicit Remote(std::function<std::string(const std::string&)> address) : m_Address(std::move(address)) {}
  static std::shared_ptr<Remote> Under(const std::string& base) {
    return std::make_shared<Remote>([base](const std::string& f) { return base + "/" + f; });
  }
  std::string GetRemoteMainURL(const std::string& f) override { return m_Address(f); }
  std::string GetRemoteFallbackURL(const std::string& f) override { return m_Address(f); }

 private:
  std::function<std::string(const std::string&)> m_Address;
};

// contentserver over a folder on a free loopback port, with its request log
// ("GET <path> <status>" lines). Stopped when destroyed.
class ContentServer {
 public:
  explicit ContentServer(const std::filesystem::path& root)
      : m_Process(CONTENTSERVER_PATH, {"--root", root.string(), "--log", (m_Temp / "requests.log").string()}) {
    auto line = m_Process.ReadLine(std::chrono::seconds(10));
    if (!line || line->find("http://127.0.0.1:") == std::string::npos) throw std::runtime_error("contentserver did not start");
    m_Base = line->substr(line->find("http://"));
  }
  const std::string& BaseUrl() const { return m_Base; }
  // The log once `part` is in it `times` times (a request's line follows
  // its answer), or as it is after a minute.
  std::string WaitForLog(const std::string& part, size_t times = 1) const {
    return TestSupport::WaitForLog(m_Temp / "requests.log", part, times);
  }

 private:
  TestSupport::TempDir m_Temp;
  TestSupport::ChildProcess m_Process;
  std::string m_Base;
};

class PackageLoadFixture : public TestSupport::EngineFixture {
 protected:
  static constexpr const char* kFolder = "Web/1.0.0";  // platform and resource version on the server

  void SetUp() override {
    EngineFixture::SetUp();
    PackageManager::Initialize();
  }
  void TearDown() override {
    PackageManager::Shutdown();
    EngineFixture::TearDown();
  }

  // Steps frames until `op` is final (at most a few seconds' worth).
  template <class Op>
  Op& Pump(const std::shared_ptr<Op>& op) {
    PumpUntil([&] { return op->IsDone(); });
    EXPECT_TRUE(op->IsDone());
    return *op;
  }
  bool PumpUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 5000 && !done(); ++i) {
      Step();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }

  // Publishes the content folder into published/Web/1.0.0; the folder.
  std::filesystem::path Publish() {
    auto folder = published / kFolder;
    PackageBuilder::Publish(PackageBuilder::Scan(content.Path(), "Main", "v1"), folder);
    return folder;
  }
  // The content-file name of a location key in the published manifest.
  static std::string FileOf(const ResourcePackage& package, const std::string& key) {
    return package.ActiveManifest()->FindAsset(key)->file;
  }

  std::shared_ptr<ResourcePackage> Simulated() {
    auto package = PackageManager::CreatePackage("Main");
    InitializeParameters p;
    p.playMode = PlayMode::EditorSimulate;
    p.contentFolder = content.Path();
    Ready(package, std::move(p));
    return package;
  }
  std::shared_ptr<ResourcePackage> Web(std::shared_ptr<IRemoteServices> remote, InitializeParameters p = {}) {
    auto package = PackageManager::CreatePackage("Main");
    p.playMode = PlayMode::Web;
    p.remoteServices = std::move(remote);
    Ready(package, std::move(p));
    return package;
  }
  // Initialises the package and activates its current manifest.
  void Ready(const std::shared_ptr<ResourcePackage>& package, InitializeParameters p) {
    auto init = package->InitializeAsync(std::move(p));
    ASSERT_EQ(Pump(init).Status(), OperationStatus::Succeeded) << init->Error();
    auto version = package->RequestPackageVersionAsync(true, 60);
    ASSERT_EQ(Pump(version).Status(), OperationStatus::Succeeded) << version->Error();
    auto manifest = package->UpdatePackageManifestAsync(version->PackageVersion(), 60);
    ASSERT_EQ(Pump(manifest).Status(), OperationStatus::Succeeded) << manifest->Error();
  }

  TestSupport::TempDir content, published;
};

}  // namespace PackageLoads
