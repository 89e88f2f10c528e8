// NativeSdk::NativeSdk_Android: the platform component on Android. Every
// request is a static call on the app's Java bridge class
// com.tavo.native_sdk.SdkBridge with the name of this component's scene
// object ("NativeSdk"), where the native side sends its answers: engine
// messages (Engine::Messages::Post, from Java through the player class's
// SendMessage) that name one of the public answer methods below. Each answer
// logs its line and then raises its event.
//
// No log line shows the login's access token: where the login answer or its
// JSON part is quoted, the value of every "new_sign" member is masked.
//
// Failures: before InitSdk every request but Pay and ReportRoleEvent throws
// Engine::MissingObjectError; Pay and ReportRoleEvent log any failure of
// their bridge call with its stack trace; the other requests let a Java
// failure (Platform::Java::JavaError) reach the caller. An answer whose JSON
// does not read, or whose handler throws, throws to the message delivery
// (which logs it), except the login answer, which logs its own failures.
//
// Also here: SimpleMessage (the JSON body of the init and payment answers)
// and DynamicSuperPropertiesHandler (a Java proxy of
// sorvan.vq.channel.util.IHandler over a value getter).
//
// Threads: main thread, except DynamicSuperPropertiesHandler::Invoke, which
// runs on the Java thread that asks for the value, without a lock.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Engine/Scene/Behaviour.h"
#include "Platform/Java/JavaObject.h"
#include "Platform/Java/JavaProxy.h"
#include "Scripts/NativeSdk/NativeSdkEvents.h"

namespace NativeSdk {

class SimpleMessage {
 public:
  std::optional<std::string> message;
};

class DynamicSuperPropertiesHandler : public Platform::Java::Proxy {
 public:
  DynamicSuperPropertiesHandler(std::string key, ValueGetter getFunc);

  // getKey answers the key, getValue calls the getter at every call.
  Platform::Java::Value Invoke(const std::string& method, const std::vector<Platform::Java::Value>& args) override;

 private:
  std::string _key;
  ValueGetter _getFunc;
};

class NativeSdk_Android : public Engine::Behaviour, public NativeSdkEvents {
 public:
  NativeSdk_Android() = default;

  void InitSdk() override;
  void Login() override;
  void Logout() override;
  void Pay(const std::string& data) override;
  void ReportRoleEvent(const std::string& data) override;
  void GetDistinctId() override;
  void RegisterDynamicSuperProperties(const GetFuncMap& getFuncMap) override;
  void ReportData(const std::string& eventName, const PropertyMap& data) override;

  // Asks the native side to end the game.
  void ExitGame();

  // The answers of the native side.
  void OnInitSuc(const std::string& messageJson);
  void OnInitFailed(const std::string& messageJson);
  void OnLoginSuc(const std::string& resultString);
  void OnLoginFailed(const std::string& message);
  void OnLogout(const std::string& message);
  void OnPaySuc(const std::string& messageJson);
  void OnPayFail(const std::string& messageJson);
  void OnExit();
  void OnResult(const std::string& message);
  void OnGetDistinctId(const std::string& distinctId);

 private:
  // The static call `method` with the object name and `args`.
  void CallAndroidMethod(const std::string& method, const std::string& args = std::string());
  const Platform::Java::Class& Bridge() const;

  Platform::Java::Class _sdkBridge;
};

}  // namespace NativeSdk
