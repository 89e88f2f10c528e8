// Load priorities: with every load slot taken by transfers that a stalling
// server holds, the loads queued behind them are served one by one as a
// single slot frees, highest priority first and equal ones in call order.
// The order is read from the server's request log, which the slot limit
// makes strict.
#include <gtest/gtest.h>

#include <map>

#include "Engine/Assets/TextAsset.h"
#include "Tests/Platform/Packages/PackageLoadFixture.h"
#include "Tests/Support/ScriptedHttpServer.h"

using namespace PackageLoads;
using TestSupport::ScriptedHttpServer;

namespace {
class PriorityTest : public PackageLoadFixture {};
}  // namespace

TEST_F(PriorityTest, QueuedLoadsAreServedByPriorityThenCallOrder) {
  static_assert(ResourcePackage::kMaxRunningLoads == 4, "the test holds four blocking loads");
  const std::vector<std::string> blockers = {"Block1", "Block2", "Block3", "Block4"};
  for (const auto& key : blockers) content.Write(key + ".txt", "blocker " + key);
  for (const std::string key : {"Low1", "Low2", "High"}) content.Write(key + ".txt", "queued " + key);
  auto folder = Publish();
  auto manifest = PackageManifest::Parse(TestSupport::TempDir::Read(folder / "Main_v1.manifest"));

  // Everything is served by `files`; the blockers' files by servers that
  // stall after the headers: `held` until the end, `gate` until the test
  // stops it.
  ScriptedHttpServer files;
  auto held = std::make_unique<ScriptedHttpServer>();
  auto gate = std::make_unique<ScriptedHttpServer>();
  std::map<std::string, std::string> addressOf;  // content file -> base address
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    files.Serve("/" + entry.path().filename().string(), TestSupport::TempDir::Read(entry.path()));
  for (const auto& key : blockers) {
    auto& server = key == "Block4" ? *gate : *held;
    std::string file = manifest.FindAsset(key)->file;
    server.Script("/" + file, ScriptedHttpServer::Reply{200, TestSupport::TempDir::Read(folder / file),
                                                        ScriptedHttpServer::Fault::Stall, 0});
    addressOf[file] = server.Url();
  }
  std::string base = files.Url();
  auto package = Web(std::make_shared<Remote>([addressOf, base](const std::string& f) {
    auto it = addressOf.find(f);
    return (it == addressOf.end() ? base : it->second) + "/" + f;
  }));

  std::vector<std::shared_ptr<AssetHandle>> blocking;
  for (const auto& key : blockers) blocking.push_back(package->LoadAssetAsync<Engine::TextAsset>(key));
  ASSERT_TRUE(PumpUntil([&] { return held->Requests().size() == 3 && gate->Requests().size() == 1; }));

  auto low1 = package->LoadAssetAsync<Engine::TextAsset>("Low1", 0);
  auto low2 = package->LoadAssetAsync<Engine::TextAsset>("Low2", 0);
  auto high = package->LoadAssetAsync<Engine::TextAsset>("High", 7);
  Step(5);
  for (const auto& h : {low1, low2, high}) EXPECT_FALSE(h->IsDone()) << h->Key();
  size_t before = files.Requests().size();

  gate.reset();  // one slot frees
  EXPECT_EQ(Pump(blocking[3]).Status(), OperationStatus::Failed);
  for (const auto& h : {high, low1, low2}) {
    ASSERT_EQ(Pump(h).Status(), OperationStatus::Succeeded) << h->Key() << ": " << h->Error();
    EXPECT_EQ(h->AssetObjectAs<Engine::TextAsset>()->Text(), "queued " + h->Key());
  }
  std::vector<std::string> served;
  auto requests = files.Requests();
  for (size_t i = before; i < requests.size(); ++i) served.push_back(requests[i].path);
  std::vector<std::string> expected;
  for (const std::string key : {"High", "Low1", "Low2"}) expected.push_back("/" + manifest.FindAsset(key)->file);
  EXPECT_EQ(served, expected);
  for (size_t i = 0; i < 3; ++i) EXPECT_FALSE(blocking[i]->IsDone());  // still held: the queue drained through one slot

  held.reset();
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(Pump(blocking[i]).Status(), OperationStatus::Failed);
}
