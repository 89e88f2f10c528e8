/*
 * Drives the update view through its public calls and reads the result back from the widgets of a
 * launcher scene built from text. Each test gets its own scene, and widgets are looked up by path
 * below the view's transform. Errors and download questions share one dialog under "Tips", whose
 * button clicks stand in for the player and run the callbacks the tests pass in. Label texts
 * change within the call, while the bar needs stepped frames to reach its target.
 */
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

// Loads the scene without the launcher component, so the tests alone decide which state the view
// is in.
class View : public TestSupport::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    // The version must be set before the scene loads, because the view fills its version label
    // without a further call from the test.
    Engine::Application::SetVersion("2.3.4");
    Engine::Documents::LoadSceneFromText(UpdateTest::LauncherSceneText(false), "Launcher");
    view = Engine::SceneManager::FindFirst<AssetUpdateView>();
    // A fatal failure in SetUp keeps the test body from running, so the bodies can use view and
    // root unchecked.
    ASSERT_TRUE(view);
    root = view->GetTransform();
  }
  void TearDown() override {
    // The override belongs to the application and not to the fixture; left in place, the last
    // network kind would reach later tests.
    Engine::Application::OverrideReachability(std::nullopt);
    EngineFixture::TearDown();
  }
  std::string Text(const char* path) { return root->Find(path)->GetComponent<Engine::UI::Label>()->Text(); }
  // Asks about the whole parent chain: a false for a button tells something about that button only
  // while "Tips" itself is active.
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
  // Creation fills the version label but leaves this one with the text from the scene document.
  EXPECT_EQ(Text("Progress/TxtTips"), "scene text");
  EXPECT_EQ(Logs().Count(LogLevel::Error), 0u);
}

TEST_F(View, EachStateShowsItsTextsAndErrorShowsNone) {
  // The label and the dialog as the player sees them, state by state; an
  // empty text means the state leaves the label as it was and opens nothing.
  struct Case {
    UpdateState state;
    const char* stateText;
    const char* errorText;
  } cases[] = {
      {UpdateState::Initialize, "正在初始化资源系统...", "资源初始化失败，请重试或检查网络连接。"},
      {UpdateState::RequestVersion, "正在请求版本号...", "请求资源版本失败，请重试。"},
      {UpdateState::UpdateManifest, "正在更新资源清单...", "更新资源清单失败，请重试。"},
      {UpdateState::CreateDownloader, "正在准备更新...", "创建下载器失败，请重试。"},
      {UpdateState::DownloadFiles, "正在下载资源文件...", "下载资源文件失败，请检查网络连接或重试。"},
      {UpdateState::ClearCache, "正在清理缓存文件...", "清理缓存文件失败，请重试。"},
      {UpdateState::StartGame, "正在启动游戏...", "启动游戏失败，请重试。"},
      {UpdateState::Error, "", ""},
      {static_cast<UpdateState>(42), "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.state));
    // Puts a known text in the label first. A state without a text is then recognised by the
    // Initialize text still standing; otherwise the label would hold the text of the previous row.
    view->SetState(UpdateState::Initialize);
    view->SetState(c.state);
    EXPECT_EQ(Text("Progress/TxtTips"), *c.stateText ? c.stateText : "正在初始化资源系统...");
    // The row for 42 expects the same message prefix as the Error row before it, so an old entry
    // must not be able to satisfy it.
    Logs().Clear();
    int retries = 0;
    view->ShowError(c.state, [&] { ++retries; });
    EXPECT_EQ(Active("Tips"), *c.errorText != 0);
    if (*c.errorText) {
      EXPECT_EQ(Text("Tips/Window/TxtContent"), c.errorText);
      EXPECT_FALSE(Active("Tips/Window/Menus/BtnCancel"));
      // Confirm also closes the window, which the rows without an error text rely on when they
      // expect "Tips" to be inactive.
      EXPECT_TRUE(Click("Tips/Window/Menus/BtnConfirm"));
      EXPECT_EQ(retries, 1);
    } else {
      EXPECT_TRUE(Logs().Contains(LogLevel::Error, "[AssetUpdateView] Unknown error: "));
    }
  }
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
  // Still 1: the first tap used up the retry, so a later error shown without a callback must not
  // run it again.
  EXPECT_EQ(retries, 1);
  EXPECT_FALSE(Active("Tips"));
}

TEST_F(View, AnErrorWithoutTextIsLoggedAndOpensNothing) {
  // The callback goes unused here, as no window opens whose button could run it.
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
    // Set before the question is shown, since the wording is chosen from the network at that
    // moment. NotReachable shares the carrier wording.
    Engine::Application::OverrideReachability(c.network);
    std::vector<bool> answers;
    // 1572864 / 1048576 = 1.5, shown as "1.50MB". The file count 3 does not appear in the text.
    view->ShowDownloadMessage(3, 1572864, [&](bool confirm) { answers.push_back(confirm); });
    EXPECT_TRUE(Active("Tips/Window/Menus/BtnCancel"));
    EXPECT_EQ(Text("Tips/Window/TxtContent"), c.text);
    EXPECT_TRUE(Click(c.button));
    // Collecting the answers in a vector also catches a callback that runs twice, which a single
    // bool would hide.
    EXPECT_EQ(answers, std::vector<bool>{c.answer});
    EXPECT_FALSE(Active("Tips"));
  }
}

