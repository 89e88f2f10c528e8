// AudioManager: process-wide state, creation, the first frame, the per-frame
// routine and the destroy step.
#include "Scripts/Core/Audios/AudioManager.h"

#include "Engine/Core/Log.h"
#include "Engine/Reflection/TypeBuilder.h"
#include "Engine/Scene/GameObject.h"
#include "Engine/Scene/SceneManager.h"
#include "Scripts/Core/Extensions/GameObjectExtension.h"

namespace Game::Core::Audios {

// =============================================================================
// Process-wide state
// =============================================================================

BackgroundMusic AudioManager::backgroundMusic;
Engine::Ref<Engine::AudioSource> AudioManager::musicSource;
Engine::Ref<Engine::AudioSource> AudioManager::crossfadeSource;
float AudioManager::currentMusicVol = 0.0f;
float AudioManager::currentSfxVol = 0.0f;
float AudioManager::musicVolCap = 0.0f;
float AudioManager::savedPitch = 1.0f;
bool AudioManager::musicOn = false;
bool AudioManager::sfxOn = false;
float AudioManager::transitionTime = 0.0f;
const std::string AudioManager::BgMusicVolKey = "BGMVol";
const std::string AudioManager::SoundFxVolKey = "SFXVol";
const std::string AudioManager::BgMusicMuteKey = "BGMMute";
const std::string AudioManager::SoundFxMuteKey = "SFXMute";

// =============================================================================
// Lifecycle
// =============================================================================

void AudioManager::OnCreate() { Initialise(); }

// The order matters only in part: the settings fields are filled before ConfigureAudioSource is
// called, and the source must exist by then.
void AudioManager::Initialise() {
  GetGameObject()->SetName("AudioManager");
  _musicOn = LoadBGMMuteStatus();
  // The on/off flag is loaded from the preferences on every start, replacing the field's value,
  // but the volume is loaded only when _useMusicVolOnStart is false. That flag defaults to true,
  // so a default component keeps its own _musicVolume of 1.0. Sound effects follow the same
  // pattern.
  if (!_useMusicVolOnStart) _musicVolume = LoadBGMVolume();
  _soundFxOn = LoadSFXMuteStatus();
  if (!_useSfxVolOnStart) _soundFxVolume = LoadSFXVolume();
  // musicSource is static, so a later instance keeps a source that is still set and looks for one
  // on its own object only when there is none.
  if (!musicSource) musicSource = GameObjectExtension::GetOrAddComponent<Engine::AudioSource>(GetGameObject());
  ConfigureAudioSource(musicSource);
  Engine::SceneManager::KeepAcrossSceneLoads(GetGameObject());
}

// This routine is also what drives the sound-effect countdown, so without a music source neither
// that nor the settings sync runs.
void AudioManager::OnStart() {
  if (musicSource) StartCoroutine(OnUpdate());
}

// The loop has no exit of its own; StopAllCoroutines in OnDestroy ends it. A pass that steps a
// transition waits for the next frame and then for the end of a frame, while an idle pass takes
// only the second wait.
Engine::Routine AudioManager::OnUpdate() {
  for (;;) {
    ManageSoundEffects();
    if (IsMusicAltered()) SyncMusic();
    if (IsSoundFxAltered()) SyncSoundFx();
    // NextClip is the target of either kind of transition, so the second source is tested first;
    // in the opposite order a cross-fade with a target set would be stepped as a fade-out,
    // fade-in.
    if (crossfadeSource) {
      CrossFadeBackgroundMusic();
      co_await Engine::NextFrame();
    } else if (backgroundMusic.NextClip) {
      FadeOutFadeInBackgroundMusic();
      co_await Engine::NextFrame();
    }
    co_await Engine::EndOfFrame();
  }
}

// The static music state is not reset here, so the next instance starts from whatever this one
// left.
void AudioManager::OnDestroy() {
  StopAllCoroutines();
  SaveAllPreferences();
}

bool AudioManager::IsMusicPlaying() const { return musicSource && musicSource->IsPlaying(); }

}  // namespace Game::Core::Audios

ENGINE_TYPE(Game::Core::Audios::MusicTransition,
  type.Value("Swift", Self::Swift).Value("LinearFade", Self::LinearFade).Value("CrossFade", Self::CrossFade);
)
ENGINE_TYPE(Game::Core::Audios::AudioManager,
  type.Base<Engine::Behaviour>()
      .Field("_musicOn", &Self::_musicOn)
      .Field("_musicVolume", &Self::_musicVolume)
      .Field("_useMusicVolOnStart", &Self::_useMusicVolOnStart)
      .Field("_musicMixerGroup", &Self::_musicMixerGroup)
      .Field("_volumeOfMusicMixer", &Self::_volumeOfMusicMixer)
      .Field("_soundFxOn", &Self::_soundFxOn)
      .Field("_soundFxVolume", &Self::_soundFxVolume)
      .Field("_useSfxVolOnStart", &Self::_useSfxVolOnStart)
      .Field("_soundFxMixerGroup", &Self::_soundFxMixerGroup)
      .Field("_volumeOfSFXMixer", &Self::_volumeOfSFXMixer)
      .Field("_playlist", &Self::_playlist);
)
