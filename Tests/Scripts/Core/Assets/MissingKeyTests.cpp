// A key the package does not have is named in one warning per request,
// whichever road the request takes (an asset, a template, a text, an audio
// clip through the audio manager).
#include <gtest/gtest.h>

#include <functional>

#include "Engine/Assets/TextAsset.h"
#include "Scripts/Core/Assets/AssetManager.h"
#include "Scripts/Core/Audios/AudioManager.h"
#include "Tests/Scripts/Core/Assets/AssetTestFixture.h"

using namespace AssetTests;
using Game::Core::AssetManager;
using Game::Core::Audios::AudioManager;

namespace {

using MissingKeys = AssetFixture;

TEST_F(MissingKeys, AKeyThePackageDoesNotHaveIsNamedInOneWarning) {
  BindPackage(PackageMode::Simulation);
  struct Case {
    const char* key;
    std::function<void(const char* key)> ask;
  } cases[] = {
      {"Plinq", [](const char* key) { AudioManager::Instance()->PlayOneShot(std::string(key)); }},
      {"Plonq", [](const char* key) { AudioManager::Instance()->PlayBGM(std::string(key)); }},
      {"Cubee", [](const char* key) { AssetManager::InstantiateAsync(key); }},
      {"Greetinq", [](const char* key) { AssetManager::LoadAssetAsync<Engine::TextAsset>(key); }},
  };
  for (const Case& c : cases) {
    Logs().Clear();
    const std::string named = std::string("location key '") + c.key + "'";
    c.ask(c.key);
    PumpUntil([&] { return Logs().Count(Engine::LogLevel::Warning, named) > 0; });
    Step(5);
    EXPECT_EQ(Logs().Count(Engine::LogLevel::Warning, named), 1u) << c.key;
  }
  // A key that is there says nothing.
  Logs().Clear();
  bool loaded = false;
  AssetManager::LoadAssetAsync<Engine::TextAsset>("Greeting", [&](const std::string&, const Engine::Ref<Engine::TextAsset>&) {
    loaded = true;
  });
  PumpUntil([&] { return loaded; });
  EXPECT_EQ(Logs().Count(Engine::LogLevel::Warning), 0u);
}

}  // namespace
