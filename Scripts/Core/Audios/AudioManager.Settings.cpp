// AudioManager: volumes and on/off states, the preferences, the mixer
// parameters and the per-frame sync of settings altered from outside.
#include <algorithm>
#include <cmath>
#include <exception>

#include "Engine/Assets/Preferences.h"
#include "Engine/Core/Log.h"
#include "Engine/Scene/SceneManager.h"
#include "Scripts/Core/Audios/AudioManager.h"

namespace Game::Core::Audios {

namespace {

// A volume that is not a number is the lower bound: it never reaches a
// source, the mixer or the preferences.
float ClampVolume(float volume) { return std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f); }

// A stored volume that is not finite (written by an older build) reads as
// missing.
bool HasStoredVolume(const std::string& key) {
  // HasKey comes first, so the value is read only for a key that exists.
  return Engine::Preferences::HasKey(key) && std::isfinite(Engine::Preferences::GetFloat(key));
}

// Empty text is blank too, since all_of is true for an empty range. The characters are taken as
// unsigned because isspace is undefined for negative values, which bytes of UTF-8 text can be
// where char is signed.
bool IsBlank(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

// The present value of a mixer parameter, when the group's mixer exposes it.
bool ReadParameter(const Engine::Ref<Engine::AudioMixerGroup>& group, const std::string& name, float& decibels) {
  // False covers a null group, a group without a mixer, an unexposed name and a failed read;
  // callers use decibels only after true.
  Engine::Ref<Engine::AudioMixer> mixer = group ? group->Mixer() : Engine::Ref<Engine::AudioMixer>();
  return mixer && mixer->HasParameter(name) && mixer->GetFloat(name, decibels);
}

void WriteParameter(const Engine::Ref<Engine::AudioMixerGroup>& group, const std::string& name, float volume) {
  // The group must not be null here; both callers test it first.
  Engine::Ref<Engine::AudioMixer> mixer = group->Mixer();
  if (!mixer) throw Engine::MissingObjectError("The mixer of the group '" + group->GetName() + "' is gone.");
  // A straight line from volume to decibels: 0 gives -80, 0.5 gives -30 and 1 gives +20.
  mixer->SetFloat(name, volume * 100.0f - 80.0f);
}

}  // namespace

// ---- volumes and on/off ----

void AudioManager::SetBGMVolume(float volume) {
  // The setting and its applied copy change together and before anything that can throw, so
  // IsMusicAltered sees no difference between them afterwards, even when the source or the mixer
  // failed.
  const float v = ClampVolume(volume);
  _musicVolume = v;
  currentMusicVol = v;
  try {
    musicSource->SetVolume(v);
    if (_musicMixerGroup && !IsBlank(_volumeOfMusicMixer)) WriteParameter(_musicMixerGroup, _volumeOfMusicMixer, v);
    // Reached only if the source and the mixer took the value; a throw above skips the save. It
    // stores the value under its key without calling Preferences::Save.
    if (_useMusicVolOnStart) SaveBGMVolume();
  } catch (const std::exception& e) {
    Engine::Log::Error(e.what());
  }
}

void AudioManager::SetSFXVolume(float volume) {
  const float v = ClampVolume(volume);
  _soundFxVolume = v;
  currentSfxVol = v;
  try {
    for (const Engine::Ref<SoundEffect>& effect : Engine::SceneManager::FindAll<SoundEffect>()) {
      const Engine::Ref<Engine::AudioSource>& source = effect->Source();
      // Scaled from the effect's own kept volume, not from the source's present one, so repeated
      // changes do not pile up: an effect of 0.5 is at 0.4 under 0.8 and returns to 0.5 under 1.
      source->SetVolume(effect->OriginalVolume() * v);
      source->SetMute(!_soundFxOn);
    }
    if (_soundFxMixerGroup && !IsBlank(_volumeOfSFXMixer)) WriteParameter(_soundFxMixerGroup, _volumeOfSFXMixer, v);
    if (_useSfxVolOnStart) SaveSFXVolume();
  } catch (const std::exception& e) {
    Engine::Log::Error(e.what());
  }
}

// Sets the setting, its applied copy and the source's mute as one; IsMusicAltered compares these
// three, so changing one alone makes the next sync act.
void AudioManager::ToggleBGMMute(bool flag) {
  _musicOn = flag;
  musicOn = flag;
  musicSource->SetMute(!flag);
  if (_useMusicVolOnStart) SaveBGMMute();
}

void AudioManager::ToggleSFXMute(bool flag) {
  _soundFxOn = flag;
  sfxOn = flag;
  // Walks the scene's effects rather than sfxPool, so an effect that is not in the list is muted
  // as well.
  for (const Engine::Ref<SoundEffect>& effect : Engine::SceneManager::FindAll<SoundEffect>()) {
    if (effect->Source()) effect->Source()->SetMute(!flag);
  }
  if (_useSfxVolOnStart) SaveSFXMute();
}

void AudioManager::ToggleMute(bool flag) {
  ToggleBGMMute(flag);
  ToggleSFXMute(flag);
}

// ---- preferences ----

float AudioManager::LoadBGMVolume() {
  // Only returns the value; _musicVolume is not changed, and it serves as the fallback when
  // nothing usable is stored.
  return HasStoredVolume(BgMusicVolKey) ? Engine::Preferences::GetFloat(BgMusicVolKey) : _musicVolume;
}
float AudioManager::LoadSFXVolume() {
  return HasStoredVolume(SoundFxVolKey) ? Engine::Preferences::GetFloat(SoundFxVolKey) : _soundFxVolume;
}
bool AudioManager::LoadBGMMuteStatus() {
  return Engine::Preferences::HasKey(BgMusicMuteKey) ? ToBool(Engine::Preferences::GetInt(BgMusicMuteKey)) : _musicOn;
}
bool AudioManager::LoadSFXMuteStatus() {
  return Engine::Preferences::HasKey(SoundFxMuteKey) ? ToBool(Engine::Preferences::GetInt(SoundFxMuteKey)) : _soundFxOn;
}

// These four only put values under their keys; the SaveBGMPreferences, SaveSFXPreferences and
// SaveAllPreferences methods follow them with Preferences::Save.
void AudioManager::SaveBGMMute() { Engine::Preferences::SetInt(BgMusicMuteKey, _musicOn ? 1 : 0); }
void AudioManager::SaveSFXMute() { Engine::Preferences::SetInt(SoundFxMuteKey, _soundFxOn ? 1 : 0); }
void AudioManager::SaveBGMVolume() { Engine::Preferences::SetFloat(BgMusicVolKey, _musicVolume); }
void AudioManager::SaveSFXVolume() { Engine::Preferences::SetFloat(SoundFxVolKey, _soundFxVolume); }

void AudioManager::SaveBGMPreferences() {
  SaveBGMMute();
  SaveBGMVolume();
  Engine::Preferences::Save();
}

void AudioManager::SaveSFXPreferences() {
  SaveSFXMute();
  SaveSFXVolume();
  Engine::Preferences::Save();
}

void AudioManager::SaveAllPreferences() {
  SaveSFXVolume();
  SaveBGMVolume();
  SaveSFXMute();
  SaveBGMMute();
  Engine::Preferences::Save();
}

// The fields in memory keep their values, so the Load methods return those from now on. With
// _useMusicVolOnStart or _useSfxVolOnStart set, the next volume or mute change writes its key
// again.
void AudioManager::ClearAllPreferences() {
  Engine::Preferences::DeleteKey(BgMusicVolKey);
  Engine::Preferences::DeleteKey(SoundFxVolKey);
  Engine::Preferences::DeleteKey(BgMusicMuteKey);
  Engine::Preferences::DeleteKey(SoundFxMuteKey);
  Engine::Preferences::Save();
}

// ---- music source ----

Engine::Ref<Engine::AudioSource> AudioManager::ConfigureAudioSource(const Engine::Ref<Engine::AudioSource>& source) {
  source->SetOutputGroup(_musicMixerGroup);
  source->SetPlayOnCreation(false);
  source->SetSpatialBlend(0.0f);
  source->SetRollOffMode(Engine::AudioRollOff::Linear);
  source->SetLoop(true);
  // A starting value: PlayBGM replaces it on the crossfade source right after this call.
  source->SetVolume(LoadBGMVolume());
  source->SetMute(!_musicOn);
  return source;
}

// ---- comparisons and the sync ----

bool AudioManager::FloatEquals(float num1, float num2, float threshold) { return std::fabs(num1 - num2) < threshold; }

// Tells whether SyncMusic has work: the setting differs from its applied copy, the source was
// muted or unmuted directly, or the volume moved in the field or in the mixer.
bool AudioManager::IsMusicAltered() {
  if (_musicOn != musicOn) return true;
  if (musicOn != !musicSource->Mute()) return true;
  if (!FloatEquals(currentMusicVol, _musicVolume)) return true;
  float decibels = 0.0f;
  // A parameter the mixer does not expose has no value to compare.
  if (_musicMixerGroup && !IsBlank(_volumeOfMusicMixer) && ReadParameter(_musicMixerGroup, _volumeOfMusicMixer, decibels)) {
    // Compared as volumes, not as decibels, so that FloatEquals applies the same threshold as for
    // the fields.
    return !FloatEquals(currentMusicVol, NormaliseVolume(decibels));
  }
  return false;
}

bool AudioManager::IsSoundFxAltered() {
  // There is no check of the sources' mute as for music: effects have many sources, and only the
  // flags are compared.
  if (_soundFxOn != sfxOn) return true;
  if (!FloatEquals(currentSfxVol, _soundFxVolume)) return true;
  float decibels = 0.0f;
  if (_soundFxMixerGroup && !IsBlank(_volumeOfSFXMixer) && ReadParameter(_soundFxMixerGroup, _volumeOfSFXMixer, decibels)) {
    return !FloatEquals(currentSfxVol, NormaliseVolume(decibels));
  }
  return false;
}

void AudioManager::SyncMusic() {
  // A changed setting wins over the source. Only when both flags agree does the source's own mute
  // decide: with both true and the source muted, the music is switched off.
  if (_musicOn != musicOn) {
    ToggleBGMMute(_musicOn);
  } else if (musicOn != !musicSource->Mute()) {
    ToggleBGMMute(!musicSource->Mute());
  }
  // Flags and source agree and only a volume moved: the on/off state stays.
  if (!FloatEquals(currentMusicVol, _musicVolume)) currentMusicVol = _musicVolume;
  float decibels = 0.0f;
  // A name of blanks only, like one the mixer does not expose, has no value.
  if (_musicMixerGroup && !_volumeOfMusicMixer.empty() && ReadParameter(_musicMixerGroup, _volumeOfMusicMixer, decibels)) {
    // A readable mixer parameter has the last word, replacing what was just taken from the field.
    currentMusicVol = NormaliseVolume(decibels);
  }
  // Writes the chosen volume back to both fields, the source and the mixer, so that they agree
  // again.
  SetBGMVolume(currentMusicVol);
}

// Same order as SyncMusic: the flag, then the field's volume, then the mixer's.
void AudioManager::SyncSoundFx() {
  if (_soundFxOn != sfxOn) ToggleSFXMute(_soundFxOn);
  if (!FloatEquals(currentSfxVol, _soundFxVolume)) currentSfxVol = _soundFxVolume;
  float decibels = 0.0f;
  if (_soundFxMixerGroup && !_volumeOfSFXMixer.empty() && ReadParameter(_soundFxMixerGroup, _volumeOfSFXMixer, decibels)) {
    currentSfxVol = NormaliseVolume(decibels);
  }
  SetSFXVolume(currentSfxVol);
}

}  // namespace Game::Core::Audios
