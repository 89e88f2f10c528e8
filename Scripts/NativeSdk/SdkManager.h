// NativeSdk::SdkManager: the game code's one entry to the channel SDK, a
// component on a scene object of its own ("SdkManager") that survives scene
// loads. It does no native work itself: InitSdk creates the child scene
// object "NativeSdk" with a platform component (INativeSdk) and from then on
// every request and every event subscription goes to that component.
//
// The platform component: the Android binding (NativeSdk_Android) when a
// Java VM runs in the process and the app's bridge class
// com.tavo.native_sdk.SdkBridge can be found in it, otherwise the simulation
// (NativeSdk_Editor), which answers without a native side.
//
// Calling order: InitSdk first. Before it, every operation and every event
// subscription throws Engine::MissingObjectError, before attaching or
// sending anything; RegisterDynamicSuperProperties and ReportData log that
// failure instead. Failures that the platform lets out of a request reach the
// caller; handlers the call attached before stay attached.
//
// A second InitSdk adds a second child "NativeSdk" (placed first, so that it
// receives the native answers) and talks to it from then on; the earlier
// child keeps its component and handlers.
//
// Callbacks given to a request are one-shot: each removes itself on the first
// raise of its event and then runs; the handler for the other outcome stays
// attached until its own event is raised. No answer has a time-out.
//
// Also here: PaymentInfo and SubmitEventData, written as compact JSON in
// field order (a text never set is written as null).
//
// Threads: main thread only. No lock is taken.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Engine/Core/Event.h"
#include "Engine/Scene/Behaviour.h"
#include "Scripts/NativeSdk/INativeSdk.h"
#include "Scripts/NativeSdk/UserData.h"

namespace NativeSdk {

class PaymentInfo {
 public:
  std::optional<std::string> callBackUrl;
  std::optional<std::string> extension;
  std::optional<std::string> orderId;
  std::optional<std::string> partyName;
  int32_t price = 0;
  std::optional<std::string> productDesc;
  std::optional<std::string> productId;
  std::optional<std::string> productName;
  int32_t ratio = 0;
  int32_t remainCoinNum = 0;
  std::optional<std::string> roleId;
  int32_t roleLevel = 0;
  std::optional<std::string> roleName;
  int32_t serverId = 0;
  std::optional<std::string> serverName;
  int32_t totalPrice = 0;
  std::optional<std::string> vip;
};

class SubmitEventData {
 public:
  int32_t eventType = 0;
  std::optional<std::string> serverId;
  std::optional<std::string> serverName;
  std::optional<std::string> roleId;
  std::optional<std::string> roleName;
  int32_t roleLevel = 0;
  std::optional<std::string> professionId;
  std::optional<std::string> profession;
  std::optional<std::string> power;
  int32_t vip = 0;
  std::optional<std::string> roleGender;
  int32_t payTotal = 0;
  int32_t remainCoinNum = 0;
  std::optional<std::string> partyId;
  std::optional<std::string> partyName;
  int32_t partyRoleId = 0;
  std::optional<std::string> partyRoleName;
  int32_t roleServerDay = 0;
  std::optional<std::string> balance;
  std::optional<std::string> friend_;  // "friend" in the JSON
};

class NativeSdk_Android;
class NativeSdk_Editor;

class SdkManager : public Engine::Behaviour {
 public:
  using TextCallback = std::function<void(const OptionalText&)>;

  SdkManager() = default;

  // The facade: the live one found before, else the first SdkManager among
  // the loaded scenes, else a new one on a new scene object "SdkManager".
  static Engine::Ref<SdkManager> Instance();

  void InitSdk(TextCallback successCallback = {}, TextCallback failureCallback = {});
  void Login(TextCallback successCallback = {}, TextCallback failureCallback = {});
  void Logout(VoidHandler callback = {});
  void Pay(const PaymentInfo& payment, TextCallback successCallback = {}, TextCallback failureCallback = {});
  void ReportEvent(const SubmitEventData& eventData);
  // Stores the delivered id in distinct_id, then calls `callback` (which may
  // be empty: then the id is only stored).
  void GetDistinctId(TextCallback callback);
  // Never throws: a failure is logged.
  void RegisterDynamicSuperProperties(const GetFuncMap& getFuncMap);
  // Never throws: a failure is logged. No properties send an empty map.
  void ReportData(const std::string& eventName, const std::optional<PropertyMap>& properties = std::nullopt);

  // The account of the last successful login; empty before the first.
  // Valid until the next login.
  const std::optional<::NativeSdk::UserData>& UserData() const noexcept { return m_UserData; }
  // The distinct id last delivered to GetDistinctId; empty before the first.
  const OptionalText& distinct_id() const noexcept { return m_DistinctId; }

  // The events, forwarded to the current platform component.
  Engine::EventHandle AddOnInitSucEvent(TextHandler handler);
  void RemoveOnInitSucEvent(Engine::EventHandle handle);
  Engine::EventHandle AddOnInitFailedEvent(TextHandler handler);
  void RemoveOnInitFailedEvent(Engine::EventHandle handle);
  Engine::EventHandle AddOnLoginSucEvent(TextHandler handler);
  void RemoveOnLoginSucEvent(Engine::EventHandle handle);
  Engine::EventHandle AddOnLoginFailedEvent(TextHandler handler);
  void RemoveOnLoginFailedEvent(Engine::EventHandle handle);
  Engine::EventHandle AddOnLogoutEvent(VoidHandler handler);
  void RemoveOnLogoutEvent(Engine::EventHandle handle);
  // The payment-success event (the platform's OnPaySucEvent).
  Engine::EventHandle AddOnGetSucEvent(TextHandler handler);
  void RemoveOnGetSucEvent(Engine::EventHandle handle);
  Engine::EventHandle AddOnPayFailedEvent(TextHandler handler);
  void RemoveOnPayFailedEvent(Engine::EventHandle handle);
  Engine::EventHandle AddOnExitEvent(VoidHandler handler);
  void RemoveOnExitEvent(Engine::EventHandle handle);
  Engine::EventHandle AddOnResultEvent(TextHandler handler);
  void RemoveOnResultEvent(Engine::EventHandle handle);
  Engine::EventHandle AddOnGetDistinctIdEvent(TextHandler handler);
  void RemoveOnGetDistinctIdEvent(Engine::EventHandle handle);

 protected:
  void OnCreate() override;

 private:
  friend class NativeSdk_Android;
  friend class NativeSdk_Editor;

  // Written only by the platform components.
  void SetUserData(::NativeSdk::UserData value) { m_UserData = std::move(value); }
  // The platform component; throws MissingObjectError before InitSdk.
  INativeSdk& Platform() const;

  // A handler that removes itself from its event (through `remove`) and
  // then calls `callback`.
  using AddText = Engine::EventHandle (SdkManager::*)(TextHandler);
  using RemoveHandle = void (SdkManager::*)(Engine::EventHandle);
  void AttachOnce(AddText add, RemoveHandle remove, TextCallback callback);

  Engine::Ref<INativeSdk> _nativeSdk;
  std::optional<::NativeSdk::UserData> m_UserData;
  OptionalText m_DistinctId;
};

}  // namespace NativeSdk
