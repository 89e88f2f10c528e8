// Engine::ApplicationInfo: the game's application record, a data asset
// "Application.asset" in the built-in resources beside the settings asset:
//
//   {"document": "asset", "type": "Engine.ApplicationInfo",
//    "fields": {"version": "1.4.0"}}
//
// `version` is the game's application version, the text the launcher's
// version label shows (Application::SetVersion); without the record, or with
// an empty version, the label shows the core's version.
#pragma once

#include <string>

#include "Engine/Assets/DataAsset.h"

namespace Engine {

class ApplicationInfo : public DataAsset {
 public:
  ApplicationInfo() = default;

  std::string version;
};

}  // namespace Engine
