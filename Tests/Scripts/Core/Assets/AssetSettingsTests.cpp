/*
 * Checks how the asset settings singleton chooses an environment and builds server addresses from
 * it. A test fills the settings either from an AssetSettings.asset document in a temporary folder
 * or by pushing entries into the list, then calls Initialize() and reads the results. Initialize()
 * makes the choice: it looks for the entry whose name equals the stored environment name. The
 * addresses are then joined from the chosen entry's address, its platform and the version. The
 * tests count on starting with an empty list, so settings must not carry over from one to the
 * next.
 */
#include "Scripts/Core/Assets/AssetSettings.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "Engine/Core/Errors.h"
#include "Engine/Assets/Resources.h"
#include "Engine/Reflection/TypeRegistry.h"
#include "Platform/Packages/PlayMode.h"
#include "Tests/Support/EngineFixture.h"
#include "Tests/Support/TempDir.h"

namespace {

using Engine::LogLevel;
using Engine::Ref;
using Game::Core::AssetSettings;
using Game::Core::EnvironmentSetting;
using Game::Core::PlatformType;
using Game::Core::SingletonScriptableObject;
using Platform::Packages::PlayMode;
using Settings = TestSupport::EngineFixture;

// Builds a complete Android entry unless told otherwise. Passing std::nullopt leaves a name or
// address absent, which the matching treats differently from an empty string.
std::shared_ptr<EnvironmentSetting> Env(std::optional<std::string> name, PlatformType platform = PlatformType::Android,
                                        std::optional<std::string> cdn = "https://cdn.example",
                                        std::optional<std::string> fallback = "https://backup.example") {
  auto e = std::make_shared<EnvironmentSetting>();
  e->Name = std::move(name);
  e->PlatformType = platform;
  e->CdnUrl = std::move(cdn);
  e->CdnFallbackUrl = std::move(fallback);
  return e;
}

// The tail of the logged error. Tests put "Environment '" and the requested name in front, so an
// empty name reads "Environment '' not found. Using default settings."
const std::string kNotFound = "' not found. Using default settings.";

TEST_F(Settings, WithoutAnAssetThereIsNoEnvironmentToUse) {
  Ref<AssetSettings> settings = SingletonScriptableObject<AssetSettings>::Instance();
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings, AssetSettings::Instance());
  EXPECT_EQ(Engine::TypeName<AssetSettings>(), "Game.Core.AssetSettings");  // the name documents give

  // An empty list: the error, no current environment, no address.
  settings->Initialize();
  EXPECT_TRUE(Logs().Contains(LogLevel::Error, "Environment '" + kNotFound));
  EXPECT_EQ(settings->currentEnvironmentSetting(), nullptr);
  // With no current environment there is no entry to take an address or platform from, so both
  // address getters throw instead of returning a partial address.
  EXPECT_THROW(settings->HostServer(), Engine::MissingObjectError);
  EXPECT_THROW(settings->FallbackHostServer(), Engine::MissingObjectError);
}

// A document that leaves fields out: the launcher opens the package
// "GameArt" in host mode, at version 1.0.0 for WebGL, and the environment
// named "" is the one chosen (an entry without a name matches none).
TEST_F(Settings, WhatADocumentLeavesOutTakesTheDefaults) {
  TestSupport::TempDir dir;
  dir.Write("AssetSettings.asset", R"({
    "document": "asset",
    "type": "Game.Core.AssetSettings",
    "fields": {"m_EnvironmentsSettings": [{"CdnUrl": "http://unnamed"}, {"Name": "", "CdnUrl": "http://cdn"}]}
  })");
  // The folder is set before Instance() is called, so the settings obtained below are the ones
  // read from this document.
  Engine::Resources::SetFolder(dir.Path());

  Ref<AssetSettings> settings = AssetSettings::Instance();
  EXPECT_EQ(settings->Package(), "GameArt");
  settings->Initialize();
  // The chosen entry is also the last one, which the fallback would pick too. Only the absence of
  // an error shows that the empty name really matched.
  EXPECT_EQ(Logs().Count(LogLevel::Error), 0u);
  ASSERT_EQ(settings->currentEnvironmentSetting(), settings->environmentsSettings().at(1));
  EXPECT_EQ(settings->HostServer(), "http://cdn/WebGL/1.0.0");
  // The entry gives no CdnFallbackUrl, so nothing stands before the first slash.
  EXPECT_EQ(settings->FallbackHostServer(), "/WebGL/1.0.0");
  EXPECT_EQ(static_cast<PlayMode>(settings->currentEnvironmentSetting()->PlayMode), PlayMode::Host);
}

