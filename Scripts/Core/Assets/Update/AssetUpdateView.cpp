/*
 * Fills the launcher's screen: it finds its widgets by path when created, then writes texts,
 * switches the tips window and moves the bar as its caller asks. Both dialogs share one window and
 * one handler, OnTipsClick, which passes the tap on through the callback stored by ShowError or
 * ShowDownloadMessage. Download records become a text with amounts in megabytes, and their
 * progress goes on to the bar, which a routine moves frame by frame. Widget references may be
 * null, so each use tests them first.
 */
#include "Scripts/Core/Assets/Update/AssetUpdateView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "Engine/App/Application.h"
#include "Engine/Scene/GameObject.h"
#include "Engine/Core/Log.h"
#include "Engine/Core/Time.h"
#include "Engine/Reflection/TypeRegistry.h"

namespace Game::Core {

namespace {

// Falls back to the number when the enum has no type information or the value has no entry there,
// so the log line in ShowError still identifies the state.
std::string StateName(UpdateState state) {
  if (const Engine::TypeInfo* type = Engine::TypeOf<UpdateState>()) {
    if (const auto* value = type->FindEnumValue(static_cast<int64_t>(state))) return value->name;
  }
  return std::to_string(static_cast<int32_t>(state));
}

// Works on its own copy of the text and replaces one "{0}" (three characters); a text without the
// mark comes back unchanged.
std::string ReplaceFirstItem(std::string text, const std::string& value) {
  auto at = text.find("{0}");
  if (at != std::string::npos) text.replace(at, 3, value);
  return text;
}

// Two decimals, halves away from zero, of the exact binary value, as the
// view's texts read: 0.125 gives 0.13 (printf would round that half to even,
// 0.12), while 1.005, stored as 1.00499999999999989..., gives 1.00.
std::string Fixed2(double value) {
  // Infinity and NaN print without a decimal point, which the digit handling below relies on
  // finding.
  if (!std::isfinite(value)) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    return buffer;
  }
  // The exact decimal expansion: a double has at most 309 integer and 1074
  // fractional digits, so nothing is rounded before the third decimal is read.
  char buffer[1500];
  // The sign is dropped here and put back at the end. The longest result, 309 digits, the point,
  // 1080 decimals and the terminator, takes 1391 characters and fits the buffer.
  std::snprintf(buffer, sizeof buffer, "%.1080f", std::fabs(value));
  std::string digits(buffer);
  const size_t point = digits.find('.');
  // Since the expansion is exact, the third decimal alone decides: 5 or more means at least half.
  // For 0.125 the kept digits are "012", rounding up makes "013", and the result reads 0.13.
  const bool up = digits[point + 3] >= '5';
  std::string kept = digits.substr(0, point) + digits.substr(point + 1, 2);  // the value times 100, truncated
  if (up) {
    // Adds one to the decimal text, turning trailing nines into zeros. For 9.999 the kept "999"
    // becomes "000", the index reaches 0 and a leading 1 gives "1000", read as 10.00.
    size_t i = kept.size();
    while (i > 0 && kept[i - 1] == '9') kept[--i] = '0';
    if (i == 0) kept.insert(kept.begin(), '1');
    else ++kept[i - 1];
  }
  std::string out = kept.substr(0, kept.size() - 2) + "." + kept.substr(kept.size() - 2);
  // A negative value that rounds to zero reads 0.00, without a sign.
  if (value < 0 && kept.find_first_not_of('0') != std::string::npos) out.insert(out.begin(), '-');
  return out;
}

// The approximate equality of two single-precision values the bar uses.
bool Approximately(float a, float b) {
  // The tolerance grows with the larger value, about 0.000001 near 1. The tiny floor matters at
  // zero: two zeros differ by 0, and the strict comparison needs a limit above 0 to call them
  // equal.
  float scale = std::max(std::fabs(a), std::fabs(b));
  return std::fabs(b - a) < std::max(0.000001f * scale, std::numeric_limits<float>::denorm_min() * 8.0f);
}

}  // namespace

const std::map<UpdateState, std::string> AssetUpdateView::kStateTips = {
    {UpdateState::Initialize, "正在初始化资源系统..."},
    {UpdateState::RequestVersion, "正在请求版本号..."},
    {UpdateState::UpdateManifest, "正在更新资源清单..."},
    {UpdateState::CreateDownloader, "正在准备更新..."},
    {UpdateState::DownloadFiles, "正在下载资源文件..."},
    {UpdateState::ClearCache, "正在清理缓存文件..."},
    {UpdateState::StartGame, "正在启动游戏..."},
};

