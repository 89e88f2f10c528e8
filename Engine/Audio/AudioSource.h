// Engine::AudioSource: a component that plays an AudioClip through the
// renderer (AudioSystem), optionally into a mixer group.
//
// Settings (fields in documents): clip, outputGroup, volume (0..1), pitch
// (-3..3; negative plays backwards, from the end when started at 0), mute,
// loop, priority (0 highest .. 256), playOnCreation (plays when the source is
// first enabled), spatialBlend (0..1) and rollOffMode. The mix is
// two-dimensional: spatial blend and roll-off are kept and reported only.
// Fields written directly (documents fill them; a null float reads as not a
// number) reach the renderer in range: a volume that is not a number plays
// silent, a pitch that is not a number at 1.
//
// Play starts from the present time (0 after Stop, after the clip ended or
// after a clip change; a playing source starts again from 0). Pause keeps the
// time; UnPause goes on from there. IsPlaying and Time follow what the
// renderer has rendered; right after a call they answer what the call asked
// for until the renderer has caught up. A source that reaches the end of a
// clip without loop stops and its time returns to 0. Disabling the source
// stops it.
//
// Threads: main thread.
#pragma once

#include <cstdint>

#include "Engine/Assets/AudioClip.h"
#include "Engine/Audio/AudioMixer.h"
#include "Engine/Audio/AudioSystem.h"
#include "Engine/Scene/Behaviour.h"

namespace Engine {

enum class AudioRollOff { Logarithmic, Linear, Custom };

class AudioSource : public Behaviour {
 public:
  AudioSource() = default;
  ~AudioSource() override;

  Ref<AudioClip> Clip() const { return clip; }
  // Stops the source and resets its time (also for the clip it has).
  void SetClip(const Ref<AudioClip>& value);
  Ref<AudioMixerGroup> OutputGroup() const { return outputGroup; }
  void SetOutputGroup(const Ref<AudioMixerGroup>& value);
  float Volume() const noexcept { return volume; }
  void SetVolume(float value);  // clamped to [0, 1]; not a number gives 0
  float Pitch() const noexcept { return pitch; }
  // Clamped to [-3, 3]; not a number is refused with a warning (the pitch
  // stays as it was).
  void SetPitch(float value);
  bool Mute() const noexcept { return mute; }
  void SetMute(bool value);
  bool Loop() const noexcept { return loop; }
  void SetLoop(bool value);
  int Priority() const noexcept { return priority; }
  void SetPriority(int value);  // clamped to [0, 256]
  bool PlayOnCreation() const noexcept { return playOnCreation; }
  void SetPlayOnCreation(bool value) { playOnCreation = value; }
  float SpatialBlend() const noexcept { return spatialBlend; }
  void SetSpatialBlend(float value);  // clamped to [0, 1]; not a number gives 0
  AudioRollOff RollOffMode() const noexcept { return rollOffMode; }
  void SetRollOffMode(AudioRollOff value) { rollOffMode = value; }

  void Play();
  void Pause();
  void UnPause();
  void Stop();
  bool IsPlaying() const;
  // True between Pause and the next UnPause, Play, Stop or clip change.
  bool IsPaused() const noexcept { return m_Paused; }
  // Playback position in seconds of the clip.
  float Time() const;
  // Moves the playback position (clamped into the clip).
  void SetTime(float seconds);

  // Serialized settings (see the header comment).
  Ref<AudioClip> clip;
  Ref<AudioMixerGroup> outputGroup;
  float volume = 1.0f;
  float pitch = 1.0f;
  bool mute = false;
  bool loop = false;
  int priority = 128;
  bool playOnCreation = true;
  float spatialBlend = 0.0f;
  AudioRollOff rollOffMode = AudioRollOff::Logarithmic;

 protected:
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  bool EnsureVoice();
  void SendParams();
  void SendClip();
  void ReleaseVoice();
  void Note(uint64_t command) { m_Pending = command; }
  bool Caught() const { return AudioSystem::HasRendered(m_Pending); }

  int m_Voice = -1;
  uint64_t m_Pending = 0;
  Ref<AudioClip> m_SentClip;  // the clip the voice reads
  bool m_PlayedOnCreation = false;
  // What the calls asked for, until the renderer has caught up.
  bool m_Playing = false;
  bool m_Paused = false;
  double m_Position = 0.0;  // clip frames
};

}  // namespace Engine
