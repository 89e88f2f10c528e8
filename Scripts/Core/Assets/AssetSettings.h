// Game::Core::AssetSettings: the data asset that configures the launcher and
// the asset manager: the resource version, the resource package's name, the
// current content-server environment's name and the list of environments.
//
// It is a data-asset singleton: SingletonScriptableObject<AssetSettings>::
// Instance() loads the data asset document "AssetSettings" from the built-in
// resources, or makes an empty in-memory instance with the defaults below when
// there is none. The system never writes it back.
//
// Defaults: version "1.0.0", package "GameArt", environment "" and no
// environments.
//
// Threads: main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Engine/Reflection/TypeBuilder.h"
#include "Scripts/Core/Assets/EnvironmentSetting.h"
#include "Scripts/Core/Assets/PlatformType.h"
#include "Scripts/Core/Common/SingletonScriptableObject.h"

namespace Game::Core {

class AssetSettings : public SingletonScriptableObject<AssetSettings> {
 public:
  AssetSettings() = default;

  const std::string& Package() const noexcept { return m_PackageName; }
  const std::string& Environment() const noexcept { return m_Environment; }
  // The live list (not a copy): changes made through it are the asset's own.
  std::vector<std::shared_ptr<EnvironmentSetting>>& environmentsSettings() noexcept { return m_EnvironmentsSettings; }
  // The environment chosen by the last Initialize(), or null (before the
  // first Initialize(), or when the list was empty then).
  const std::shared_ptr<EnvironmentSetting>& currentEnvironmentSetting() const noexcept {
    return m_CurrentEnvironmentSetting;
  }

  // Sets the environment name only; the current environment changes at the
  // next Initialize().
  void SetEnvironment(const std::string& name) { m_Environment = name; }

  // Makes the first environment whose name equals the environment name
  // (exact, case-sensitive) current. Without one it logs the error
  // "Environment '<name>' not found. Using default settings." and makes the
  // last environment current (null when there is none).
  void Initialize();

  // "<CdnUrl>/<platform name>/<version>" of the current environment, joined
  // exactly as the parts stand; an absent part is empty text. Throws
  // MissingObjectError when there is no current environment.
  std::string HostServer() const;
  // The same with CdnFallbackUrl.
  std::string FallbackHostServer() const;
  // The current environment's platform name, as in the addresses above.
  // Throws MissingObjectError when there is no current environment.
  std::string CurrentPlatformName() const;

 private:
  ENGINE_TYPE_ACCESS;

  void SetcurrentEnvironmentSetting(std::shared_ptr<EnvironmentSetting> value) {
    m_CurrentEnvironmentSetting = std::move(value);
  }
  std::string FormatAddress(const std::optional<std::string>& baseUrl) const;

  std::optional<std::string> m_Version = "1.0.0";
  std::string m_PackageName = "GameArt";
  std::string m_Environment;
  std::vector<std::shared_ptr<EnvironmentSetting>> m_EnvironmentsSettings;

  // Not persisted.
  std::shared_ptr<EnvironmentSetting> m_CurrentEnvironmentSetting;
};

}  // namespace Game::Core
