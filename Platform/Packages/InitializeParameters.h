// InitializeParameters: how a package is set up, per play mode.
//   EditorSimulate: contentFolder (a package is built from it in memory).
//   Offline:        builtInRoot (files under builtInRoot/<package>/).
//   Host:           builtInRoot, cacheRoot (cache under cacheRoot/<package>/),
//                   remoteServices.
//   Web:            remoteServices.
// trustedPublicKey: when set, a manifest must carry a valid Ed25519
// signature by it (the program reads it from its built-in resources), and so
// must a version answer from a server, which must also not have expired and
// must carry a sequence at least the highest accepted before.
// platform: the platform this program runs as (the content server path's
// platform segment); with a trusted key, a version answer and a manifest
// must name it. Empty: not compared.
// stateRoot: where the package remembers the highest sequence it accepted
// ("<stateRoot>/<package>.sequence", see SequenceFile.h); empty: remembered
// for the process only.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Packages/IRemoteServices.h"
#include "Platform/Packages/PlayMode.h"

namespace Platform::Packages {

struct InitializeParameters {
  PlayMode playMode = PlayMode::Host;
  std::filesystem::path contentFolder;
  std::filesystem::path builtInRoot;
  std::filesystem::path cacheRoot;
  std::shared_ptr<IRemoteServices> remoteServices;
  std::optional<std::string> trustedPublicKey;
  std::string platform;
  std::filesystem::path stateRoot;
};

}  // namespace Platform::Packages