TEST_F(Settings, LoadsTheDocumentFromTheBuiltInResources) {
  TestSupport::TempDir dir;
  // PlatformType is written by name while PlayMode is written as a number. "Test" is the last
  // entry, so here too the error count below separates a match from the fallback.
  dir.Write("AssetSettings.asset", R"({
    "document": "asset",
    "type": "Game.Core.AssetSettings",
    "fields": {
      "m_Version": "2.3.4",
      "m_PackageName": "MainPackage",
      "m_Environment": "Test",
      "m_EnvironmentsSettings": [
        {"Name": "Dev", "PlatformType": "PC", "CdnUrl": "http://dev"},
        {"Name": "Test", "PlatformType": "Android", "PlayMode": 1, "ChannelId": 7, "EnableGM": true,
         "CdnUrl": "https://cdn.example/", "CdnFallbackUrl": "https://backup.example"}
      ]
    }
  })");
  Engine::Resources::SetFolder(dir.Path());

  Ref<AssetSettings> settings = AssetSettings::Instance();
  EXPECT_EQ(settings->Package(), "MainPackage");
  ASSERT_EQ(settings->environmentsSettings().size(), 2u);
  settings->Initialize();
  EXPECT_EQ(Logs().Count(LogLevel::Error), 0u);
  auto current = settings->currentEnvironmentSetting();
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(current, settings->environmentsSettings()[1]);
  EXPECT_EQ(current->PlayMode, 1);
  EXPECT_EQ(current->ChannelId, 7);
  EXPECT_TRUE(current->EnableGM);
  // The parts are joined as they stand: a trailing slash doubles.
  EXPECT_EQ(settings->HostServer(), "https://cdn.example//Android/2.3.4");
  EXPECT_EQ(settings->FallbackHostServer(), "https://backup.example/Android/2.3.4");
}

TEST_F(Settings, InitializeMatchesNamesExactlyAndFallsBackToTheLastEntry) {
  // One lookup: the name to ask for, the position of the entry that must be chosen, and whether
  // the not-found error must be logged.
  struct Case {
    std::string environment;
    int expectedIndex;
    bool error;
  };
  // Entries: "Dev", "Test", "Test" (a duplicate), "" (empty), absent, "Last".
  const Case cases[] = {
      {"Test", 1, false},  // the first of two equal names
      {"test", 5, true},   // letter case differs: no match, the last entry
      {"", 3, false},      // an empty name matches the empty name, not the absent one
      {"Prod", 5, true},
  };
  Ref<AssetSettings> settings = AssetSettings::Instance();
  auto& list = settings->environmentsSettings();
  // These four take positions 0 to 3; the entry without a name becomes 4 and "Last" becomes 5, the
  // numbers expectedIndex refers to.
  for (const char* n : {"Dev", "Test", "Test", ""}) list.push_back(Env(std::string(n)));
  list.push_back(Env(std::nullopt));
  list.push_back(Env("Last"));

  for (const Case& c : cases) {
    SCOPED_TRACE(c.environment);
    // The settings are shared by all cases, so an error logged for an earlier name must not remain
    // to be found by the check below.
    Logs().Clear();
    settings->SetEnvironment(c.environment);
    settings->Initialize();
    // The comparison is by pointer, which tells the two entries named "Test" apart.
    EXPECT_EQ(settings->currentEnvironmentSetting(), list[static_cast<size_t>(c.expectedIndex)]);
    EXPECT_EQ(Logs().Contains(LogLevel::Error, "Environment '" + c.environment + kNotFound), c.error);
  }
}

TEST_F(Settings, AddressesFollowTheCurrentEnvironmentAndTheDefaultVersion) {
  Ref<AssetSettings> settings = AssetSettings::Instance();
  // Each entry lacks one address: "Ios" has no fallback and "Mini" has no main address, so both
  // getters are seen with an absent value.
  settings->environmentsSettings().push_back(Env("Ios", PlatformType::iOS, "https://cdn.example", std::nullopt));
  settings->environmentsSettings().push_back(Env("Mini", PlatformType::WeixinMiniGame, std::nullopt, "fb"));
  settings->SetEnvironment("Ios");
  settings->Initialize();
  EXPECT_EQ(settings->HostServer(), "https://cdn.example/iOS/1.0.0");
  EXPECT_EQ(settings->FallbackHostServer(), "/iOS/1.0.0");  // an absent address formats as empty text

  // SetEnvironment alone changes neither the current environment nor the addresses.
  settings->SetEnvironment("Mini");
  EXPECT_EQ(settings->Environment(), "Mini");
  EXPECT_EQ(settings->currentEnvironmentSetting()->Name, "Ios");
  EXPECT_EQ(settings->HostServer(), "https://cdn.example/iOS/1.0.0");
  // The second Initialize() is what makes the stored name "Mini" take effect.
  settings->Initialize();
  EXPECT_EQ(settings->HostServer(), "/WeixinMiniGame/1.0.0");
  EXPECT_EQ(settings->FallbackHostServer(), "fb/WeixinMiniGame/1.0.0");
}

}  // namespace
