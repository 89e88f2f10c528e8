// The launcher's update flow over a real resource package: a simulated
// package for the game start and its lists, a package served by a scripted
// HTTP server for failures and retries.
#include "Scripts/Core/Assets/Update/AssetUpdate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Engine/Assets/Documents.h"
#include "Engine/Assets/Resources.h"
#include "Engine/Scene/SceneManager.h"
#include "Engine/UI/Button.h"
#include "Engine/UI/Label.h"
#include "Engine/UI/Slider.h"
#include "Platform/CodeRuntime/MetadataImage.h"
#include "Platform/CodeRuntime/MetadataLoader.h"
#include "Platform/Packages/PackageManager.h"
#include "Scripts/Core/Assets/Update/PackageFileSystems.h"
#include "Scripts/Core/Assets/Update/RemoteServices.h"
#include "Tests/Scripts/Core/Assets/Update/LauncherScene.h"
#include "Tests/Support/EngineFixture.h"
#include "Tests/Support/ScriptedHttpServer.h"
#include "Tests/Support/TempDir.h"

namespace {

using Engine::LogLevel;
using Game::Core::AssetSettings;
using Game::Core::EnvironmentSetting;
using Game::Core::PackageFileSystems;

class Flow : public TestSupport::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    settings = Engine::DataAsset::Create<AssetSettings>();
    Engine::Resources::Register("AssetSettings", settings);
    PackageFileSystems::SetSimulationRoot(temp / "simulate");
    PackageFileSystems::SetBuiltInRoot(temp / "builtin");
    PackageFileSystems::SetCacheRoot(temp / "cache");
  }
  void TearDown() override {
    EngineFixture::TearDown();
    Platform::Packages::PackageManager::Shutdown();
  }
  void AddEnvironment(int playMode, std::optional<std::string> url = std::nullopt) {
    auto env = std::make_shared<EnvironmentSetting>();
    env->Name = "";
    env->PlayMode = playMode;
    env->PlatformType = Game::Core::PlatformType::Android;
    env->CdnUrl = url;
    env->CdnFallbackUrl = url;
    settings->environmentsSettings().push_back(env);
  }
  void StartLauncher() {
    Engine::Documents::LoadSceneFromText(UpdateTest::LauncherSceneText(true), "Launcher");
    root = Engine::SceneManager::FindFirst<Game::Core::AssetUpdateView>()->GetTransform();
  }
  // Steps frames (with a little real time for the package's threads) until
  // `done` holds; false when it never did.
  bool StepUntil(const std::function<bool()>& done, int frames = 3000) {
    for (int i = 0; i < frames; ++i) {
      if (done()) return true;
      Step(1, 1.0f / 60.0f);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }
  bool DialogOpen() { return root && root->Find("Tips")->GetGameObject()->IsActiveInHierarchy(); }
  std::string Dialog() { return root->Find("Tips/Window/TxtContent")->GetComponent<Engine::UI::Label>()->Text(); }
  std::string StateText() { return root->Find("Progress/TxtTips")->GetComponent<Engine::UI::Label>()->Text(); }
  float Bar() { return root->Find("Progress/SliderValue")->GetComponent<Engine::UI::Slider>()->Value(); }
  void Confirm() { root->Find("Tips/Window/Menus/BtnConfirm")->GetComponent<Engine::UI::Button>()->Click(); }
  // Index of the first log message containing `text`, -1 when none.
  int IndexOf(const std::string& text) {
    auto entries = Logs().Entries();
    for (size_t i = 0; i < entries.size(); ++i)
      if (entries[i].message.find(text) != std::string::npos) return static_cast<int>(i);
    return -1;
  }
  // Index of the first log message that is exactly `line`, -1 when none.
  int IndexOfLine(const std::string& line) {
    auto entries = Logs().Entries();
    for (size_t i = 0; i < entries.size(); ++i)
      if (entries[i].message == line) return static_cast<int>(i);
    return -1;
  }

  TestSupport::TempDir temp;
  Engine::Ref<AssetSettings> settings;
  Engine::Ref<Engine::Transform> root;
};

