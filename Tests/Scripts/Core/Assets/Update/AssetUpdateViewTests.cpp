#include "Scripts/Core/Assets/Update/AssetUpdateView.h"

#include <gtest/gtest.h>

#include "Engine/App/Application.h"
#include "Engine/Assets/Documents.h"
#include "Engine/Scene/SceneManager.h"
#include "Tests/Scripts/Core/Assets/Update/LauncherScene.h"
#include "Tests/Support/EngineFixture.h"

namespace {

using Engine::LogLevel;
using Engine::NetworkReachability;
using Game::Core::AssetUpdateView;
using Game::Core::UpdateState;

class View : public TestSupport::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    Engine::Application::SetVersion("2.3.4");
    Engine::Documents::LoadSceneFromText(UpdateTest::LauncherSceneText(false), "Launcher");
    view = Engine::SceneManager::FindFirst<AssetUpdateView>();
    ASSERT_TRUE(view);
    root = view->GetTransform();
  }
  void TearDown() override {
    Engine::Application::OverrideReachability(std::nullopt);
    EngineFixture::TearDown();
  }
  std::string Text(const char* path) { return root->Find(path)->GetComponent<Engine::UI::Label>()->Text(); }
  bool Active(const char* path) { return root->Find(path)->GetGameObject()->IsActiveInHierarchy(); }
  float Bar() { return root->Find("Progress/SliderValue")->GetComponent<Engine::UI::Slider>()->Value(); }
  bool Click(const char* path) { return root->Find(path)->GetComponent<Engine::UI::Button>()->Click(); }

  Engine::Ref<AssetUpdateView> view;
  Engine::Ref<Engine::Transform> root;
};

TEST_F(View, AtCreationShowsTheVersionAnEmptyBarAndNoWindowAndKeepsTheSceneText) {
  EXPECT_EQ(Text("Progress/Top/TxtVersion"), "2.3.4");
  EXPECT_EQ(Bar(), 0.0f);
  EXPECT_FALSE(Active("Tips"));
  EXPECT_EQ(Text("Progress/TxtTips"), "scene text");
  EXPECT_EQ(Logs().Count(LogLevel::Error), 0u);
}

TEST_F(View, StateTextsFollowTheStatesAndErrorHasNone) {
  view->SetState(UpdateState::RequestVersion);
  EXPECT_EQ(Text("Progress/TxtTips"), "正在请求版本号...");
  view->SetState(UpdateState::Error);
  EXPECT_EQ(Text("Progress/TxtTips"), "正在请求版本号...");
  view->SetState(UpdateState::StartGame);
  EXPECT_EQ(Text("Progress/TxtTips"), "正在启动游戏...");
  EXPECT_EQ(AssetUpdateView::kStateTips.size(), 7u);
  EXPECT_EQ(AssetUpdateView::kErrorTips.count(UpdateState::Error), 0u);
}

TEST_F(View, TheErrorDialogHasOnlyConfirmAndRunsTheRetryOnce) {
  int retries = 0;
  view->ShowError(UpdateState::DownloadFiles, [&] { ++retries; });
  EXPECT_TRUE(Active("Tips"));
  EXPECT_FALSE(Active("Tips/Window/Menus/BtnCancel"));
  EXPECT_TRUE(Active("Tips/Window/Menus/BtnConfirm"));
  EXPECT_EQ(Text("Tips/Window/TxtContent"), "下载资源文件失败，请检查网络连接或重试。");
  EXPECT_TRUE(Click("Tips/Window/Menus/BtnConfirm"));
  EXPECT_EQ(retries, 1);
  EXPECT_FALSE(Active("Tips"));
  // A tap with nothing stored only hides the window.
  view->ShowError(UpdateState::Initialize);
  EXPECT_TRUE(Click("Tips/Window/Menus/BtnConfirm"));
  EXPECT_EQ(retries, 1);
  EXPECT_FALSE(Active("Tips"));
}

TEST_F(View, AnErrorWithoutTextIsLoggedAndOpensNothing) {
  view->ShowError(UpdateState::Error, [] {});
  EXPECT_FALSE(Active("Tips"));
  EXPECT_TRUE(Logs().Contains(LogLevel::Error, "[AssetUpdateView] Unknown error: Error"));
}

