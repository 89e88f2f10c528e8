/*
 * Chooses one environment from the configured list and builds the content-server addresses from
 * it. Initialize stores the choice, and the host and platform getters read it and throw while it
 * is null, so Initialize has to run before them. Addresses are put together anew on each call, so
 * a change to the version or to the chosen entry shows in the next one. The platform segment comes
 * from the reflection names registered at the end.
 */
#include "Scripts/Core/Assets/AssetSettings.h"

#include "Engine/Core/Errors.h"
#include "Engine/Core/Log.h"
#include "Engine/Reflection/TypeRegistry.h"

namespace Game::Core {

namespace {

// Falls back to the number also when the enumeration has no registered type: 3 gives "Android"
// through the registry and "3" without it.
std::string PlatformName(PlatformType platform) {
  if (const Engine::TypeInfo* type = Engine::TypeOf<PlatformType>()) {
    if (const auto* value = type->FindEnumValue(static_cast<int64_t>(platform))) return value->name;
  }
  // A value outside the enumeration is written as its number.
  return std::to_string(static_cast<int32_t>(platform));
}

}  // namespace

void AssetSettings::Initialize() {
  for (const auto& entry : m_EnvironmentsSettings) {
    // Null entries and entries without a name are skipped; with duplicate names the first in the
    // list wins.
    if (entry && entry->Name && *entry->Name == m_Environment) {
      SetcurrentEnvironmentSetting(entry);
      return;
    }
  }
  Engine::Log::Error("Environment '" + m_Environment + "' not found. Using default settings.");
  // The last entry is taken unchecked: if it is null, there is no current environment and the
  // getters throw.
  SetcurrentEnvironmentSetting(m_EnvironmentsSettings.empty() ? nullptr : m_EnvironmentsSettings.back());
}

// Dereferences the current environment without a test, so callers check it first. Slashes are
// neither merged nor trimmed: base "cdn", Android and version "1.0.0" give "cdn/Android/1.0.0",
// while "cdn/" gives "cdn//Android/1.0.0".
std::string AssetSettings::FormatAddress(const std::optional<std::string>& baseUrl) const {
  return baseUrl.value_or("") + "/" + PlatformName(m_CurrentEnvironmentSetting->PlatformType) + "/" +
         m_Version.value_or("");
}

std::string AssetSettings::HostServer() const {
  if (!m_CurrentEnvironmentSetting)
    throw Engine::MissingObjectError("AssetSettings has no current environment: Initialize() found none.");
  return FormatAddress(m_CurrentEnvironmentSetting->CdnUrl);
}

std::string AssetSettings::FallbackHostServer() const {
  if (!m_CurrentEnvironmentSetting)
    throw Engine::MissingObjectError("AssetSettings has no current environment: Initialize() found none.");
  return FormatAddress(m_CurrentEnvironmentSetting->CdnFallbackUrl);
}

std::string AssetSettings::CurrentPlatformName() const {
  if (!m_CurrentEnvironmentSetting)
    throw Engine::MissingObjectError("AssetSettings has no current environment: Initialize() found none.");
  return PlatformName(m_CurrentEnvironmentSetting->PlatformType);
}

}  // namespace Game::Core

// These strings become the platform segment of the addresses, so renaming one changes the path
// requested from the server.
ENGINE_TYPE(Game::Core::PlatformType,
  type.Value("WebGL", Self::WebGL)
      .Value("WeixinMiniGame", Self::WeixinMiniGame)
      .Value("PC", Self::PC)
      .Value("Android", Self::Android)
      .Value("iOS", Self::iOS);
)

ENGINE_TYPE(Game::Core::EnvironmentSetting,
  type.Field("Name", &Self::Name)
      .Field("UseNativePay", &Self::UseNativePay)
      .Field("EnableGM", &Self::EnableGM)
      .Field("PlatformType", &Self::PlatformType)
      .Field("PlayMode", &Self::PlayMode)
      .Field("ChannelId", &Self::ChannelId)
      .Field("LoginServerUrl", &Self::LoginServerUrl)
      .Field("CdnUrl", &Self::CdnUrl)
      .Field("CdnFallbackUrl", &Self::CdnFallbackUrl);
)

ENGINE_TYPE(Game::Core::AssetSettings,
  type.Base<Engine::DataAsset>()
      .Field("m_Version", &Self::m_Version, Engine::MemberFlags::Private)
      .Field("m_PackageName", &Self::m_PackageName, Engine::MemberFlags::Private)
      .Field("m_Environment", &Self::m_Environment, Engine::MemberFlags::Private)
      .Field("m_EnvironmentsSettings", &Self::m_EnvironmentsSettings, Engine::MemberFlags::Private)
      .Property("Package", &Self::Package)
      .Property("Environment", &Self::Environment)
      .Property("currentEnvironmentSetting", &Self::currentEnvironmentSetting);
)
