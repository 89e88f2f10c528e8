// NativeSdk_Editor: the simulated requests, their delayed answers and the
// simulated login.
#include "Scripts/NativeSdk/Platforms/NativeSdk_Editor.h"

#include <string>

#include "Engine/Assets/Preferences.h"
#include "Engine/Core/Log.h"
#include "Engine/Core/Random.h"
#include "Engine/Reflection/TypeBuilder.h"
#include "Scripts/NativeSdk/SdkManager.h"

ENGINE_TYPE(NativeSdk::NativeSdk_Editor,
  type.NotPublic().Base<Engine::Behaviour>();
)

namespace NativeSdk {

Engine::Routine NativeSdk_Editor::AnswerLater(void (NativeSdk_Editor::*answer)()) {
  co_await Engine::WaitForSeconds(0.1f);
  (this->*answer)();
}

void NativeSdk_Editor::InitSdk() { StartCoroutine(AnswerLater(&NativeSdk_Editor::AnswerInit)); }
void NativeSdk_Editor::Login() { StartCoroutine(AnswerLater(&NativeSdk_Editor::AnswerLogin)); }
void NativeSdk_Editor::Logout() { StartCoroutine(AnswerLater(&NativeSdk_Editor::AnswerLogout)); }
void NativeSdk_Editor::Pay(const std::string&) { StartCoroutine(AnswerLater(&NativeSdk_Editor::AnswerPay)); }

void NativeSdk_Editor::ReportRoleEvent(const std::string& data) { Engine::Log::Info("[SdkManager] 数据上报\n" + data, this); }

void NativeSdk_Editor::GetDistinctId() { OnGetDistinctIdEvent.Invoke(std::string("test_distinctId")); }

void NativeSdk_Editor::RegisterDynamicSuperProperties(const GetFuncMap&) {}

void NativeSdk_Editor::ReportData(const std::string& eventName, const PropertyMap& data) {
  Engine::Log::Info("[SdkManager] 模拟数据上报\n" + eventName + "\n" + PropertiesToJson(data), this);
}

void NativeSdk_Editor::ExitGame() {}

void NativeSdk_Editor::OnInitSuc(const OptionalText& messageJson) {
  Engine::Log::Info("[SdkManager] 初始化成功消息", this);
  OnInitSucEvent.Invoke(messageJson);
}

void NativeSdk_Editor::OnInitFailed(const OptionalText&) {}

void NativeSdk_Editor::OnLoginSuc(const OptionalText& resultString) {
  Engine::Log::Info("[SdkManager] 登录成功消息", this);
  UserData user;
  // Drawn at every login, also when the preference holds the id.
  const std::string fallback = "User" + std::to_string(Engine::Random::Range(100000, 999999));
  user.user_id = Engine::Preferences::HasKey(kUIDKey) ? Engine::Preferences::GetString(kUIDKey) : fallback;
  SdkManager::Instance()->SetUserData(std::move(user));
  OnLoginSucEvent.Invoke(resultString);
}

void NativeSdk_Editor::OnLoginFailed(const OptionalText&) {}

void NativeSdk_Editor::OnLogout(const OptionalText&) {
  Engine::Log::Info("[SdkManager] 注销成功消息", this);
  OnLogoutEvent.Invoke();
}

void NativeSdk_Editor::OnPaySuc(const OptionalText& messageJson) {
  Engine::Log::Info("[SdkManager] 支付成功消息", this);
  OnPaySucEvent.Invoke(messageJson);
}

void NativeSdk_Editor::OnPayFail(const OptionalText&) {}
void NativeSdk_Editor::OnExit() {}
void NativeSdk_Editor::OnResult(const OptionalText&) {}

}  // namespace NativeSdk
