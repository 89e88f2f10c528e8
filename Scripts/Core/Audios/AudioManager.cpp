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

void AudioManager::Initialise() {
  GetGameObject()->SetName("AudioManager");
  _musicOn = LoadBGMMuteStatus();
  if (!_useMusicVolOnStart) _musicVolume = LoadBGMVolume();
  _soundFxOn = LoadSFXMuteStatus();
  if (!_useSfxVolOnStart) _soundFxVolume = LoadSFXVolume();
  if (!musicSource) {
    musicSource = GameObjectExtension::GetOrAddComponent<Engine::AudioSource>(GetGameObject());
    m_OwnsMusic = true;
  }
  ConfigureAudioSource(musicSource);
  Engine::SceneManager::KeepAcrossSceneLoads(GetGameObject());
}

// This routine is also what drives the sound-effect countdown, so without a music source neither
// that nor the settings sync runs.
void AudioManager::OnStart() {
  if (musicSource) StartCoroutine(OnUpdate());
}

Engine::Routine AudioManager::OnUpdate() {
  for (;;) {
    ManageSoundEffects();
    // A sound-effect callback may have destroyed the manager at once: the
    // rest of the pass has no manager (and its destroy step cleared the
    // music state) to work on.
    if (IsDestroyed()) co_return;
    if (IsMusicAltered()) SyncMusic();
    if (IsSoundFxAltered()) SyncSoundFx();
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

void AudioManager::OnDestroy() {
  StopAllCoroutines();
  SaveAllPreferences();
  // Its effects are counted down by nobody now: they end with it (no
  // callbacks), also when only this component goes and its object stays.
  for (const Engine::Ref<SoundEffect>& effect : sfxPool) {
    if (!Engine::IsAlive(effect)) continue;
    if (Engine::IsAlive(effect->Source())) effect->Source()->Stop();
    GameObjectExtension::Destroy(effect->GetGameObject());
  }
  sfxPool.clear();
  if (!m_OwnsMusic) return;
  // Nothing plays the music any more and a pending transition can never
  // end: the manager that plays next starts from no track, as the first one
  // did.
  if (Engine::IsAlive(musicSource)) musicSource->Stop();
  if (Engine::IsAlive(crossfadeSource)) Engine::Destroy(crossfadeSource);
  backgroundMusic.CurrentClip = nullptr;
  backgroundMusic.NextClip = nullptr;
  musicSource = nullptr;
  crossfadeSource = nullptr;
  transitionTime = 0.0f;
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
