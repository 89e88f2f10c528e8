// What the package's loads and the scene handle's build share: the one
// error path of a load that found its asset. Not part of the public API.
#pragma once

#include <string>

#include "Engine/Core/Log.h"
#include "Platform/Packages/AsyncOperation.h"

namespace Platform::Packages::Detail {

// One error line with the key, the file and the reason, and the handle
// fails with the reason (a key the manifest lacks is warned about in
// ResourcePackage::FindAsset instead).
inline void FailLoad(const std::string& key, const std::string& file, AsyncOperation& op, const std::string& reason) {
  Engine::Log::Error("[Packages] The load of '" + key + "' (file '" + file + "') failed: " + reason);
  op.Fail(reason);
}

}  // namespace Platform::Packages::Detail
