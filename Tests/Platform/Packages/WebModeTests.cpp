// Web mode: content comes from the server on every load and nothing is kept
// on disk; a file that a faulty server garbles fails its load.
#include <gtest/gtest.h>

#include "Engine/Assets/TextAsset.h"
#include "Tests/Platform/Packages/PackageLoadFixture.h"
#include "Tests/Support/ScriptedHttpServer.h"

using namespace PackageLoads;
using Fault = TestSupport::ScriptedHttpServer::Fault;
using Reply = TestSupport::ScriptedHttpServer::Reply;

namespace {

class WebModeTest : public PackageLoadFixture {
 protected:
  // True when nothing but folders lies below `root`.
  static bool HoldsNoFile(const std::filesystem::path& root) {
    // The walk goes down to every depth, and an empty folder gives no entries and so returns true.
    // A folder that does not exist makes the iterator throw, which fails the test rather than
    // passing it.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
      if (!entry.is_directory()) return false;
    return true;
  }
};

}  // namespace

TEST_F(WebModeTest, AnAssetLoadsByKeyFromTheServerAndNothingIsCached) {
  content.Write("Greeting.txt", "hello");
  Publish();
  ContentServer server(published.Path());
  // Folders that web mode must leave alone even when it is given them.
  TestSupport::TempDir cache, builtIn;
  InitializeParameters p;
  p.cacheRoot = cache.Path();
  p.builtInRoot = builtIn.Path();
  auto package = Web(Remote::Under(server.BaseUrl() + "/" + kFolder), p);
  EXPECT_EQ(package->GetPackageVersion(), "v1");
  // Nothing is offered for download ahead of use even though the manifest lists a file, because
  // web mode has no cache to fill.
  EXPECT_EQ(package->CreateResourceDownloader(10, 3, 60)->TotalDownloadCount(), 0);

  auto handle = package->LoadAssetAsync<Engine::TextAsset>("Greeting");
  ASSERT_EQ(Pump(handle).Status(), OperationStatus::Succeeded) << handle->Error();
  EXPECT_EQ(handle->AssetObjectAs<Engine::TextAsset>()->Text(), "hello");
  // The status is part of the searched text, so a request answered with anything but 200 is not
  // counted.
  std::string get = "GET /" + std::string(kFolder) + "/" + FileOf(*package, "Greeting") + " 200";
  // Waiting for the line first keeps the count from racing with the server's own logging.
  std::string log = server.WaitForLog(get);
  EXPECT_EQ(TestSupport::Occurrences(log, get), 1u) << log;

  // Once unloaded, the next load asks the server again: no copy was kept.
  handle->Release();
  // The handle is released before this call so that the asset counts as unused; if it stayed
  // loaded, the second load need not reach the server.
  Pump(package->UnloadUnusedAssetsAsync());
  auto again = package->LoadAssetAsync<Engine::TextAsset>("Greeting");
  ASSERT_EQ(Pump(again).Status(), OperationStatus::Succeeded) << again->Error();
  EXPECT_EQ(again->AssetObjectAs<Engine::TextAsset>()->Text(), "hello");
  // The log still holds the first request, so two lines mean exactly one more fetch.
  log = server.WaitForLog(get, 2);
  EXPECT_EQ(TestSupport::Occurrences(log, get), 2u) << log;

  EXPECT_TRUE(HoldsNoFile(cache.Path()));
  EXPECT_TRUE(HoldsNoFile(builtIn.Path()));
}

