// Game::Core::Audios::AudioManager: the game's audio component: background
// music with transitions and a playlist, sound effects counted down each
// frame, and music and sound-effect volume and on/off settings kept in the
// preferences ("BGMVol", "SFXVol", "BGMMute", "SFXMute") and in an audio
// mixer.
//
// One per process: a scene singleton (SingletonObject<AudioManager>), placed
// in a scene with its settings filled in or created on first access with the
// defaults, and kept across scene loads. Its object's audio source is the
// music source; a cross-fade adds a second one for its length; every sound
// effect is a child object "TempAudio" with its own source and a SoundEffect.
//
// Each frame its routine counts the sound effects down (retiring at most one),
// applies settings altered from outside (fields edited on the component, the
// music source's mute, a mixer parameter) and steps a running transition. Its
// destroy step stops its routines and saves every preference; unlike other
// singletons it leaves the type usable, so a later access makes a new one.
// The destroy step of the manager whose object holds the music source also
// clears the process-wide music state (current and next clip, the sources, a
// pending transition): the next manager starts with no track.
//
// Calls into game code and what they may do:
// - A sound effect's callback runs inside the per-frame pass when the
//   countdown retires the effect: the effect has left SoundFxPool and its
//   source is stopped; its object is destroyed (deferred) after the call.
//   The pass holds the effect and a copy of the callback, so the callback may
//   reset itself or destroy its own object. What it changes takes effect:
//   effects it plays join SoundFxPool at once and are counted down from the
//   next pass; StopAllSFX empties the pool at once; settings it changes are
//   applied at once and kept by the sync later in the same pass (a running
//   transition still ends at the music volume it began with); a track or transition it
//   starts takes its first step in the same pass; Destroy of the manager
//   lets the pass finish and the manager goes at the end of the frame;
//   DestroyImmediate ends the pass right after the call. A callback that
//   throws is logged as an error and the pass goes on.
// - The callback of LoadClipAsync (and so the key forms of PlayBGM, PlaySFX,
//   RepeatSFX and PlayOneShot) runs inside the load's routine on the manager
//   (inside LoadClipAsync when the clip is held already). The playlist append
//   comes before it. An exception from it ends that load (the routine host
//   logs it); other loads and the per-frame pass go on. Loads end when the
//   manager is destroyed.
//
// Numbers that are not numbers (a document's null float reads as one): a
// volume that is not a number sets 0, and a stored volume that is not
// finite reads as missing (the configured value); a transition duration
// that is not a finite number of seconds starts the track at once; a PlaySFX
// duration that is not a number plays nothing; a pitch that is not a number
// is refused by the source, which keeps its pitch.
//
// The sources are split by concern: AudioManager.cpp (state, creation, the
// per-frame routine), AudioManager.Settings.cpp (volumes, on/off, preferences,
// sync), AudioManager.BGM.cpp (music, transitions, playlist) and
// AudioManager.SoundEffect.cpp (sound effects).
//
// Threads: main thread only. Callbacks run on the main thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Engine/Assets/AudioClip.h"
#include "Engine/Audio/AudioMixer.h"
#include "Engine/Audio/AudioSource.h"
#include "Engine/Core/Routine.h"
#include "Engine/Math/Vector2.h"
#include "Scripts/Core/Audios/BackgroundMusic.h"
#include "Scripts/Core/Audios/MusicTransition.h"
#include "Scripts/Core/Audios/SoundEffect.h"
#include "Scripts/Core/Common/SingletonObject.h"

namespace Game::Core::Audios {

class AudioManager : public SingletonObject<AudioManager> {
 public:
  using ClipCallback = std::function<void(const Engine::Ref<Engine::AudioClip>&)>;
  using Callback = std::function<void()>;

  AudioManager() = default;

  // ---- Properties ----
  Engine::Ref<Engine::AudioClip> CurrentMusicClip() const { return backgroundMusic.CurrentClip; }
  // The live sound effects in creation order (the list itself).
  std::vector<Engine::Ref<SoundEffect>>& SoundFxPool() { return sfxPool; }
  // The playlist (the list itself).
  std::vector<Engine::Ref<Engine::AudioClip>>& Playlist() { return _playlist; }
  bool IsMusicPlaying() const;
  float MusicVolume() const { return _musicVolume; }
  void SetMusicVolume(float value) { SetBGMVolume(value); }
  float SoundVolume() const { return _soundFxVolume; }
  void SetSoundVolume(float value) { SetSFXVolume(value); }
  bool IsMusicOn() const { return _musicOn; }
  void SetIsMusicOn(bool value) { ToggleBGMMute(value); }
  bool IsSoundOn() const { return _soundFxOn; }
  void SetIsSoundOn(bool value) { ToggleSFXMute(value); }
  bool IsMasterMute() const { return !_musicOn && !_soundFxOn; }
  // True turns music and sound effects off, false turns both on.
  void SetIsMasterMute(bool value) { ToggleMute(!value); }