const std::map<UpdateState, std::string> AssetUpdateView::kErrorTips = {
    {UpdateState::Initialize, "资源初始化失败，请重试或检查网络连接。"},
    {UpdateState::RequestVersion, "请求资源版本失败，请重试。"},
    {UpdateState::UpdateManifest, "更新资源清单失败，请重试。"},
    {UpdateState::CreateDownloader, "创建下载器失败，请重试。"},
    {UpdateState::DownloadFiles, "下载资源文件失败，请检查网络连接或重试。"},
    {UpdateState::ClearCache, "清理缓存文件失败，请重试。"},
    {UpdateState::StartGame, "启动游戏失败，请重试。"},
};

// ---------------------------------------------------------------------------
// Creation

void AssetUpdateView::OnCreate() {
  InitProgress();
  InitTips();
}

// A null root gives a null result, so when a parent is missing each child looked up under it is
// logged as well. `path` is relative to the root; `fullPath` is used only in the log.
template <class T>
Engine::Ref<T> AssetUpdateView::FindWidget(const Engine::Ref<Engine::Transform>& root, const std::string& path,
                                           const std::string& fullPath) {
  Engine::Ref<T> found;
  if (root) {
    if (auto transform = root->Find(path)) {
      if constexpr (std::is_same_v<T, Engine::Transform>) {
        found = transform;
      } else {
        found = transform->GetComponent<T>();
      }
    }
  }
  // What the view would show on a missing widget is skipped; the launch goes on.
  if (!found) Engine::Log::Error("[AssetUpdateView] Missing widget: " + fullPath, this);
  return found;
}

// m_Progress has to be found first, because the other three lookups start from it.
void AssetUpdateView::InitProgress() {
  auto self = GetTransform();
  m_Progress = FindWidget<Engine::Transform>(self, "Progress", "Progress");
  m_TxtVersion = FindWidget<Engine::UI::Label>(m_Progress, "Top/TxtVersion", "Progress/Top/TxtVersion");
  m_TxtTips = FindWidget<Engine::UI::Label>(m_Progress, "TxtTips", "Progress/TxtTips");
  m_SliderValue = FindWidget<Engine::UI::Slider>(m_Progress, "SliderValue", "Progress/SliderValue");
  if (m_TxtVersion) m_TxtVersion->SetText(Engine::Application::Version());
  if (m_SliderValue) m_SliderValue->SetValue(0.0f);
}

void AssetUpdateView::InitTips() {
  auto self = GetTransform();
  m_Tips = FindWidget<Engine::Transform>(self, "Tips", "Tips");
  if (m_Tips) m_Tips->GetGameObject()->SetActive(false);
  auto window = FindWidget<Engine::Transform>(m_Tips, "Window", "Tips/Window");
  m_TxtContent = FindWidget<Engine::UI::Label>(window, "TxtContent", "Tips/Window/TxtContent");
  m_BtnCancel = FindWidget<Engine::UI::Button>(window, "Menus/BtnCancel", "Tips/Window/Menus/BtnCancel");
  m_BtnConfirm = FindWidget<Engine::UI::Button>(window, "Menus/BtnConfirm", "Tips/Window/Menus/BtnConfirm");
  // The buttons keep these handlers, so they hold the view weakly and do not extend its life. A
  // tap that arrives once the view is gone or destroyed does nothing.
  std::weak_ptr<AssetUpdateView> weak = std::static_pointer_cast<AssetUpdateView>(shared_from_this());
  auto click = [weak](bool confirm) {
    return [weak, confirm] {
      if (auto view = weak.lock(); view && !view->IsDestroyed()) view->OnTipsClick(confirm);
    };
  };
  if (m_BtnCancel) m_BtnCancel->Clicked().Add(click(false));
  if (m_BtnConfirm) m_BtnConfirm->Clicked().Add(click(true));
}

// ---------------------------------------------------------------------------
// State text, dialogs

void AssetUpdateView::SetState(UpdateState state) {
  auto it = kStateTips.find(state);
  if (it != kStateTips.end() && m_TxtTips) m_TxtTips->SetText(it->second);
}