TEST_F(WebModeTest, AFileTheServerGarblesFailsItsLoad) {
  struct Case {
    std::string key;
    Reply reply;
    std::string reason;  // part of the error text; empty: any error
  };
  // The first two faults still deliver an answer, which the manifest check must reject. For a
  // dropped connection or a 404 the wording of the error is left open.
  std::vector<Case> cases = {
      {"Corrupt", {200, "", Fault::CorruptBody, 3}, "does not match the manifest"},
      {"Short", {200, "", Fault::ShorterLength, 4}, "does not match the manifest"},
      {"Dropped", {200, "", Fault::DropMidBody, 4}, ""},
      {"Gone", {404, "no such file"}, ""},
      {"Intact", {200, ""}, ""},  // the control: served as published
  };
  for (const auto& c : cases) content.Write(c.key + ".txt", "the text of " + c.key);
  auto folder = Publish();

  TestSupport::ScriptedHttpServer server;
  // Everything published is served intact at first, since the package must read its version, hash
  // and manifest before any asset can be loaded.
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    server.Serve("/" + entry.path().filename().string(), TestSupport::TempDir::Read(entry.path()));
  auto package = Web(Remote::Under(server.Url()));
  // The published file names come from the package, so the faults can only be scripted once it is
  // ready. Each case is copied because its body is filled in here.
  for (auto c : cases) {
    std::string path = "/" + FileOf(*package, c.key);
    // The 200 replies start from the true bytes, leaving the fault as the only difference; the 404
    // keeps its own text. Dropping the leading slash keeps the path relative, as joining an
    // absolute one would discard the folder.
    if (c.reply.status == 200) c.reply.body = TestSupport::TempDir::Read(folder / path.substr(1));
    server.Script(path, c.reply);
  }

  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    auto handle = package->LoadAssetAsync<Engine::TextAsset>(c.key);
    Pump(handle);
    if (c.key == "Intact") {
      ASSERT_EQ(handle->Status(), OperationStatus::Succeeded) << handle->Error();
      EXPECT_EQ(handle->AssetObjectAs<Engine::TextAsset>()->Text(), "the text of Intact");
      continue;
    }
    EXPECT_EQ(handle->Status(), OperationStatus::Failed);
    EXPECT_FALSE(handle->AssetObject());
    EXPECT_FALSE(handle->Error().empty());
    // An empty reason is found at position 0 of any text, so for those cases the check above for a
    // non-empty error is the one that counts.
    EXPECT_NE(handle->Error().find(c.reason), std::string::npos) << handle->Error();
  }
}

TEST_F(WebModeTest, StalledTransfersHoldNoLoaderThreadFromOtherPackages) {
  // As many web loads as may run at once, each stalled by the server after
  // the headers, while a second package loads from disk.
  std::vector<std::string> keys;
  // The number follows the package's own limit, so the slow loads fill every slot even if that
  // limit changes.
  for (int i = 0; i < ResourcePackage::kMaxRunningLoads; ++i) {
    keys.push_back("Slow" + std::to_string(i));
    content.Write(keys.back() + ".txt", "slow " + keys.back());
  }
  auto folder = Publish();
  auto stalling = std::make_unique<TestSupport::ScriptedHttpServer>();
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    // Only the content files stall; the version, hash and manifest must get through or the package
    // would never become ready. The length test comes first because a name shorter than four
    // characters would make the subtraction wrap round and substr throw.
    bool contentFile = name.size() > 4 && name.substr(name.size() - 4) == ".txt";
    stalling->Script("/" + name, Reply{200, TestSupport::TempDir::Read(entry.path()), contentFile ? Fault::Stall : Fault::None, 0});
  }
  auto web = Web(Remote::Under(stalling->Url()));
  std::vector<std::shared_ptr<AssetHandle>> slow;
  for (const auto& key : keys) slow.push_back(web->LoadAssetAsync(key));
  // The second package must not start before all slow requests have reached the server, otherwise
  // it might load while slots are still free.
  ASSERT_TRUE(PumpUntil([&] { return stalling->Requests().size() >= 3 + keys.size(); }));  // version, hash, manifest

  TestSupport::TempDir localContent;
  localContent.Write("Local.txt", "local");
  auto local = PackageManager::CreatePackage("Local");
  InitializeParameters p;
  p.playMode = PlayMode::EditorSimulate;
  p.contentFolder = localContent.Path();
  Ready(local, p);
  auto handle = local->LoadAssetAsync<Engine::TextAsset>("Local");
  ASSERT_EQ(Pump(handle).Status(), OperationStatus::Succeeded) << handle->Error();
  // The slow loads are still pending after the local one has succeeded, which shows that it did
  // not merely wait for them to end.
  for (const auto& h : slow) EXPECT_FALSE(h->IsDone());

  // Destroying the server breaks the stalled transfers, so the pending loads end as failures and
  // none is left running when the test finishes.
  stalling.reset();
  for (const auto& h : slow) EXPECT_EQ(Pump(h).Status(), OperationStatus::Failed);
}
