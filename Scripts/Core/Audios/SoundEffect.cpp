/*
 * Answers queries about an effect from its audio source at the moment of the call, so a changed
 * source or clip shows at once. Each query checks for a missing source before reading through it.
 */
#include "Scripts/Core/Audios/SoundEffect.h"

#include "Engine/Reflection/TypeBuilder.h"

namespace Game::Core::Audios {

std::string SoundEffect::Name() const {
  return audioSource && audioSource->Clip() ? audioSource->Clip()->GetName() : std::string();
}

float SoundEffect::Length() const {
  return audioSource && audioSource->Clip() ? audioSource->Clip()->Length() : 0.0f;
}

float SoundEffect::PlaybackPosition() const { return audioSource ? audioSource->Time() : 0.0f; }

}  // namespace Game::Core::Audios

// The callback member is not among the registered fields.
ENGINE_TYPE(Game::Core::Audios::SoundEffect,
  type.Base<Engine::Component>()
      .Field("audioSource", &Self::audioSource)
      .Field("originalVolume", &Self::originalVolume)
      .Field("duration", &Self::duration)
      .Field("playbackPosition", &Self::playbackPosition)
      .Field("time", &Self::time)
      .Field("singleton", &Self::singleton);
)