std::string Image(const std::string& module) {
  Platform::CodeRuntime::MetadataImage image;
  image.moduleName = module;
  image.payload = {1, 2, 3};
  auto bytes = image.Write();
  return std::string(bytes.begin(), bytes.end());
}

TEST(RemoteServices, AFileAddressIsTheBaseAddressASlashAndTheName) {
  Game::Core::RemoteServices services("X/Android/1.0.0", "Y/Android/1.0.0");
  EXPECT_EQ(services.GetRemoteMainURL("a.bundle"), "X/Android/1.0.0/a.bundle");
  EXPECT_EQ(services.GetRemoteFallbackURL("a.bundle"), "Y/Android/1.0.0/a.bundle");
}

TEST_F(Flow, WithNothingToDownloadTheGameStartsAtOnceAndLoadsItsListsInOrder) {
  Platform::CodeRuntime::MetadataLoader::DeclareCompiledModule("LauncherTestModule");
  AddEnvironment(0);
  temp.Write("simulate/GameArt/AOTDlls.json", R"(["MetaA", "Missing", "MetaB", 7])");
  temp.Write("simulate/GameArt/MetaA.bytes", Image("LauncherTestModule"));
  temp.Write("simulate/GameArt/MetaB.bytes", "not an image");
  temp.Write("simulate/GameArt/HotUpdateDlls.json", R"([null, "Garbage", {"key": 1}])");
  temp.Write("simulate/GameArt/Garbage.bytes", "not a code module");
  temp.Write("simulate/GameArt/Game.scene", R"({"document": "scene", "objects": [{"id": 1, "name": "World"}]})");
  StartLauncher();

  // The step that plans the download starts the game in the same frame.
  ASSERT_TRUE(StepUntil([&] { return IndexOf("[Asset] Not found any download files !") >= 0; }));
  EXPECT_GE(IndexOf("[Asset] Start Game."), 0);
  EXPECT_EQ(StateText(), "正在启动游戏...");
  EXPECT_FALSE(DialogOpen());
  // The bar fills during the half-second pause, before any list is read.
  Step(10, 1.0f / 60.0f);
  EXPECT_FLOAT_EQ(Bar(), 1.0f);
  EXPECT_LT(IndexOf("LoadMetadataForAOTAssembly"), 0);

  ASSERT_TRUE(StepUntil([] { return Engine::SceneManager::GetSceneByName("Game").IsPresent(); }));
  int a = IndexOf("[Asset] LoadMetadataForAOTAssembly: MetaA. Result: Success");
  int missing = IndexOf("[Asset] Failed to load aot dll: Missing");
  int b = IndexOf("[Asset] LoadMetadataForAOTAssembly: MetaB. Result: BadImage");
  int notText = IndexOf("[Asset] The list AOTDlls has an entry that is not a text at index 3.");
  int garbage = IndexOf("[Asset] Failed to load hot update dll: Garbage : ");
  ASSERT_GE(a, 0);
  EXPECT_LT(a, missing);
  EXPECT_LT(missing, b);
  EXPECT_GE(notText, 0);
  // Every metadata image goes before the first code module.
  EXPECT_LT(b, garbage);
  // The null entry is looked up under the empty key: its own line, first.
  const int nullEntry = IndexOfLine("[Asset] Failed to load hot update dll: ");
  EXPECT_GE(nullEntry, 0);
  EXPECT_LT(nullEntry, garbage);
  EXPECT_GE(IndexOf("[Asset] The list HotUpdateDlls has an entry that is not a text at index 2."), 0);
  EXPECT_TRUE(Platform::CodeRuntime::MetadataLoader::IsLoaded("LauncherTestModule"));
  EXPECT_FALSE(Engine::SceneManager::GetSceneByName("Launcher").IsPresent());
}

