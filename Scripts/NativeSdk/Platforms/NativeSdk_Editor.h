// NativeSdk::NativeSdk_Editor: the platform component without a native side.
// Every request succeeds: InitSdk, Login, Logout and Pay answer after 0.1
// seconds of game time (a routine each, so an answer never comes when the
// component is destroyed or deactivated first), GetDistinctId answers
// "test_distinctId" before it returns, reports only reach the log, and no
// failure, exit or other answer is raised.
//
// The simulated login's account has UserData's defaults and the user id
// stored in the preference "G_UID", or "User" and a random six-digit number
// when none is stored (the simulation never writes the preference).
//
// Threads: main thread only.
#pragma once

#include <optional>
#include <string>

#include "Engine/Core/Routine.h"
#include "Engine/Scene/Behaviour.h"
#include "Scripts/NativeSdk/NativeSdkEvents.h"

namespace NativeSdk {

class NativeSdk_Editor : public Engine::Behaviour, public NativeSdkEvents {
 public:
  NativeSdk_Editor() = default;

  void InitSdk() override;
  void Login() override;
  void Logout() override;
  void Pay(const std::string& data) override;
  void ReportRoleEvent(const std::string& data) override;
  void GetDistinctId() override;
  void RegisterDynamicSuperProperties(const GetFuncMap& getFuncMap) override;
  void ReportData(const std::string& eventName, const PropertyMap& data) override;

  // Does nothing.
  void ExitGame();

  // The answers, named like the Android binding's.
  void OnInitSuc(const OptionalText& messageJson = std::nullopt);
  void OnInitFailed(const OptionalText& messageJson = std::nullopt);
  void OnLoginSuc(const OptionalText& resultString = std::nullopt);
  void OnLoginFailed(const OptionalText& message);
  void OnLogout(const OptionalText& message = std::string());
  void OnPaySuc(const OptionalText& messageJson = std::nullopt);
  void OnPayFail(const OptionalText& messageJson);
  void OnExit();
  void OnResult(const OptionalText& message);

 private:
  static constexpr const char* kUIDKey = "G_UID";

  // Waits 0.1 seconds of game time, then runs `answer` once.
  Engine::Routine AnswerLater(void (NativeSdk_Editor::*answer)());
  void AnswerInit() { OnInitSuc(); }
  void AnswerLogin() { OnLoginSuc(); }
  void AnswerLogout() { OnLogout(std::string()); }
  void AnswerPay() { OnPaySuc(); }
};

}  // namespace NativeSdk
