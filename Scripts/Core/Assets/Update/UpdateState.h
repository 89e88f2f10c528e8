// Game::Core::UpdateState: the launcher's states, in the order a launch walks
// them. The launcher's state machine binds each state's enter handler by the
// state's name followed by "_Enter" (see AssetUpdate.h); ClearCache and Error
// have no handler.
#pragma once

#include <cstdint>

namespace Game::Core {

enum class UpdateState : int32_t {
  Initialize = 0,
  RequestVersion = 1,
  UpdateManifest = 2,
  CreateDownloader = 3,
  DownloadFiles = 4,
  ClearCache = 5,  // never requested; the view holds texts for it
  StartGame = 6,
  Error = 7,       // entered on every failure; the view has no texts for it
};

}  // namespace Game::Core
