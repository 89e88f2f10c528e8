// Game::Core::Audios::BackgroundMusic: the playing track and a pending
// transition (one process-wide instance, held by the audio manager).
#pragma once

#include "Engine/Assets/AudioClip.h"
#include "Scripts/Core/Audios/MusicTransition.h"

namespace Game::Core::Audios {

struct BackgroundMusic {
  // The clip last started as the track; never cleared.
  Engine::Ref<Engine::AudioClip> CurrentClip;
  // The target of the pending transition; none when no transition runs.
  Engine::Ref<Engine::AudioClip> NextClip;
  Audios::MusicTransition MusicTransition = Audios::MusicTransition::Swift;
  // Seconds of one phase of the transition.
  float TransitionDuration = 0.0f;
};

}  // namespace Game::Core::Audios
