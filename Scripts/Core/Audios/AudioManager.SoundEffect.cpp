// AudioManager: sound effects: playing, taking over a live singleton effect,
// the per-frame countdown, pause, resume and stop.
#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include "Engine/Core/Log.h"
#include "Engine/Core/Time.h"
#include "Engine/Scene/GameObject.h"
#include "Engine/Scene/SceneManager.h"
#include "Scripts/Core/Audios/AudioManager.h"
#include "Scripts/Core/Extensions/GameObjectExtension.h"

namespace Game::Core::Audios {

namespace {
// The time left of an effect that repeats without end: the countdown skips it, and it never falls
// under the retiring limit.
constexpr float kEndless = std::numeric_limits<float>::infinity();
}

// ---- creating and taking over ----

Engine::Ref<SoundEffect> AudioManager::CreateSoundFx(const Engine::Ref<Engine::AudioClip>& clip, Engine::Vector2 location) {
  // Builds the object with its effect and source but neither starts it nor lists it. The caller
  // sets volume, pitch and times, adds the effect to sfxPool and plays the source; without the
  // list entry the countdown would never retire it.
  Engine::Ref<Engine::GameObject> object = Engine::GameObject::Create("TempAudio");
  object->GetTransform()->SetPosition(Engine::Vector3(location.x, location.y, 0.0f));
  object->GetTransform()->SetParent(GetTransform(), true);
  Engine::Ref<SoundEffect> effect = object->AddComponent<SoundEffect>();
  Engine::Ref<Engine::AudioSource> source = object->AddComponent<Engine::AudioSource>();
  source->SetPlayOnCreation(false);
  source->SetSpatialBlend(0.0f);
  source->SetRollOffMode(Engine::AudioRollOff::Logarithmic);
  source->SetOutputGroup(_soundFxMixerGroup);
  source->SetClip(clip);
  source->SetMute(!_soundFxOn);
  // Callers fetch the source through effect->Source() straight after this method, so it must be
  // attached here.
  effect->SetSource(source);
  return effect;
}

// Any play of PlaySFX or RepeatSFX takes over a live singleton effect of a
// clip of the same name: it gets the new time and nothing else.
Engine::Ref<Engine::AudioSource> AudioManager::TakeOver(const Engine::Ref<Engine::AudioClip>& clip, float time) {
  // Only effects marked as singletons are looked up, whatever the new play asked for; others of
  // the same name go on untouched. An effect with 1 second left that is taken over for 5 seconds
  // runs 5 more from now.
  const int index = IndexOfSoundFxPool(clip->GetName(), true);
  if (index < 0) return nullptr;
  const Engine::Ref<SoundEffect>& effect = sfxPool[static_cast<size_t>(index)];
  effect->SetTime(time);
  effect->SetDuration(time);
  return effect->Source();
}

// ---- PlaySFX ----

Engine::Ref<Engine::AudioSource> AudioManager::PlaySFX(const Engine::Ref<Engine::AudioClip>& clip, Engine::Vector2 location,
                                                       float duration, float volume, bool singleton, float pitch,
                                                       Callback callback) {
  // A duration that is not a number is no duration.
  if (!(duration > 0.0f) || !clip) return nullptr;
  // On a takeover the volume, pitch, location, singleton flag and callback of this call are
  // dropped, and the earlier play's callback stays in force. If the effect found has lost its
  // source, the result is not present and a new effect is made.
  if (Engine::Ref<Engine::AudioSource> taken = TakeOver(clip, duration); taken.IsPresent()) return taken;
  Engine::Ref<SoundEffect> effect = CreateSoundFx(clip, location);
  const Engine::Ref<Engine::AudioSource>& source = effect->Source();
  // A clip shorter than the duration repeats until the countdown stops it: 2 seconds of sound for
  // a duration of 5 loops and is cut during the third pass. A clip of 5 seconds for a duration of
  // 2 plays once and is cut at 2.
  source->SetLoop(clip->Length() < duration);
  source->SetVolume(_soundFxVolume * volume);
  source->SetPitch(pitch);
  effect->SetSingleton(singleton);
  effect->SetCallback(std::move(callback));
  effect->SetTime(duration);
  // The volume before scaling by _soundFxVolume; SetSFXVolume multiplies it anew whenever the
  // general volume changes.
  effect->SetOriginalVolume(volume);
  effect->SetDuration(duration);
  // From here ManageSoundEffects counts the effect down and retires it.
  sfxPool.push_back(effect);
  source->Play();
  return source;
}

Engine::Ref<Engine::AudioSource> AudioManager::PlaySFX(const Engine::Ref<Engine::AudioClip>& clip, float duration, bool singleton,
                                                       Callback callback) {
  return PlaySFX(clip, Engine::Vector2(0.0f, 0.0f), duration, _soundFxVolume, singleton, 1.0f, std::move(callback));
}

Engine::Ref<Engine::AudioSource> AudioManager::PlaySFX(const Engine::Ref<Engine::AudioClip>& clip, Engine::Vector2 location,
                                                       float duration, bool singleton, Callback callback) {
  return PlaySFX(clip, location, duration, _soundFxVolume, singleton, 1.0f, std::move(callback));
}

void AudioManager::PlaySFX(const std::string& clipPath, float duration, bool singleton) {
  // The duration is fixed at the call, while _soundFxVolume is read when the clip arrives. If the
  // clip arrives null, PlaySFX returns without playing.
  LoadClipAsync(clipPath, [this, duration, singleton](const Engine::Ref<Engine::AudioClip>& clip) {
    PlaySFX(clip, Engine::Vector2(0.0f, 0.0f), duration, _soundFxVolume, singleton);
  });
}

void AudioManager::PlaySFX(const std::string& clipPath, float duration, float volume, bool singleton) {
  // Here the volume is captured at the call, but the general volume that scales it is still the
  // one in force on arrival.
  LoadClipAsync(clipPath, [this, duration, volume, singleton](const Engine::Ref<Engine::AudioClip>& clip) {
    PlaySFX(clip, Engine::Vector2(0.0f, 0.0f), duration, volume, singleton);
  });
}

void AudioManager::PlaySFX(const std::string& clipPath, Engine::Vector2 location, float duration, bool singleton) {
  LoadClipAsync(clipPath, [this, location, duration, singleton](const Engine::Ref<Engine::AudioClip>& clip) {
    PlaySFX(clip, location, duration, _soundFxVolume, singleton);
  });
}

// ---- RepeatSFX ----

Engine::Ref<Engine::AudioSource> AudioManager::RepeatSFX(const Engine::Ref<Engine::AudioClip>& clip, Engine::Vector2 location,
                                                         int repeat, float volume, bool singleton, float pitch,
                                                         Callback callback) {
  if (!clip) return nullptr;
  // Zero repeats means a single plain play: it skips the takeover and ignores the singleton flag.
  if (repeat == 0) return PlayOneShot(clip, location, volume, pitch, std::move(callback));
  // A positive count gives a total time, so 3 repeats of a 2 second clip last 6 seconds. A
  // negative count plays until something stops the effect.
  const float length = repeat > 0 ? clip->Length() * static_cast<float>(repeat) : kEndless;
  if (Engine::Ref<Engine::AudioSource> taken = TakeOver(clip, length); taken.IsPresent()) return taken;
  Engine::Ref<SoundEffect> effect = CreateSoundFx(clip, location);
  const Engine::Ref<Engine::AudioSource>& source = effect->Source();
  // Looped for a finite count too; the countdown, not the source, ends the playing.
  source->SetLoop(true);
  source->SetVolume(_soundFxVolume * volume);
  source->SetPitch(pitch);
  effect->SetSingleton(singleton);
  effect->SetOriginalVolume(volume);
  effect->SetCallback(std::move(callback));
  // Time is what the countdown lowers, while the duration keeps the full length.
  effect->SetTime(length);
  effect->SetDuration(length);
  sfxPool.push_back(effect);
  source->Play();
  return source;
}

Engine::Ref<Engine::AudioSource> AudioManager::RepeatSFX(const Engine::Ref<Engine::AudioClip>& clip, int repeat, bool singleton,
                                                         Callback callback) {
  return RepeatSFX(clip, Engine::Vector2(0.0f, 0.0f), repeat, _soundFxVolume, singleton, 1.0f, std::move(callback));
}

Engine::Ref<Engine::AudioSource> AudioManager::RepeatSFX(const Engine::Ref<Engine::AudioClip>& clip, Engine::Vector2 location,
                                                         int repeat, bool singleton, Callback callback) {
  return RepeatSFX(clip, location, repeat, _soundFxVolume, singleton, 1.0f, std::move(callback));
}

void AudioManager::RepeatSFX(const std::string& clipPath, int repeat, bool singleton) {
  // The clip's length is needed for the total time, so the count is carried along and turned into
  // seconds only on arrival.
  LoadClipAsync(clipPath, [this, repeat, singleton](const Engine::Ref<Engine::AudioClip>& clip) {
    RepeatSFX(clip, Engine::Vector2(0.0f, 0.0f), repeat, _soundFxVolume, singleton);
  });
}

void AudioManager::RepeatSFX(const std::string& clipPath, int repeat, float volumn, bool singleton) {
  LoadClipAsync(clipPath, [this, repeat, volumn, singleton](const Engine::Ref<Engine::AudioClip>& clip) {
    RepeatSFX(clip, Engine::Vector2(0.0f, 0.0f), repeat, volumn, singleton);
  });
}

void AudioManager::RepeatSFX(const std::string& clipPath, Engine::Vector2 location, int repeat, bool singleton) {
  LoadClipAsync(clipPath, [this, location, repeat, singleton](const Engine::Ref<Engine::AudioClip>& clip) {
    RepeatSFX(clip, location, repeat, _soundFxVolume, singleton);
  });
}

// ---- PlayOneShot ----

Engine::Ref<Engine::AudioSource> AudioManager::PlayOneShot(const Engine::Ref<Engine::AudioClip>& clip, Engine::Vector2 location,
                                                           float volume, float pitch, Callback callback) {
  // No takeover is tried, so plays of the same clip overlap, each with its own object and source.
  if (!clip) return nullptr;
  Engine::Ref<SoundEffect> effect = CreateSoundFx(clip, location);
  const Engine::Ref<Engine::AudioSource>& source = effect->Source();
  source->SetLoop(false);
  source->SetVolume(_soundFxVolume * volume);
  source->SetPitch(pitch);
  // Keeps TakeOver from finding this effect and giving it another play's time.
  effect->SetSingleton(false);
  effect->SetOriginalVolume(volume);
  effect->SetCallback(std::move(callback));
  effect->SetTime(clip->Length());
  effect->SetDuration(clip->Length());
  sfxPool.push_back(effect);
  source->Play();
  return source;
}

Engine::Ref<Engine::AudioSource> AudioManager::PlayOneShot(const Engine::Ref<Engine::AudioClip>& clip, Callback callback) {
  return PlayOneShot(clip, Engine::Vector2(0.0f, 0.0f), _soundFxVolume, 1.0f, std::move(callback));
}

Engine::Ref<Engine::AudioSource> AudioManager::PlayOneShot(const Engine::Ref<Engine::AudioClip>& clip, Engine::Vector2 location,
                                                           Callback callback) {
  return PlayOneShot(clip, location, _soundFxVolume, 1.0f, std::move(callback));
}

void AudioManager::PlayOneShot(const std::string& clipPath, Callback callback) {
  // The callback is held by the loader's closure until the clip arrives. If the clip is null, no
  // effect is created and the callback is never called.
  LoadClipAsync(clipPath, [this, callback](const Engine::Ref<Engine::AudioClip>& clip) {
    PlayOneShot(clip, Engine::Vector2(0.0f, 0.0f), _soundFxVolume, 1.0f, callback);
  });
}

void AudioManager::PlayOneShot(const std::string& clipPath, float volume, Callback callback) {
  LoadClipAsync(clipPath, [this, volume, callback](const Engine::Ref<Engine::AudioClip>& clip) {
    PlayOneShot(clip, Engine::Vector2(0.0f, 0.0f), volume, 1.0f, callback);
  });
}

void AudioManager::PlayOneShot(const std::string& clipPath, Engine::Vector2 location, Callback callback) {
  LoadClipAsync(clipPath, [this, location, callback](const Engine::Ref<Engine::AudioClip>& clip) {
    PlayOneShot(clip, location, _soundFxVolume, 1.0f, callback);
  });
}

// ---- lookup, pause, resume, stop ----

int AudioManager::IndexOfSoundFxPool(const std::string& name, bool singleton) const {
  // Returns the first match in play order, and the flag must be equal: false finds only effects
  // that are not singletons. Destroyed entries are passed over. The index holds only until sfxPool
  // next changes.
  for (size_t i = 0; i < sfxPool.size(); ++i) {
    const Engine::Ref<SoundEffect>& effect = sfxPool[i];
    if (effect.IsPresent() && effect->Name() == name && effect->Singleton() == singleton) return static_cast<int>(i);
  }
  return -1;
}

// A paused effect keeps its remaining time, because the countdown runs only while its source
// plays.
void AudioManager::PauseAllSFX() {
  for (const Engine::Ref<SoundEffect>& effect : Engine::SceneManager::FindAll<SoundEffect>())
    if (effect->Source() && effect->Source()->IsPlaying()) effect->Source()->Pause();
}

void AudioManager::ResumeAllSFX() {
  // UnPause continues from the paused position, where Play would start the sound over.
  for (const Engine::Ref<SoundEffect>& effect : Engine::SceneManager::FindAll<SoundEffect>())
    if (effect->Source() && !effect->Source()->IsPlaying()) effect->Source()->UnPause();
}

// Unlike Retire, this runs no callbacks: stopped effects end without notice to whoever played
// them.
void AudioManager::StopAllSFX() {
  for (const Engine::Ref<SoundEffect>& effect : Engine::SceneManager::FindAll<SoundEffect>()) {
    if (!effect->Source().IsPresent()) continue;
    effect->Source()->Stop();
    GameObjectExtension::Destroy(effect->GetGameObject());
  }
  // Entries whose source was gone were skipped above, and they leave the list here as well.
  sfxPool.clear();
}

// ---- the countdown ----

bool AudioManager::HasPossiblyFinished(const SoundEffect& soundEffect) const {
  // The source must exist; ManageSoundEffects checks that before calling. All three conditions are
  // needed: a source stopped at its start with 0.05 seconds left counts as finished, one with 0.5
  // seconds left does not.
  const Engine::Ref<Engine::AudioSource>& source = soundEffect.Source();
  return !source->IsPlaying() && FloatEquals(source->Time(), 0.0f) && soundEffect.Time() <= 0.09f;
}

void AudioManager::ManageSoundEffects() {
  // Goes from the newest effect to the oldest. The test comes before the decrement, so an empty
  // list ends at once and the unsigned index never wraps inside the loop.
  for (size_t i = sfxPool.size(); i-- > 0;) {
    const Engine::Ref<SoundEffect>& effect = sfxPool[i];
    if (!effect || !effect->Source()) {
      // Destroyed from outside: it only leaves the list.
      sfxPool.erase(sfxPool.begin() + static_cast<std::ptrdiff_t>(i));
      // The erase has invalidated the reference held in effect, so the walk ends here and the
      // remaining entries wait for the next call.
      return;
    }
    const Engine::Ref<Engine::AudioSource>& source = effect->Source();
    if (source->IsPlaying() && !std::isinf(effect->Time())) effect->SetTime(effect->Time() - Engine::Time::Delta());
    // Besides the countdown: a source that ended by itself (stopped, at its
    // start, not paused) with more time left is retired too, so an effect
    // never lingers silent in the list.
    const bool ended = !source->IsPlaying() && !source->IsPaused() && FloatEquals(source->Time(), 0.0f);
    // The small limit treats a rounding remainder as zero. With 0.01 seconds left and a frame of
    // 0.016, the time becomes -0.006 and the effect is retired.
    if (effect->Time() <= 0.0001f || HasPossiblyFinished(*effect) || ended) {
      Retire(i);
      // The callback run by Retire may have added effects or emptied the list, so neither the
      // index nor the references can be used after it. At most one effect leaves per call.
      return;
    }
  }
}

void AudioManager::Retire(size_t index) {
  // Out of the list before the callback: what it plays or looks up no longer
  // finds this effect (a singleton play of the same clip starts a new one).
  Engine::Ref<SoundEffect> effect = sfxPool[index];
  // The local reference taken above keeps the effect reachable once its entry is gone.
  sfxPool.erase(sfxPool.begin() + static_cast<std::ptrdiff_t>(index));
  // Stopped before the callback, so a sound started there does not overlap with this one.
  effect->Source()->Stop();
  // A copy: the callback may reset the effect's callback or destroy it.
  const Callback callback = effect->Callback();
  if (callback) {
    // A failing callback is logged; the routine goes on with its other work.
    try {
      callback();
    } catch (const std::exception& e) {
      Engine::Log::Error(e.what());
    } catch (...) {
      Engine::Log::Error("[AudioManager] A sound effect's callback threw something that is not an exception.");
    }
  }
  // The callback may already have destroyed the effect, for example through StopAllSFX. Otherwise
  // the whole object goes, taking the source and the effect with it.
  if (Engine::IsAlive(effect)) GameObjectExtension::Destroy(effect->GetGameObject());
}

}  // namespace Game::Core::Audios
