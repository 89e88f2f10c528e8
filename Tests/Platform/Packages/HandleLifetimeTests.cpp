// Holds and completion events of handles (editor simulation): unloading the
// assets no handle holds, releasing a handle before its load ends, and the
// completion event's once / at-once / invalid-handle rules.
#include <gtest/gtest.h>

#include "Engine/Core/Errors.h"
#include "Engine/Assets/TextAsset.h"
#include "Tests/Platform/Packages/PackageLoadFixture.h"

using namespace PackageLoads;

namespace {

class HandleLifetimeTest : public PackageLoadFixture {
 protected:
  void SetUp() override {
    PackageLoadFixture::SetUp();
    for (const std::string key : {"Kept", "Dropped", "Listed"}) content.Write(key + ".txt", "text of " + key);
    content.Write("Room.scene", R"({"document":"scene","objects":[]})");
    package = Simulated();
  }
  // A finished load of `key`; its object.
  Engine::Ref<Engine::Object> Loaded(const std::shared_ptr<AssetHandle>& handle) {
    EXPECT_EQ(Pump(handle).Status(), OperationStatus::Succeeded) << handle->Error();
    return handle->AssetObject();
  }
  // Unloads the unused assets and lets the frame's deferred destroys run.
  void UnloadUnused() {
    auto op = package->UnloadUnusedAssetsAsync();
    EXPECT_FALSE(op->IsDone());  // it runs in the frame step
    EXPECT_EQ(Pump(op).Status(), OperationStatus::Succeeded);
    Step();
  }
  std::shared_ptr<ResourcePackage> package;
};

}  // namespace

TEST_F(HandleLifetimeTest, UnloadUnusedDestroysTheAssetsNoHandleHoldsAndKeepsTheHeldOnes) {
  auto kept1 = package->LoadAssetAsync("Kept");
  auto kept2 = package->LoadAssetAsync("Kept");
  auto dropped = package->LoadAssetAsync("Dropped");
  auto listed = package->LoadAllAssetsAsync("Listed");
  auto kept = Loaded(kept1);
  EXPECT_EQ(Loaded(kept2), kept);
  auto droppedObject = Loaded(dropped);
  ASSERT_EQ(Pump(listed).Status(), OperationStatus::Succeeded) << listed->Error();
  ASSERT_EQ(listed->AllAssetObjects().size(), 1u);
  auto listedObject = listed->AllAssetObjects().front();

  kept1->Release();  // kept2 still holds it
  dropped->Release();
  listed->Release();
  EXPECT_FALSE(kept1->AssetObject());
  EXPECT_TRUE(listed->AllAssetObjects().empty());
  UnloadUnused();
  EXPECT_TRUE(Engine::IsAlive(kept));
  EXPECT_TRUE(droppedObject->IsDestroyed());
  EXPECT_TRUE(listedObject->IsDestroyed());

  // The held asset is shared at once; the unloaded one loads anew.
  auto keptAgain = package->LoadAssetAsync("Kept");
  EXPECT_TRUE(keptAgain->IsDone());
  EXPECT_EQ(keptAgain->AssetObject(), kept);
  auto reloaded = Loaded(package->LoadAssetAsync<Engine::TextAsset>("Dropped"));
  EXPECT_TRUE(Engine::IsAlive(reloaded));
  EXPECT_NE(reloaded, droppedObject);

  // The last hold gone, the asset goes with the next unload.
  kept2->Release();
  keptAgain->Release();
  UnloadUnused();
  EXPECT_TRUE(kept->IsDestroyed());
}

TEST_F(HandleLifetimeTest, AHandleReleasedWhileItLoadsKeepsNoHold) {
  auto early = package->LoadAssetAsync("Dropped");
  auto all = package->LoadAllAssetsAsync("Dropped");
  early->Release();
  all->Release();
  EXPECT_EQ(Pump(early).Status(), OperationStatus::Failed);
  EXPECT_EQ(early->Error(), "The handle of 'Dropped' was released before its load finished.");
  EXPECT_EQ(Pump(all).Status(), OperationStatus::Failed);
  EXPECT_FALSE(early->AssetObject());
  EXPECT_TRUE(all->AllAssetObjects().empty());

  auto later = package->LoadAssetAsync("Dropped");
  auto object = Loaded(later);
  later->Release();
  UnloadUnused();
  EXPECT_TRUE(object->IsDestroyed());
}

TEST_F(HandleLifetimeTest, CompletionRunsOnceAndAtOnceWhenFinal) {
  struct Case {
    std::string key;
    OperationStatus status;
  } cases[] = {{"Kept", OperationStatus::Succeeded}, {"Missing", OperationStatus::Failed}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    auto handle = package->LoadAssetAsync(c.key);
    std::vector<OperationStatus> seen;
    handle->Completed([&](AssetHandle& h) { seen.push_back(h.Status()); });
    EXPECT_TRUE(seen.empty());  // not final yet: nothing runs inside the call
    Pump(handle);
    Step(3);
    EXPECT_EQ(seen, std::vector<OperationStatus>{c.status});
    int atOnce = 0;
    handle->Completed([&](AssetHandle&) { ++atOnce; });
    EXPECT_EQ(atOnce, 1);
    Step(3);
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(atOnce, 1);
  }
}

TEST_F(HandleLifetimeTest, SubscribingToAReleasedHandleOfAnyKindThrows) {
  auto all = package->LoadAllAssetsAsync("Listed");
  auto raw = package->LoadRawFileAsync("Listed");
  auto scene = package->LoadSceneAsync("Room", Engine::LoadSceneMode::Additive);
  auto pending = package->LoadAssetAsync("Kept");  // released before it ends
  Pump(all);
  Pump(raw);
  Pump(scene);
  all->Release();
  raw->Release();
  scene->Release();
  pending->Release();
  EXPECT_THROW(all->Completed([](AllAssetsHandle&) {}), Engine::InvalidOperationError);
  EXPECT_THROW(raw->Completed([](RawFileHandle&) {}), Engine::InvalidOperationError);
  EXPECT_THROW(scene->Completed([](SceneHandle&) {}), Engine::InvalidOperationError);
  EXPECT_THROW(pending->Completed([](AssetHandle&) {}), Engine::InvalidOperationError);
  EXPECT_FALSE(raw->IsValid());
  EXPECT_TRUE(raw->GetRawFileData().empty());
}