TEST_F(Flow, ListsThatDoNotReadOrAreMissingAreLoggedAndTheSceneIsStillRequested) {
  AddEnvironment(0);
  temp.Write("simulate/GameArt/AOTDlls.json", "{not json");
  temp.Write("simulate/GameArt/Game.scene", R"({"document": "scene", "objects": []})");
  StartLauncher();
  ASSERT_TRUE(StepUntil([] { return Engine::SceneManager::GetSceneByName("Game").IsPresent(); }));
  EXPECT_TRUE(Logs().Contains(LogLevel::Error, "[Asset] The list AOTDlls is not a JSON array of texts"));
  EXPECT_TRUE(Logs().Contains(LogLevel::Error, "[Asset] Failed to load hot update dlls."));
  EXPECT_FALSE(Logs().Contains(LogLevel::Error, "[Asset] Failed to load aot dlls."));
}

TEST_F(Flow, WithoutUsableEnvironmentTheLaunchStopsInInitializeWithoutADialog) {
  struct Case {
    std::optional<int> playMode;  // none: an empty environment list
    const char* error;
  } cases[] = {{4, "[Asset] Invalid PlayMode: Custom"}, {std::nullopt, "[Asset] No environment to launch with"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    settings->environmentsSettings().clear();
    if (c.playMode) AddEnvironment(*c.playMode);
    Logs().Clear();
    StartLauncher();
    EXPECT_TRUE(StepUntil([&] { return Logs().Contains(LogLevel::Error, c.error); }, 60));
    Step(30);
    EXPECT_FALSE(DialogOpen());
    EXPECT_EQ(StateText(), "正在初始化资源系统...");
    EXPECT_FALSE(Logs().Contains(LogLevel::Info, "[Asset] Initialize package : "));
    // The program hosting the launcher can tell that nothing will go on.
    auto launcher = Engine::SceneManager::FindFirst<Game::Core::AssetUpdate>();
    ASSERT_TRUE(launcher);
    ASSERT_TRUE(launcher->StoppedError());
    EXPECT_EQ(launcher->StoppedError()->rfind(c.error, 0), 0u) << *launcher->StoppedError();
  }
}

TEST_F(Flow, AFailedVersionRequestRetriesOnTheTapEvenBeforeErrorIsEntered) {
  TestSupport::ScriptedHttpServer server;
  server.Script("/Android/1.0.0/GameArt.version", TestSupport::ScriptedHttpServer::Reply{500, "down"});
  AddEnvironment(2, server.Url());
  StartLauncher();

  ASSERT_TRUE(StepUntil([&] { return DialogOpen(); }));
  EXPECT_EQ(Dialog(), "请求资源版本失败，请重试。");
  EXPECT_TRUE(Logs().Contains(LogLevel::Error, "[Asset] Request package version failed. "));
  // Tap in the frame the dialog opened, while Error is still held back.
  server.Serve("/Android/1.0.0/GameArt.version", "v1\n");
  Confirm();
  EXPECT_FALSE(DialogOpen());

  // The version comes; the manifest does not (404): its dialog opens.
  ASSERT_TRUE(StepUntil([&] { return DialogOpen(); }));
  EXPECT_EQ(Dialog(), "更新资源清单失败，请重试。");
  EXPECT_TRUE(Logs().Contains(LogLevel::Info, "[Asset] Request package version : v1"));
  int error = IndexOf("[Asset] Update package manifest failed : v1");
  ASSERT_GE(error, 0);
  auto entries = Logs().Entries();
  ASSERT_GT(entries.size(), static_cast<size_t>(error + 1));
  EXPECT_EQ(entries[static_cast<size_t>(error) + 1].level, LogLevel::Warning);
  // The step's text shows once the step has ended, failed or not.
  EXPECT_EQ(StateText(), "正在更新资源清单...");
}

}  // namespace
