// Game::Core::AssetUpdateView: the launcher's screen: the application's
// version, one line of state text, a progress bar and a modal tips window
// that is either the download question (text, Cancel, Confirm) or the error
// dialog (text, Confirm). It holds every text the player sees during the
// launch and decides nothing: it shows what the launcher tells it and hands
// the player's tap back through the callback it was given.
//
// Widgets, found at creation by path under the view's own object:
//   m_Progress     "Progress"                          transform
//   m_TxtVersion   "Progress/Top/TxtVersion"           label
//   m_TxtTips      "Progress/TxtTips"                  label
//   m_SliderValue  "Progress/SliderValue"              slider
//   m_Tips         "Tips"                              transform (window root)
//   m_TxtContent   "Tips/Window/TxtContent"            label
//   m_BtnCancel    "Tips/Window/Menus/BtnCancel"       button
//   m_BtnConfirm   "Tips/Window/Menus/BtnConfirm"      button
// A missing widget is logged once at creation ("[AssetUpdateView] Missing
// widget: <path>") and what would be shown on it is skipped.
//
// The tips window is hidden, the download question (Cancel shown, answer
// stored) or the error dialog (Cancel hidden, retry stored). A tap hides the
// window first and then runs one stored callback, the retry before the
// answer, so a callback may open the window again.
//
// Threads: main thread only. Lives as long as the launcher scene.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "Engine/Scene/Behaviour.h"
#include "Engine/Core/Routine.h"
#include "Engine/Scene/Transform.h"
#include "Engine/Reflection/TypeBuilder.h"
#include "Engine/UI/Button.h"
#include "Engine/UI/Label.h"
#include "Engine/UI/Slider.h"
#include "Platform/Packages/DownloadRecords.h"
#include "Scripts/Core/Assets/Update/UpdateState.h"

namespace Game::Core {

class AssetUpdateView : public Engine::Behaviour {
 public:
  AssetUpdateView() = default;

  // The bar's speed in value units per second: a full sweep takes 0.1 s.
  static constexpr float kProgressBarSpeed = 10.0f;
  // State texts and error texts by state; Error has an entry in neither.
  static const std::map<UpdateState, std::string> kStateTips;
  static const std::map<UpdateState, std::string> kErrorTips;
  static constexpr const char* kWifiDownloadMessage = "需要下载{0}MB文件，是否开始更新？(点取消将退出游戏）";
  static constexpr const char* kNoWifiDownloadMessage =
      "需要下载{0}MB文件，检查到您未连接到WIFI，是否继续？（点击取消将退出游戏）";

  // Shows the state's text; a state without one leaves the label as it is.
  void SetState(UpdateState state);
  // Opens the error dialog with the state's error text (Cancel hidden) and
  // keeps `callback` as the retry, replacing a stored one. A state without
  // an error text is logged at error level and opens nothing.
  void ShowError(UpdateState state, std::function<void()> callback = {});
  // Opens the download question (Cancel shown) for `totalBytes`, worded for
  // Wi-Fi or for mobile data by the network reachability; `callback` gets
  // true for Confirm and false for Cancel. `totalCount` is not shown.
  void ShowDownloadMessage(int32_t totalCount, int64_t totalBytes, std::function<void(bool)> callback);
  // Shows the download's progress text and moves the bar toward it.
  void UpdateDownloadData(const Platform::Packages::DownloadProgress& record);

  // The bar's value, 0 to 1; the setter moves it at once, without animation.
  float progress() const;
  void Setprogress(float value);
  // Moves the bar to `value` (clamped to 0..1) with animation, stopping a
  // running one.
  void SetProgress(float value);

  // "bytes / 1024 / 1024" with two decimals ("0.95" for 1,000,000 bytes).
  static std::string BytesToMb(int64_t bytes);

 protected:
  void OnCreate() override;

 private:
  ENGINE_TYPE_ACCESS;

  void InitProgress();
  void InitTips();
  void OnTipsClick(bool confirm);
  Engine::Routine ScrollProgressBar(float targetValue);
  template <class T>
  Engine::Ref<T> FindWidget(const Engine::Ref<Engine::Transform>& root, const std::string& path,
                            const std::string& fullPath);

  Engine::Ref<Engine::Transform> m_Progress;
  Engine::Ref<Engine::UI::Label> m_TxtVersion;
  Engine::Ref<Engine::UI::Label> m_TxtTips;
  Engine::Ref<Engine::UI::Slider> m_SliderValue;
  Engine::Ref<Engine::Transform> m_Tips;
  Engine::Ref<Engine::UI::Label> m_TxtContent;
  std::function<void()> m_TipsCallback;
  std::function<void(bool)> m_TipsConfirmCallback;
  Engine::Ref<Engine::UI::Button> m_BtnCancel;
  Engine::Ref<Engine::UI::Button> m_BtnConfirm;
};

}  // namespace Game::Core
