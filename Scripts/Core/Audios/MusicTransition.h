// Game::Core::Audios::MusicTransition: how background music changes tracks.
#pragma once

namespace Game::Core::Audios {

enum class MusicTransition : int {
  Swift = 0,       // switch at once
  LinearFade = 1,  // fade the old track out, then the new one in, on the music source
  CrossFade = 2,   // fade the old track out while the new one fades in on a second source
};

}  // namespace Game::Core::Audios