TEST_F(View, ARetryStoredBeforeAQuestionIsConsumedFirst) {
  int retries = 0;
  std::vector<bool> answers;
  view->ShowError(UpdateState::RequestVersion, [&] { ++retries; });
  view->ShowDownloadMessage(1, 10, [&](bool confirm) { answers.push_back(confirm); });
  // Two callbacks are pending here. The tap goes to the retry although the window shows the
  // question and the button is Cancel.
  Click("Tips/Window/Menus/BtnCancel");
  EXPECT_EQ(retries, 1);
  EXPECT_TRUE(answers.empty());
  // The question's answer is still stored: the next tap gives it.
  view->ShowDownloadMessage(1, 10, [&](bool confirm) { answers.push_back(!confirm); });
  Click("Tips/Window/Menus/BtnCancel");
  // Cancel passes false. The first question's callback would have pushed false, the second pushes
  // the negation, so a single true shows that the second callback replaced the first.
  EXPECT_EQ(answers, (std::vector<bool>{true}));
}

TEST_F(View, AProgressRecordShowsItsTextAndMovesTheBar) {
  Platform::Packages::DownloadProgress record;
  record.progress = 0.5f;
  record.currentDownloadBytes = 1048576;
  record.totalDownloadBytes = 2097152;
  view->UpdateDownloadData(record);
  EXPECT_EQ(Text("Progress/TxtTips"), "正在为您下载更新包...50.00%(1.00MB/2.00MB)");
  // 10 / 60 is about 0.17 s, longer than the 0.1 s the bar takes, so it has arrived.
  Step(10, 1.0f / 60.0f);
  EXPECT_FLOAT_EQ(Bar(), 0.5f);
}

// One MB is 2^20 bytes: 1000000 / 1048576 = 0.9537 gives "0.95", and 131072 is exactly 0.125. A
// tiny negative count must lose its sign, so -1 gives "0.00" and not "-0.00".
TEST_F(View, BytesToMbHasTwoDecimalsWithHalvesAwayFromZero) {
  struct Case {
    // 64 bits wide because the 5 GB row, 5368709120 bytes, does not fit in 32.
    int64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0.00"},
      {1000000, "0.95"},
      {1572864, "1.50"},
      {5LL * 1024 * 1024 * 1024, "5120.00"},
      // Exact halves of a hundredth (an odd multiple of 2^17 bytes): away
      // from zero, where rounding to even would give 0.12 and 0.62.
      {131072, "0.13"},
      {393216, "0.38"},
      {655360, "0.63"},
      {(1LL << 20) * 99 + 1042842, "99.99"},   // 99.9945...: below the half
      {(1LL << 20) * 99 + 1043334, "100.00"},  // 99.995000...: carries into the units
      {-131072, "-0.13"},
      {-1, "0.00"},
  };
  for (const auto& c : cases) EXPECT_EQ(AssetUpdateView::BytesToMb(c.bytes), c.text) << c.bytes;
}

TEST_F(View, AProgressTextOnAnExactHalfRoundsAwayFromZero) {
  Platform::Packages::DownloadProgress record;
  record.progress = 0.00125f;  // times 100 in single precision: 0.125 exactly
  // Guards the premise: if the product were not exactly 0.125, the text below would no longer test
  // a half.
  ASSERT_EQ(record.progress * 100.0f, 0.125f);
  record.currentDownloadBytes = 131072;
  record.totalDownloadBytes = 1048576;
  view->UpdateDownloadData(record);
  EXPECT_EQ(Text("Progress/TxtTips"), "正在为您下载更新包...0.13%(0.13MB/1.00MB)");
}

TEST_F(View, TheBarIsClampedAndSweepsFromEmptyToFullInATenthOfASecond) {
  Step(1);
  // Clamped to 1, so the sweep ends at a full bar.
  view->SetProgress(1.7f);
  Step(5, 0.02f);  // 0.1 s of frame time, counting the step taken at the start
  EXPECT_FLOAT_EQ(Bar(), 1.0f);
  view->SetProgress(-1.0f);
  // 0.2 s, twice the sweep time, so the bar rests at the clamped target 0.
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
  // Were the first animation still running, it would go on pulling the bar up towards 1.
  EXPECT_LT(Bar(), reached);
  Step(10, 0.02f);
  EXPECT_FLOAT_EQ(Bar(), 0.0f);
  view->Setprogress(0.25f);
  // No frame is stepped in between: progress() returns the new target straight after the call,
  // wherever the bar stands.
  EXPECT_FLOAT_EQ(view->progress(), 0.25f);
}

}  // namespace
