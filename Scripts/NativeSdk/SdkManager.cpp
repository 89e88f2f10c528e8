// SdkManager: the facade's lookup, the platform choice, the requests with
// their one-shot handlers, and the forwarded events. The records' types are
// registered here too.
#include "Scripts/NativeSdk/SdkManager.h"

#include <exception>
#include <memory>

#include "Engine/Core/Log.h"
#include "Engine/Reflection/JsonRecords.h"
#include "Engine/Reflection/TypeBuilder.h"
#include "Engine/Scene/GameObject.h"
#include "Engine/Scene/SceneManager.h"
#include "Engine/Scene/Transform.h"
#include "Platform/Java/JavaObject.h"
#include "Platform/Java/JavaVm.h"
#include "Scripts/NativeSdk/Platforms/NativeSdk_Android.h"
#include "Scripts/NativeSdk/Platforms/NativeSdk_Editor.h"

ENGINE_TYPE(NativeSdk::PaymentInfo,
  type.Field("callBackUrl", &Self::callBackUrl)
      .Field("extension", &Self::extension)
      .Field("orderId", &Self::orderId)
      .Field("partyName", &Self::partyName)
      .Field("price", &Self::price)
      .Field("productDesc", &Self::productDesc)
      .Field("productId", &Self::productId)
      .Field("productName", &Self::productName)
      .Field("ratio", &Self::ratio)
      .Field("remainCoinNum", &Self::remainCoinNum)
      .Field("roleId", &Self::roleId)
      .Field("roleLevel", &Self::roleLevel)
      .Field("roleName", &Self::roleName)
      .Field("serverId", &Self::serverId)
      .Field("serverName", &Self::serverName)
      .Field("totalPrice", &Self::totalPrice)
      .Field("vip", &Self::vip);
)

ENGINE_TYPE(NativeSdk::SubmitEventData,
  type.Field("eventType", &Self::eventType)
      .Field("serverId", &Self::serverId)
      .Field("serverName", &Self::serverName)
      .Field("roleId", &Self::roleId)
      .Field("roleName", &Self::roleName)
      .Field("roleLevel", &Self::roleLevel)
      .Field("professionId", &Self::professionId)
      .Field("profession", &Self::profession)
      .Field("power", &Self::power)
      .Field("vip", &Self::vip)
      .Field("roleGender", &Self::roleGender)
      .Field("payTotal", &Self::payTotal)
      .Field("remainCoinNum", &Self::remainCoinNum)
      .Field("partyId", &Self::partyId)
      .Field("partyName", &Self::partyName)
      .Field("partyRoleId", &Self::partyRoleId)
      .Field("partyRoleName", &Self::partyRoleName)
      .Field("roleServerDay", &Self::roleServerDay)
      .Field("balance", &Self::balance)
      .Field("friend", &Self::friend_);
)

ENGINE_TYPE(NativeSdk::SdkManager,
  type.Base<Engine::Behaviour>();
)

