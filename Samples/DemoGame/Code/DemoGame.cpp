// The demo game's code: a code module the launcher loads from the content
// package. Its scene "Game" holds a GameRunner, which says that the game runs
// and which content version it is, shows the package's greeting, announces
// the start on the event bus, and quits after a few seconds or on any key.
// The components that use the framework's parts are in DemoSystems.cpp,
// DemoEffects.cpp and DemoSdk.cpp.
//
// DEMO_CODE_VERSION (1 or 2) is the version of this code; the two builds are
// the code of content versions v1 and v2.
#include <string>

#include "Engine/App/Application.h"
#include "Engine/Scene/Behaviour.h"
#include "Engine/Loop/Input.h"
#include "Engine/Core/Log.h"
#include "Engine/Assets/TextAsset.h"
#include "Engine/Core/Time.h"
#include "Engine/Reflection/TypeBuilder.h"
#include "Platform/Packages/PackageManager.h"
#include "Platform/Packages/ResourcePackage.h"
#include "Scripts/Core/Assets/AssetManager.h"
#include "Scripts/Core/Assets/AssetSettings.h"
#include "Scripts/Core/Events/EventManager.h"
#include "DemoMessages.h"

#ifndef DEMO_CODE_VERSION
#define DEMO_CODE_VERSION 1
#endif

namespace Demo {

class GameRunner : public Engine::Behaviour {
 public:
  float runSeconds = 3.0f;

 protected:
  void OnStart() override {
    auto settings = Game::Core::AssetSettings::Instance();
    m_Package = Platform::Packages::PackageManager::GetPackage(settings->Package());
    std::string version = Game::Core::AssetManager::PackageVersion();
    Engine::Log::Info("[DemoGame] The game runs: content version " + version + ", code version " +
                      std::to_string(DEMO_CODE_VERSION) + ".");
#if DEMO_CODE_VERSION >= 2
    Engine::Log::Info("[DemoGame] New in code version 2: this line came with the downloaded code.");
#endif
    Game::Core::AssetManager::LoadAssetAsync<Engine::TextAsset>(
        std::string("Greeting"),
        [](const std::string&, const Engine::Ref<Engine::TextAsset>& text) {
          Engine::Log::Info("[DemoGame] Greeting: " + text->Text());
        },
        [](const std::string& key) { Engine::Log::Error("[DemoGame] The greeting " + key + " did not load."); });
    // The scoreboard starts in the same frame; tell it at the next one.
    m_Announce = true;
    m_Started = Engine::Time::Now();
  }

  void Update() override {
    if (m_Announce) {
      m_Announce = false;
      std::string version = m_Package ? m_Package->GetPackageVersion() : std::string();
      Game::Core::Events::EventManager::Raise(GameStarted{version});
    }
    if (Engine::Input::AnyKeyDown() || Engine::Time::Now() - m_Started >= runSeconds) {
      Engine::Log::Info("[DemoGame] Quitting.");
      Engine::Application::Quit();
    }
  }

 private:
  std::shared_ptr<Platform::Packages::ResourcePackage> m_Package;
  bool m_Announce = false;
  double m_Started = 0.0;
};

}  // namespace Demo

ENGINE_TYPE(Demo::GameRunner, type.Field("runSeconds", &Self::runSeconds);)
