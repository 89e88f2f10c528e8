// The asset tests' fixture: a content folder with one asset of every kind,
// served as a real resource package either in editor simulation (read in
// place) or in host mode (built by packtool, served by contentserver on a
// loopback port, downloaded into a cache), bound to the asset manager.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "Engine/Scene/Behaviour.h"
#include "Engine/Scene/GameObject.h"
#include "Engine/Core/Routine.h"
#include "Platform/Packages/ResourcePackage.h"
#include "Tests/Platform/Packages/ContentServers.h"
#include "Tests/Support/EngineFixture.h"

namespace AssetTests {

enum class PackageMode { Simulation, Host };
std::string ToString(PackageMode mode);

// A 2x1 RGBA PNG (red, then green), written without compression.
std::string TwoPixelPng();

// Writes the test content into `folder`:
//   Greeting.txt    text "hello"
//   Cube.template   root "Cube" at (1, 2, 3) with a Spinner (speed 2.5)
//   Pooled.template root "Pooled" at (4, 5, 6) with a ResettablePart and a Spinner
//   Config.data     a BossConfig (lives 3, phases 2)
//   Red.png         TwoPixelPng()
//   Level.scene     objects "LevelRoot" (with a Spinner) and "LevelChild"
//   Arena.scene     object "ArenaRoot"
//   Broken.template a document that does not read (its component type is not registered)
void WriteContent(const std::filesystem::path& folder);

// A behaviour to run routines on.
class RoutineHost : public Engine::Behaviour {};

class AssetFixture : public TestSupport::EngineFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Sets up the package "GameArt" in `mode` and binds it with
  // AssetManager::Initialize().
  void BindPackage(PackageMode mode);
  // Starts `routine` on a fresh host object.
  Engine::Coroutine Run(Engine::Routine routine);

  PackagesTest::TempFolder content;
  PackagesTest::TempFolder work;
  std::shared_ptr<Platform::Packages::ResourcePackage> package;

 private:
  std::unique_ptr<PackagesTest::ContentServerProcess> m_Server;
  Engine::Ref<RoutineHost> m_Host;
};

// The same fixture run once per package mode.
class AssetModeTest : public AssetFixture, public ::testing::WithParamInterface<PackageMode> {
 protected:
  void SetUp() override {
    AssetFixture::SetUp();
    BindPackage(GetParam());
  }
};

}  // namespace AssetTests