namespace NativeSdk {

namespace {

// The facade that Instance() found or created; one per process, owned here.
Engine::Ref<SdkManager>& InstanceSlot() {
  static auto* slot = new Engine::Ref<SdkManager>();  // never destroyed: outlives every scene object
  return *slot;
}

constexpr const char* kBridgeClass = "com.tavo.native_sdk.SdkBridge";

// The Android binding serves when a Java VM runs in the process and holds the
// app's bridge class; otherwise the simulation answers.
bool HasAndroidBridge() {
  if (!Platform::Java::Vm::IsRunning()) return false;
  try {
    Platform::Java::Class::Find(kBridgeClass);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

Engine::Ref<SdkManager> SdkManager::Instance() {
  Engine::Ref<SdkManager>& slot = InstanceSlot();
  if (slot) return slot;
  slot = Engine::SceneManager::FindFirst<SdkManager>();
  if (!slot) {
    Engine::Ref<Engine::GameObject> go = Engine::GameObject::Create("SdkManager");
    slot = go->AddComponent<SdkManager>();
  }
  return slot;
}

void SdkManager::OnCreate() { Engine::SceneManager::KeepAcrossSceneLoads(GetGameObject()); }

INativeSdk& SdkManager::Platform() const {
  if (!_nativeSdk.IsPresent()) {
    throw Engine::MissingObjectError("[SdkManager] The SDK is not initialised: call InitSdk first.");
  }
  return *_nativeSdk;
}

void SdkManager::AttachOnce(AddText add, RemoveHandle remove, TextCallback callback) {
  auto handle = std::make_shared<Engine::EventHandle>();
  *handle = (this->*add)([this, remove, handle, callback = std::move(callback)](const OptionalText& text) {
    (this->*remove)(*handle);
    callback(text);
  });
}

void SdkManager::InitSdk(TextCallback successCallback, TextCallback failureCallback) {
  Engine::Ref<Engine::GameObject> child = Engine::GameObject::Create("NativeSdk");
  child->GetTransform()->SetParent(GetGameObject()->GetTransform(), true);
  // The message delivery picks the first object named "NativeSdk": after a
  // second InitSdk the newest component, which the facade now talks to,
  // receives the native side's answers.
  child->GetTransform()->SetAsFirstSibling();
  if (HasAndroidBridge()) {
    _nativeSdk = child->AddComponent<NativeSdk_Android>();
  } else {
    _nativeSdk = child->AddComponent<NativeSdk_Editor>();
  }
  if (successCallback) AttachOnce(&SdkManager::AddOnInitSucEvent, &SdkManager::RemoveOnInitSucEvent, std::move(successCallback));
  if (failureCallback) AttachOnce(&SdkManager::AddOnInitFailedEvent, &SdkManager::RemoveOnInitFailedEvent, std::move(failureCallback));
  Platform().InitSdk();
}

void SdkManager::Login(TextCallback successCallback, TextCallback failureCallback) {
  INativeSdk& platform = Platform();
  if (successCallback) AttachOnce(&SdkManager::AddOnLoginSucEvent, &SdkManager::RemoveOnLoginSucEvent, std::move(successCallback));
  if (failureCallback) AttachOnce(&SdkManager::AddOnLoginFailedEvent, &SdkManager::RemoveOnLoginFailedEvent, std::move(failureCallback));
  platform.Login();
}

void SdkManager::Logout(VoidHandler callback) {
  INativeSdk& platform = Platform();
  if (callback) {
    auto handle = std::make_shared<Engine::EventHandle>();
    *handle = AddOnLogoutEvent([this, handle, callback = std::move(callback)] {
      RemoveOnLogoutEvent(*handle);
      callback();
    });
  }
  platform.Logout();
}

void SdkManager::Pay(const PaymentInfo& payment, TextCallback successCallback, TextCallback failureCallback) {
  INativeSdk& platform = Platform();
  const std::string json = Engine::JsonRecords::ToJson(payment);
  if (successCallback) AttachOnce(&SdkManager::AddOnGetSucEvent, &SdkManager::RemoveOnGetSucEvent, std::move(successCallback));
  if (failureCallback) AttachOnce(&SdkManager::AddOnPayFailedEvent, &SdkManager::RemoveOnPayFailedEvent, std::move(failureCallback));
  platform.Pay(json);
}

void SdkManager::ReportEvent(const SubmitEventData& eventData) {
  INativeSdk& platform = Platform();
  platform.ReportRoleEvent(Engine::JsonRecords::ToJson(eventData));
}

void SdkManager::GetDistinctId(TextCallback callback) {
  INativeSdk& platform = Platform();
  auto handle = std::make_shared<Engine::EventHandle>();
  *handle = AddOnGetDistinctIdEvent([this, handle, callback = std::move(callback)](const OptionalText& id) {
    RemoveOnGetDistinctIdEvent(*handle);
    m_DistinctId = id;
    if (callback) callback(id);
  });
  platform.GetDistinctId();
}

void SdkManager::RegisterDynamicSuperProperties(const GetFuncMap& getFuncMap) {
  try {
    Platform().RegisterDynamicSuperProperties(getFuncMap);
  } catch (const std::exception& e) {
    Engine::Log::Error(std::string("[SdkManager] RegisterDynamicSuperProperties error: ") + e.what(), this);
  }
}

void SdkManager::ReportData(const std::string& eventName, const std::optional<PropertyMap>& properties) {
  try {
    if (!properties) {
      Engine::Log::Info("ReportData event data is empty:\n" + eventName, this);
      Platform().ReportData(eventName, PropertyMap{});
    } else {
      Platform().ReportData(eventName, *properties);
    }
  } catch (const std::exception& e) {
    Engine::Log::Error(std::string("[SdkManager] ReportData error: ") + e.what(), this);
  }
}

Engine::EventHandle SdkManager::AddOnInitSucEvent(TextHandler h) { return Platform().AddOnInitSucEvent(std::move(h)); }
void SdkManager::RemoveOnInitSucEvent(Engine::EventHandle h) { Platform().RemoveOnInitSucEvent(h); }
Engine::EventHandle SdkManager::AddOnInitFailedEvent(TextHandler h) { return Platform().AddOnInitFailedEvent(std::move(h)); }
void SdkManager::RemoveOnInitFailedEvent(Engine::EventHandle h) { Platform().RemoveOnInitFailedEvent(h); }
Engine::EventHandle SdkManager::AddOnLoginSucEvent(TextHandler h) { return Platform().AddOnLoginSucEvent(std::move(h)); }
void SdkManager::RemoveOnLoginSucEvent(Engine::EventHandle h) { Platform().RemoveOnLoginSucEvent(h); }
Engine::EventHandle SdkManager::AddOnLoginFailedEvent(TextHandler h) { return Platform().AddOnLoginFailedEvent(std::move(h)); }
void SdkManager::RemoveOnLoginFailedEvent(Engine::EventHandle h) { Platform().RemoveOnLoginFailedEvent(h); }
Engine::EventHandle SdkManager::AddOnLogoutEvent(VoidHandler h) { return Platform().AddOnLogoutEvent(std::move(h)); }
void SdkManager::RemoveOnLogoutEvent(Engine::EventHandle h) { Platform().RemoveOnLogoutEvent(h); }
Engine::EventHandle SdkManager::AddOnGetSucEvent(TextHandler h) { return Platform().AddOnPaySucEvent(std::move(h)); }
void SdkManager::RemoveOnGetSucEvent(Engine::EventHandle h) { Platform().RemoveOnPaySucEvent(h); }
Engine::EventHandle SdkManager::AddOnPayFailedEvent(TextHandler h) { return Platform().AddOnPayFailedEvent(std::move(h)); }
void SdkManager::RemoveOnPayFailedEvent(Engine::EventHandle h) { Platform().RemoveOnPayFailedEvent(h); }
Engine::EventHandle SdkManager::AddOnExitEvent(VoidHandler h) { return Platform().AddOnExitEvent(std::move(h)); }
void SdkManager::RemoveOnExitEvent(Engine::EventHandle h) { Platform().RemoveOnExitEvent(h); }
Engine::EventHandle SdkManager::AddOnResultEvent(TextHandler h) { return Platform().AddOnResultEvent(std::move(h)); }
void SdkManager::RemoveOnResultEvent(Engine::EventHandle h) { Platform().RemoveOnResultEvent(h); }
Engine::EventHandle SdkManager::AddOnGetDistinctIdEvent(TextHandler h) { return Platform().AddOnGetDistinctIdEvent(std::move(h)); }
void SdkManager::RemoveOnGetDistinctIdEvent(Engine::EventHandle h) { Platform().RemoveOnGetDistinctIdEvent(h); }

}  // namespace NativeSdk