  // ---- Preferences ----
  void SaveBGMMute();
  void SaveSFXMute();
  void SaveBGMVolume();
  void SaveSFXVolume();
  void SaveBGMPreferences();  // "BGMMute", "BGMVol", flushed
  void SaveSFXPreferences();  // "SFXMute", "SFXVol", flushed
  void SaveAllPreferences();  // "SFXVol", "BGMVol", "SFXMute", "BGMMute", flushed
  void ClearAllPreferences(); // deletes the four keys, flushed

  // ---- Background music ----
  void PlayBGM(const Engine::Ref<Engine::AudioClip>& clip, MusicTransition transition, float transitionDuration,
               float volume, float pitch = 1.0f, float playbackPosition = 0.0f);
  void PlayBGM(const Engine::Ref<Engine::AudioClip>& clip);
  void PlayBGM(const Engine::Ref<Engine::AudioClip>& clip, MusicTransition transition, float transitionDuration);
  void PlayBGM(const std::string& clipPath);
  void PlayBGM(const std::string& clipPath, MusicTransition transition, float transitionDuration);
  void PlayBGM(const std::string& clipPath, MusicTransition transition, float transitionDuration, float volume);
  // Loads an audio clip by location key through the asset manager and hands
  // it to `callback` (required: ArgumentNullError otherwise), before this
  // returns when the asset manager holds it already. A failed load calls
  // nothing back.
  void LoadClipAsync(const std::string& path, ClipCallback callback, bool addToPlaylist = false);
  void StopBGM();
  void PauseBGM();
  void ResumeBGM();

  // ---- Playlist ----
  void EmptyPlaylist();
  void AddToPlaylist(const Engine::Ref<Engine::AudioClip>& clip);
  void RemoveFromPlaylist(const Engine::Ref<Engine::AudioClip>& clip);
  Engine::Ref<Engine::AudioClip> GetClipFromPlaylist(const std::string& clip_name);
  // Every audio clip under `path` in the built-in resources.
  void LoadPlaylist(const std::string& path, bool overwrite);

  // ---- Sound effects ----
  Engine::Ref<Engine::AudioSource> PlaySFX(const Engine::Ref<Engine::AudioClip>& clip, Engine::Vector2 location,
                                           float duration, float volume, bool singleton = false, float pitch = 1.0f,
                                           Callback callback = {});
  Engine::Ref<Engine::AudioSource> PlaySFX(const Engine::Ref<Engine::AudioClip>& clip, float duration,
                                           bool singleton = false, Callback callback = {});
  Engine::Ref<Engine::AudioSource> PlaySFX(const Engine::Ref<Engine::AudioClip>& clip, Engine::Vector2 location,
                                           float duration, bool singleton = false, Callback callback = {});
  void PlaySFX(const std::string& clipPath, float duration, bool singleton = false);
  void PlaySFX(const std::string& clipPath, float duration, float volume, bool singleton = false);
  void PlaySFX(const std::string& clipPath, Engine::Vector2 location, float duration, bool singleton = false);

  Engine::Ref<Engine::AudioSource> RepeatSFX(const Engine::Ref<Engine::AudioClip>& clip, Engine::Vector2 location,
                                             int repeat, float volume, bool singleton = false, float pitch = 1.0f,
                                             Callback callback = {});
  Engine::Ref<Engine::AudioSource> RepeatSFX(const Engine::Ref<Engine::AudioClip>& clip, int repeat,
                                             bool singleton = false, Callback callback = {});
  Engine::Ref<Engine::AudioSource> RepeatSFX(const Engine::Ref<Engine::AudioClip>& clip, Engine::Vector2 location,
                                             int repeat, bool singleton = false, Callback callback = {});
  void RepeatSFX(const std::string& clipPath, int repeat, bool singleton = false);
  void RepeatSFX(const std::string& clipPath, int repeat, float volumn, bool singleton = false);
  void RepeatSFX(const std::string& clipPath, Engine::Vector2 location, int repeat, bool singleton = false);