void AssetUpdateView::ShowError(UpdateState state, std::function<void()> callback) {
  // The lookup comes before any change, so a state without a text leaves the window and the stored
  // retry as they were.
  auto it = kErrorTips.find(state);
  if (it == kErrorTips.end()) {
    Engine::Log::Error("[AssetUpdateView] Unknown error: " + StateName(state), this);
    return;
  }
  if (m_Tips) m_Tips->GetGameObject()->SetActive(true);
  if (m_BtnCancel) m_BtnCancel->GetGameObject()->SetActive(false);
  if (m_TxtContent) m_TxtContent->SetText(it->second);
  m_TipsCallback = std::move(callback);
}

void AssetUpdateView::ShowDownloadMessage(int32_t totalCount, int64_t totalBytes, std::function<void(bool)> callback) {
  (void)totalCount;
  if (m_Tips) m_Tips->GetGameObject()->SetActive(true);
  if (m_BtnCancel) m_BtnCancel->GetGameObject()->SetActive(true);
  // Any other reachability, no connection included, gets the second wording.
  bool wifi = Engine::Application::InternetReachability() == Engine::NetworkReachability::ReachableViaLocalAreaNetwork;
  std::string text = ReplaceFirstItem(wifi ? kWifiDownloadMessage : kNoWifiDownloadMessage, BytesToMb(totalBytes));
  if (m_TxtContent) m_TxtContent->SetText(std::move(text));
  m_TipsConfirmCallback = std::move(callback);
}

void AssetUpdateView::OnTipsClick(bool confirm) {
  if (m_Tips) m_Tips->GetGameObject()->SetActive(false);
  if (m_TipsCallback) {
    // Taken out before it runs, so a retry that opens the dialog again keeps
    // the retry it stores.
    auto callback = std::move(m_TipsCallback);
    // A moved-from std::function has an unspecified state; the reset makes the next test for a
    // stored callback reliable.
    m_TipsCallback = nullptr;
    callback();
  } else if (m_TipsConfirmCallback) {
    auto callback = std::move(m_TipsConfirmCallback);
    m_TipsConfirmCallback = nullptr;
    callback(confirm);
  }
}

// ---------------------------------------------------------------------------
// Progress

void AssetUpdateView::UpdateDownloadData(const Platform::Packages::DownloadProgress& record) {
  // With progress 0.5 and 1,048,576 of 2,097,152 bytes, the text ends in "50.00%(1.00MB/2.00MB)".
  float percent = record.progress * 100.0f;
  std::string text = ReplaceFirstItem("正在为您下载更新包...{0}%", Fixed2(percent)) + "(" +
                     BytesToMb(record.currentDownloadBytes) + "MB/" + BytesToMb(record.totalDownloadBytes) + "MB)";
  if (m_TxtTips) m_TxtTips->SetText(std::move(text));
  SetProgress(record.progress);
}

float AssetUpdateView::progress() const { return m_SliderValue ? m_SliderValue->Value() : 0.0f; }

void AssetUpdateView::Setprogress(float value) {
  if (m_SliderValue) m_SliderValue->SetValue(value);
}

void AssetUpdateView::SetProgress(float value) {
  // Stops every routine of this component, so that two bar routines never pull the slider toward
  // different targets. Another routine started on the view would be stopped here too.
  StopAllCoroutines();
  // A view whose object is inactive cannot run the bar's routine: the bar
  // then jumps to the value.
  if (!GetGameObject()->IsActiveInHierarchy()) return Setprogress(value);
  StartCoroutine(ScrollProgressBar(value));
}

Engine::Routine AssetUpdateView::ScrollProgressBar(float targetValue) {
  targetValue = std::clamp(targetValue, 0.0f, 1.0f);
  while (m_SliderValue && !Approximately(m_SliderValue->Value(), targetValue)) {
    float current = m_SliderValue->Value();
    float step = Engine::Time::Delta() * kProgressBarSpeed;
    float distance = targetValue - current;
    m_SliderValue->SetValue(std::fabs(distance) <= step ? targetValue : current + (distance > 0 ? step : -step));
    // Without this wait the loop would run to the target within one frame and no movement would be
    // seen.
    co_await Engine::NextFrame();
  }
}

std::string AssetUpdateView::BytesToMb(int64_t bytes) {
  // Converting to double before dividing keeps the fraction: 1,572,864 bytes give 1.50, where
  // integer division would give 1.
  return Fixed2(static_cast<double>(bytes) / 1024.0 / 1024.0);
}

}  // namespace Game::Core

// Only the base type is declared here; the widget fields are filled by path in OnCreate.
ENGINE_TYPE(Game::Core::AssetUpdateView, type.Base<Engine::Behaviour>();)
