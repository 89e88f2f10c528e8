/*
 * Turns a component's play, pause and seek calls into numbered commands for one AudioSystem voice,
 * taken on the first Play or SetTime and held until destruction. Note remembers the latest
 * playback command. Until the renderer reaches it, IsPlaying and Time answer from m_Playing and
 * m_Position; afterwards they read the voice's published state. So a method must read the present
 * state before it posts a command.
 */
#include "Engine/Audio/AudioSource.h"

#include <algorithm>
#include <cmath>

#include "Engine/Core/Log.h"
#include "Engine/Reflection/TypeBuilder.h"

namespace Engine {

namespace {
// A value that is not a number reads as the range's lower bound.
float ClampNumber(float value, float lo, float hi) { return std::isnan(value) ? lo : std::clamp(value, lo, hi); }
// A pitch that is not a number (a field written directly, a document's
// null) plays at the default pitch.
float PlayedPitch(float value) { return std::isnan(value) ? 1.0f : std::clamp(value, -3.0f, 3.0f); }
}  // namespace

// Also covers a source whose OnDestroy did not run; after one that did, m_Voice is -1 and this
// does nothing.
AudioSource::~AudioSource() { ReleaseVoice(); }

bool AudioSource::EnsureVoice() {
  if (m_Voice >= 0) return true;
  m_Voice = AudioSystem::AcquireVoice();
  if (m_Voice < 0) {
    Log::Warning("[Audio] Every voice is in use: the source on '" + GetName() + "' stays silent.");
    return false;
  }
  // A released voice is reset to defaults in the renderer, so a newly taken one needs this
  // source's settings.
  SendParams();
  return true;
}

void AudioSource::SendParams() {
  if (m_Voice < 0) return;
  AudioSystem::VoiceParams p;
  // The fields may have been written directly: the voice gets them in range.
  p.volume = ClampNumber(volume, 0.0f, 1.0f);
  p.pitch = PlayedPitch(pitch);
  p.mute = mute;
  p.loop = loop;
  // Slot 0 is not handed out to groups and SetGroupGain ignores it, so its gain stays 1.
  p.group = outputGroup && outputGroup->Mixer() ? outputGroup->Slot() : 0;
  // The number is not noted: otherwise a volume change during playback would make Time fall back
  // to the old m_Position until rendered.
  AudioSystem::SetParams(m_Voice, p);
}

// Gives the voice the present clip when it changed; the clip the voice had
// is kept alive until the renderer has let go of it.
void AudioSource::SendClip() {
  // Resending the same clip would stop and rewind the voice.
  if (m_Voice < 0 || m_SentClip.Get() == clip.Get()) return;
  AudioSystem::ClipView view;
  if (clip) {
    view.samples = clip->Samples().data();
    view.frames = clip->Frames();
    view.channels = clip->Channels();
    view.rate = clip->Frequency();
  }
  Note(AudioSystem::SetClip(m_Voice, view));
  // Uses the number just noted: once that command is rendered, the voice no longer reads the old
  // samples.
  if (m_SentClip.IsPresent()) AudioSystem::KeepUntilRendered(m_Pending, m_SentClip.Shared());
  m_SentClip = clip;
}

void AudioSource::ReleaseVoice() {
  if (m_Voice < 0) return;
  uint64_t command = AudioSystem::ReleaseVoice(m_Voice);
  if (m_SentClip.IsPresent()) AudioSystem::KeepUntilRendered(command, m_SentClip.Shared());
  m_SentClip.Reset();
  m_Voice = -1;
}

void AudioSource::SetClip(const Ref<AudioClip>& value) {
  clip = value;
  m_Playing = m_Paused = false;
  m_Position = 0.0;
  if (m_Voice < 0) return;
  // Giving a clip stops the source, also when it is the clip it has.
  if (m_SentClip.Get() != clip.Get()) SendClip();
  else Note(AudioSystem::StopVoice(m_Voice));
}

void AudioSource::SetOutputGroup(const Ref<AudioMixerGroup>& value) {
  outputGroup = value;
  SendParams();
}
void AudioSource::SetVolume(float value) {
  volume = ClampNumber(value, 0.0f, 1.0f);
  SendParams();
}
void AudioSource::SetPitch(float value) {
  if (std::isnan(value)) {
    Log::Warning("[Audio] A pitch that is not a number is refused: the source on '" + GetName() + "' keeps its pitch.");
    return;
  }
  pitch = std::clamp(value, -3.0f, 3.0f);
  SendParams();
}
void AudioSource::SetMute(bool value) {
  mute = value;
  SendParams();
}
void AudioSource::SetLoop(bool value) {
  loop = value;
  SendParams();
}
// Priority and spatial blend are not part of what SendParams passes on, so nothing is posted.
void AudioSource::SetPriority(int value) { priority = std::clamp(value, 0, 256); }
void AudioSource::SetSpatialBlend(float value) { spatialBlend = ClampNumber(value, 0.0f, 1.0f); }

void AudioSource::Play() {
  if (!clip || !EnsureVoice()) return;
  SendParams();  // fields may have been written directly
  // Must precede the Play command, because a clip command stops the voice.
  SendClip();
  // Seconds become clip frames: 1.5 s at 48000 Hz starts at frame 72000.
  double from = IsPlaying() ? 0.0 : static_cast<double>(Time()) * clip->Frequency();
  if (from >= static_cast<double>(clip->Frames())) from = 0.0;
  Note(AudioSystem::Play(m_Voice, from));
  m_Playing = true;
  m_Paused = false;
  m_Position = from;
}

void AudioSource::Pause() {
  if (m_Voice < 0 || !IsPlaying()) return;
  // Taken before the command is noted; after that, Time would return the m_Position of an earlier
  // call.
  m_Position = static_cast<double>(Time()) * (clip ? clip->Frequency() : 0);
  Note(AudioSystem::Pause(m_Voice));
  m_Playing = false;
  m_Paused = true;
}

void AudioSource::UnPause() {
  if (m_Voice < 0 || !m_Paused || IsPlaying()) return;
  m_Position = static_cast<double>(Time()) * (clip ? clip->Frequency() : 0);
  Note(AudioSystem::Resume(m_Voice));
  m_Playing = true;
  m_Paused = false;
}

void AudioSource::Stop() {
  m_Playing = m_Paused = false;
  m_Position = 0.0;
  if (m_Voice >= 0) Note(AudioSystem::StopVoice(m_Voice));
}

bool AudioSource::IsPlaying() const {
  if (m_Voice < 0) return false;
  // m_Playing stays true when a clip ends by itself; the voice's status is what reveals the end.
  return Caught() ? AudioSystem::Status(m_Voice).playing : m_Playing;
}

float AudioSource::Time() const {
  if (!clip || clip->Frequency() <= 0) return 0.0f;
  double frames = m_Position;
  if (m_Voice >= 0 && Caught()) {
    AudioSystem::VoiceStatus status = AudioSystem::Status(m_Voice);
    // An ended clip reports 0; a paused one keeps where it stopped.
    frames = status.position;
  }
  return static_cast<float>(frames / clip->Frequency());
}

void AudioSource::SetTime(float seconds) {
  if (!clip || !EnsureVoice()) return;
  SendClip();
  // The last valid frame, 47999 for a clip of 48000; an empty clip gives 0, which keeps the
  // clamp's bounds in order.
  const double last = static_cast<double>(std::max<int64_t>(0, clip->Frames() - 1));
  m_Position = std::clamp(static_cast<double>(seconds) * clip->Frequency(), 0.0, last);
  // Refreshes a flag left true by a clip that has ended, before Seek makes IsPlaying rely on it.
  m_Playing = IsPlaying();
  Note(AudioSystem::Seek(m_Voice, m_Position));
}

void AudioSource::OnEnable() {
  if (playOnCreation && !m_PlayedOnCreation) {
    // Set before Play, so an attempt without a clip or free voice also counts, and enabling again
    // does not replay.
    m_PlayedOnCreation = true;
    Play();
  }
}

// The voice stays reserved while disabled.
void AudioSource::OnDisable() { Stop(); }

void AudioSource::OnDestroy() { ReleaseVoice(); }

}  // namespace Engine

// Registers the enum's names and, below, the source's settings; voice and playback state are left
// out.
ENGINE_TYPE(Engine::AudioRollOff,
  type.Value("Logarithmic", Self::Logarithmic).Value("Linear", Self::Linear).Value("Custom", Self::Custom);
)
ENGINE_TYPE(Engine::AudioSource,
  type.Base<Engine::Behaviour>()
      .Field("clip", &Self::clip)
      .Field("outputGroup", &Self::outputGroup)
      .Field("volume", &Self::volume)
      .Field("pitch", &Self::pitch)
      .Field("mute", &Self::mute)
      .Field("loop", &Self::loop)
      .Field("priority", &Self::priority)
      .Field("playOnCreation", &Self::playOnCreation)
      .Field("spatialBlend", &Self::spatialBlend)
      .Field("rollOffMode", &Self::rollOffMode);
)