  Engine::Ref<Engine::AudioSource> PlayOneShot(const Engine::Ref<Engine::AudioClip>& clip, Engine::Vector2 location,
                                               float volume, float pitch = 1.0f, Callback callback = {});
  Engine::Ref<Engine::AudioSource> PlayOneShot(const Engine::Ref<Engine::AudioClip>& clip, Callback callback = {});
  Engine::Ref<Engine::AudioSource> PlayOneShot(const Engine::Ref<Engine::AudioClip>& clip, Engine::Vector2 location,
                                               Callback callback = {});
  void PlayOneShot(const std::string& clipPath, Callback callback = {});
  void PlayOneShot(const std::string& clipPath, float volume, Callback callback = {});
  void PlayOneShot(const std::string& clipPath, Engine::Vector2 location, Callback callback = {});

  // The first index in SoundFxPool whose clip is named `name` and whose
  // singleton flag equals `singleton`; -1 when there is none.
  int IndexOfSoundFxPool(const std::string& name, bool singleton = false) const;
  void PauseAllSFX();
  void ResumeAllSFX();
  // Stops and removes every effect without running callbacks.
  void StopAllSFX();

  // ---- Settings (fields of the component; documents fill them) ----
  bool _musicOn = true;
  float _musicVolume = 1.0f;
  bool _useMusicVolOnStart = true;
  Engine::Ref<Engine::AudioMixerGroup> _musicMixerGroup;
  std::string _volumeOfMusicMixer;
  bool _soundFxOn = true;
  float _soundFxVolume = 1.0f;
  bool _useSfxVolOnStart = true;
  Engine::Ref<Engine::AudioMixerGroup> _soundFxMixerGroup;
  std::string _volumeOfSFXMixer;
  std::vector<Engine::Ref<Engine::AudioClip>> _playlist;

  static const std::string BgMusicVolKey;   // "BGMVol"
  static const std::string SoundFxVolKey;   // "SFXVol"
  static const std::string BgMusicMuteKey;  // "BGMMute"
  static const std::string SoundFxMuteKey;  // "SFXMute"

 protected:
  void OnCreate() override;
  void OnStart() override;
  // Replaces the singleton base's destroy step (the type stays usable).
  void OnDestroy() override;
  // Nor does a manager destroyed before its creation step end the type.
  void OnTeardown() override {}

 private:
  // Settings
  void SetBGMVolume(float volume);
  void SetSFXVolume(float volume);
  void ToggleBGMMute(bool flag);
  void ToggleSFXMute(bool flag);
  void ToggleMute(bool flag);
  float LoadBGMVolume();
  float LoadSFXVolume();
  bool LoadBGMMuteStatus();
  bool LoadSFXMuteStatus();
  static bool ToBool(int integer) { return integer != 0; }
  Engine::Ref<Engine::AudioSource> ConfigureAudioSource(const Engine::Ref<Engine::AudioSource>& source);
  static bool FloatEquals(float num1, float num2, float threshold = 0.0001f);
  static float NormaliseVolume(float vol) { return (vol + 80.0f) / 100.0f; }
  bool IsMusicAltered();
  bool IsSoundFxAltered();
  void SyncMusic();
  void SyncSoundFx();
  void Initialise();
  Engine::Routine OnUpdate();

  // Background music
  void PlayBackgroundMusic(Engine::Ref<Engine::AudioClip> clip, float playbackPosition, float pitch);
  void PlayMusicFromSource(const Engine::Ref<Engine::AudioSource>& source, const Engine::Ref<Engine::AudioClip>& clip,
                           float playbackPosition, float pitch);
  void CrossFadeBackgroundMusic();
  void FadeOutFadeInBackgroundMusic();

  // Sound effects
  Engine::Ref<SoundEffect> CreateSoundFx(const Engine::Ref<Engine::AudioClip>& clip, Engine::Vector2 location);
  Engine::Ref<Engine::AudioSource> TakeOver(const Engine::Ref<Engine::AudioClip>& clip, float time);
  void ManageSoundEffects();
  bool HasPossiblyFinished(const SoundEffect& soundEffect) const;
  void Retire(size_t index);

  std::vector<Engine::Ref<SoundEffect>> sfxPool;
  // True when the music source is this manager's own (its destroy step then
  // clears the process-wide music state it leaves behind).
  bool m_OwnsMusic = false;

  // Process-wide state: shared by every instance, outlives an instance
  // (defined in AudioManager.cpp).
  static BackgroundMusic backgroundMusic;
  static Engine::Ref<Engine::AudioSource> musicSource;
  static Engine::Ref<Engine::AudioSource> crossfadeSource;
  static float currentMusicVol;
  static float currentSfxVol;
  static float musicVolCap;
  static float savedPitch;
  static bool musicOn;
  static bool sfxOn;
  static float transitionTime;
};

}  // namespace Game::Core::Audios
