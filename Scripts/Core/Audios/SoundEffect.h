// Game::Core::Audios::SoundEffect: the data of one live sound effect, on the
// short-lived child object of the audio manager that plays it. The manager
// fills it, counts `time` down each frame and retires the effect; the
// component does no per-frame work of its own.
//
// Threads: main thread.
#pragma once

#include <functional>
#include <string>

#include "Engine/Audio/AudioSource.h"
#include "Engine/Scene/Component.h"

namespace Game::Core::Audios {

class SoundEffect : public Engine::Component {
 public:
  SoundEffect() = default;

  // The name of the source's clip (empty without one).
  std::string Name() const;
  // The length of the source's clip in seconds (0 without one).
  float Length() const;
  // The source's playback position in seconds.
  float PlaybackPosition() const;
  // time / duration (not a number for an endless effect).
  float NormalisedTime() const { return time / duration; }

  const Engine::Ref<Engine::AudioSource>& Source() const { return audioSource; }
  void SetSource(const Engine::Ref<Engine::AudioSource>& value) { audioSource = value; }
  float OriginalVolume() const { return originalVolume; }
  void SetOriginalVolume(float value) { originalVolume = value; }
  float Duration() const { return duration; }
  void SetDuration(float value) { duration = value; }
  float Time() const { return time; }
  void SetTime(float value) { time = value; }
  const std::function<void()>& Callback() const { return callback; }
  void SetCallback(std::function<void()> value) { callback = std::move(value); }
  bool Singleton() const { return singleton; }
  void SetSingleton(bool value) { singleton = value; }

  Engine::Ref<Engine::AudioSource> audioSource;
  float originalVolume = 1.0f;
  float duration = 0.0f;   // seconds; +infinity for endless
  float playbackPosition = 0.0f;  // not written: PlaybackPosition reads the source
  float time = 0.0f;       // seconds left; +infinity for endless
  std::function<void()> callback;  // run when the countdown retires the effect
  bool singleton = false;  // a later play of the same clip may take this effect over
};

}  // namespace Game::Core::Audios