TEST_F(View, TheDownloadQuestionIsWordedByTheNetworkAndAnswersWithTheButton) {
  struct Case {
    NetworkReachability network;
    const char* text;
    const char* button;
    bool answer;
  } cases[] = {
      {NetworkReachability::ReachableViaLocalAreaNetwork, "需要下载1.50MB文件，是否开始更新？(点取消将退出游戏）",
       "Tips/Window/Menus/BtnConfirm", true},
      {NetworkReachability::ReachableViaCarrierDataNetwork,
       "需要下载1.50MB文件，检查到您未连接到WIFI，是否继续？（点击取消将退出游戏）", "Tips/Window/Menus/BtnCancel", false},
      {NetworkReachability::NotReachable, "需要下载1.50MB文件，检查到您未连接到WIFI，是否继续？（点击取消将退出游戏）",
       "Tips/Window/Menus/BtnConfirm", true},
  };
  for (const auto& c : cases) {
    Engine::Application::OverrideReachability(c.network);
    std::vector<bool> answers;
    view->ShowDownloadMessage(3, 1572864, [&](bool confirm) { answers.push_back(confirm); });
    EXPECT_TRUE(Active("Tips/Window/Menus/BtnCancel"));
    EXPECT_EQ(Text("Tips/Window/TxtContent"), c.text);
    EXPECT_TRUE(Click(c.button));
    EXPECT_EQ(answers, std::vector<bool>{c.answer});
    EXPECT_FALSE(Active("Tips"));
  }
}

TEST_F(View, ARetryStoredBeforeAQuestionIsConsumedFirst) {
  int retries = 0;
  std::vector<bool> answers;
  view->ShowError(UpdateState::RequestVersion, [&] { ++retries; });
  view->ShowDownloadMessage(1, 10, [&](bool confirm) { answers.push_back(confirm); });
  Click("Tips/Window/Menus/BtnCancel");
  EXPECT_EQ(retries, 1);
  EXPECT_TRUE(answers.empty());
  // The question's answer is still stored: the next tap gives it.
  view->ShowDownloadMessage(1, 10, [&](bool confirm) { answers.push_back(!confirm); });
  Click("Tips/Window/Menus/BtnCancel");
  EXPECT_EQ(answers, (std::vector<bool>{true}));
}

TEST_F(View, AProgressRecordShowsItsTextAndMovesTheBar) {
  Platform::Packages::DownloadProgress record;
  record.progress = 0.5f;
  record.currentDownloadBytes = 1048576;
  record.totalDownloadBytes = 2097152;
  view->UpdateDownloadData(record);
  EXPECT_EQ(Text("Progress/TxtTips"), "正在为您下载更新包...50.00%(1.00MB/2.00MB)");
  Step(10, 1.0f / 60.0f);
  EXPECT_FLOAT_EQ(Bar(), 0.5f);
}

TEST_F(View, BytesToMbHasTwoDecimals) {
  EXPECT_EQ(AssetUpdateView::BytesToMb(0), "0.00");
  EXPECT_EQ(AssetUpdateView::BytesToMb(1000000), "0.95");
  EXPECT_EQ(AssetUpdateView::BytesToMb(1572864), "1.50");
  EXPECT_EQ(AssetUpdateView::BytesToMb(5LL * 1024 * 1024 * 1024), "5120.00");
}

TEST_F(View, TheBarIsClampedAndSweepsFromEmptyToFullInATenthOfASecond) {
  Step(1);
  view->SetProgress(1.7f);
  Step(5, 0.02f);  // 0.1 s of frame time, counting the step taken at the start
  EXPECT_FLOAT_EQ(Bar(), 1.0f);
  view->SetProgress(-1.0f);
  Step(10, 0.02f);
  EXPECT_FLOAT_EQ(Bar(), 0.0f);
  // A new target stops the running animation and moves on from where the bar is.
  view->SetProgress(1.0f);
  Step(1, 0.02f);
  float reached = Bar();
  EXPECT_GT(reached, 0.0f);
  EXPECT_LT(reached, 1.0f);
  view->SetProgress(0.0f);
  Step(1, 0.02f);
  EXPECT_LT(Bar(), reached);
  Step(10, 0.02f);
  EXPECT_FLOAT_EQ(Bar(), 0.0f);
  view->Setprogress(0.25f);
  EXPECT_FLOAT_EQ(view->progress(), 0.25f);
}

}  // namespace
