// AudioManager: background music, its transitions and the playlist.
#include <algorithm>
#include <cmath>
#include <exception>

#include "Engine/Assets/Resources.h"
#include "Engine/Core/Errors.h"
#include "Engine/Core/Log.h"
#include "Engine/Core/Time.h"
#include "Scripts/Core/Assets/AssetManager.h"
#include "Scripts/Core/Audios/AudioManager.h"

namespace Game::Core::Audios {

namespace {

// Not a number (a step of a transition whose volume was one) counts as 0.
float Clamp01(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

// An absent clip gives the empty string, so comparing names needs no check for presence first.
std::string NameOf(const Engine::Ref<Engine::AudioClip>& clip) { return clip.IsPresent() ? clip->GetName() : std::string(); }

// The playlist's text order, as a culture's: names compare ignoring the
// case of ASCII letters first; names equal but for case put lower case first
// at the first difference; the sort is stable, so equal names keep their
// order. Other UTF-8 characters compare by code point (their bytes' order),
// after every ASCII character, with no case folding.
bool NameBefore(const std::string& a, const std::string& b) {
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : static_cast<unsigned char>(c); };
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i)
    if (fold(a[i]) != fold(b[i])) return fold(a[i]) < fold(b[i]);
  if (a.size() != b.size()) return a.size() < b.size();
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return a[i] >= 'a' && a[i] <= 'z';
  return false;
}

constexpr const char* kTransitionActive = "Trying to perform a transition on the background music while one is still active";

}  // namespace

// ---- playing ----

void AudioManager::PlayBGM(const Engine::Ref<Engine::AudioClip>& clip, MusicTransition transition, float transitionDuration,
                           float volume, float pitch, float playbackPosition) {
  if (!clip || clip == backgroundMusic.CurrentClip) return;
  // A duration that is not a finite number of seconds would never end: it starts at once, like 0.
  if (transition == MusicTransition::Swift || !(transitionDuration > 0.0f) || std::isinf(transitionDuration) ||
      !backgroundMusic.CurrentClip.IsPresent()) {
    PlayBackgroundMusic(clip, playbackPosition, pitch);
    SetBGMVolume(volume);
    return;
  }
  if (backgroundMusic.NextClip.IsPresent()) {
    Engine::Log::Warning(kTransitionActive);
    return;
  }
  backgroundMusic.MusicTransition = transition;
  backgroundMusic.TransitionDuration = transitionDuration;
  transitionTime = transitionDuration;
  backgroundMusic.NextClip = clip;
  // A transition always leads to the present music volume.
  musicVolCap = _musicVolume;
  if (transition != MusicTransition::CrossFade) return;
  if (crossfadeSource) {
    Engine::Log::Warning(kTransitionActive);
    return;
  }
  crossfadeSource = ConfigureAudioSource(GetGameObject()->AddComponent<Engine::AudioSource>());
  crossfadeSource->SetVolume(Clamp01(musicVolCap - currentMusicVol));
  crossfadeSource->SetPriority(0);
  PlayMusicFromSource(crossfadeSource, backgroundMusic.NextClip, 0.0f, pitch);
}

// The duration of 1 has no effect, because Swift takes the immediate path whatever the duration.
void AudioManager::PlayBGM(const Engine::Ref<Engine::AudioClip>& clip) { PlayBGM(clip, MusicTransition::Swift, 1.0f, _musicVolume); }

void AudioManager::PlayBGM(const Engine::Ref<Engine::AudioClip>& clip, MusicTransition transition, float transitionDuration) {
  PlayBGM(clip, transition, transitionDuration, _musicVolume);
}

void AudioManager::PlayBGM(const std::string& clipPath) { PlayBGM(clipPath, MusicTransition::Swift, 1.0f); }

void AudioManager::PlayBGM(const std::string& clipPath, MusicTransition transition, float transitionDuration) {
  // The music volume is read when the clip arrives.
  LoadClipAsync(clipPath, [this, transition, transitionDuration](const Engine::Ref<Engine::AudioClip>& clip) {
    PlayBGM(clip, transition, transitionDuration, _musicVolume);
  });
}

// Here the volume is fixed at the call, not read when the clip arrives.
void AudioManager::PlayBGM(const std::string& clipPath, MusicTransition transition, float transitionDuration, float volume) {
  LoadClipAsync(clipPath, [this, transition, transitionDuration, volume](const Engine::Ref<Engine::AudioClip>& clip) {
    PlayBGM(clip, transition, transitionDuration, volume);
  });
}

// `clip` is taken by value: callers pass backgroundMusic.NextClip, cleared here.
void AudioManager::PlayBackgroundMusic(Engine::Ref<Engine::AudioClip> clip, float playbackPosition, float pitch) {
  PlayMusicFromSource(musicSource, clip, playbackPosition, pitch);
  // Clearing NextClip ends the transition and lets PlayBGM accept a new one.
  backgroundMusic.NextClip = nullptr;
  backgroundMusic.CurrentClip = clip;
  if (crossfadeSource) {
    // Silent at once: the music source has taken over its track.
    crossfadeSource->Stop();
    Engine::Destroy(crossfadeSource);
  }
  crossfadeSource = nullptr;
}

// A failure is logged and not passed on, so callers carry on with their bookkeeping as if the clip
// had started. The pitch is held to -3 to 3: a request for 5 plays at 3.
void AudioManager::PlayMusicFromSource(const Engine::Ref<Engine::AudioSource>& source, const Engine::Ref<Engine::AudioClip>& clip,
                                       float playbackPosition, float pitch) {
  try {
    source->SetClip(clip);
    source->SetTime(playbackPosition);
    source->SetPitch(std::clamp(pitch, -3.0f, 3.0f));
    source->Play();
  } catch (const std::exception& e) {
    Engine::Log::Error(e.what());
  }
}

// Acts on the music source only; the current clip and a pending transition stay recorded.
void AudioManager::StopBGM() {
  if (musicSource && musicSource->IsPlaying()) musicSource->Stop();
}

void AudioManager::PauseBGM() {
  if (musicSource && musicSource->IsPlaying()) musicSource->Pause();
}

void AudioManager::ResumeBGM() {
  if (musicSource && !musicSource->IsPlaying()) musicSource->UnPause();
}

// ---- transition steps ----

void AudioManager::CrossFadeBackgroundMusic() {
  // Each call advances the fade by one frame's delta. From here on the cross-fade source is used
  // without a check, so it must exist while this runs.
  if (backgroundMusic.MusicTransition != MusicTransition::CrossFade) return;
  // Only the very clip object counts as arrived: a different clip that bears
  // the playing clip's name cross-fades like any other.
  if (musicSource->Clip() == backgroundMusic.NextClip) return;
  const float d = backgroundMusic.TransitionDuration;
  transitionTime -= Engine::Time::Delta();
  // The two volumes add up to the cap throughout. With a cap of 0.8 and a duration of 2 s, after
  // 0.5 s the old track is at 0.8 * 0.75 = 0.6 and the new one at 0.2.
  musicSource->SetVolume(musicVolCap * Clamp01(transitionTime / d));
  crossfadeSource->SetVolume(Clamp01(musicVolCap - musicSource->Volume()));
  // Copied on each step, so muting the music in mid-fade silences both tracks.
  crossfadeSource->SetMute(musicSource->Mute());
  if (musicSource->Volume() <= 0.0f) {
    // The fade has brought the music source down to 0, so its volume is restored before it takes
    // over. Handing on the other source's time and pitch lets the new track continue where it was
    // instead of starting again.
    SetBGMVolume(musicVolCap);
    PlayBackgroundMusic(backgroundMusic.NextClip, crossfadeSource->Time(), crossfadeSource->Pitch());
  }
}

void AudioManager::FadeOutFadeInBackgroundMusic() {
  if (backgroundMusic.MusicTransition != MusicTransition::LinearFade) return;
  const float d = backgroundMusic.TransitionDuration;
  // The clip on the source tells the phase: another name than NextClip's means fading out, the
  // same name means fading in. Each phase lasts the full duration. With a cap of 0.8 and 2 s, the
  // volume is 0.4 at 1 s, 0 at 2 s when the clip changes, and 0.8 again at about 4 s.
  if (NameOf(musicSource->Clip()) != NameOf(backgroundMusic.NextClip)) {
    transitionTime -= Engine::Time::Delta();
    const float volume = musicVolCap * Clamp01(transitionTime / d);
    musicSource->SetVolume(volume);
    if (volume <= 0.0f) {
      // The countdown may have passed below zero; the fade-in counts up from exactly 0.
      transitionTime = 0.0f;
      musicSource->SetVolume(0.0f);
      PlayMusicFromSource(musicSource, backgroundMusic.NextClip, 0.0f, musicSource->Pitch());
    }
    return;
  }
  transitionTime += Engine::Time::Delta();
  const float volume = musicVolCap * Clamp01(transitionTime / d);
  musicSource->SetVolume(volume);
  // Reached once the time equals the duration, as the factor is then 1. A cap of 0 passes at once,
  // so a silent transition still ends.
  if (volume >= musicVolCap) {
    SetBGMVolume(musicVolCap);
    PlayBackgroundMusic(backgroundMusic.NextClip, musicSource->Time(), savedPitch);
  }
}

// ---- loading ----

void AudioManager::LoadClipAsync(const std::string& path, ClipCallback callback, bool addToPlaylist) {
  // Thrown to the caller at once, before any loading starts.
  if (!callback) throw Engine::ArgumentNullError("callback");
  Engine::Ref<AudioManager> self = Engine::RefOf(this);
  AssetManager::AssetCallback<Engine::AudioClip> done = [self, callback, addToPlaylist](const std::string&,
                                                                                       const Engine::Ref<Engine::AudioClip>& clip) {
    // Added before the callback runs, so the callback can already find the clip in the playlist.
    // An absent clip is not added, yet the callback still receives it.
    if (addToPlaylist) self->AddToPlaylist(clip);
    callback(clip);
  };
  StartCoroutine(AssetManager::LoadAssetCoroutine<Engine::AudioClip>(path, std::move(done)));
}

// ---- playlist ----

void AudioManager::EmptyPlaylist() { _playlist.clear(); }

// Duplicates are kept: adding a clip twice lists it twice.
void AudioManager::AddToPlaylist(const Engine::Ref<Engine::AudioClip>& clip) {
  if (clip.IsPresent()) _playlist.push_back(clip);
}

// Names must match exactly, and the first match in list order wins. A miss logs a warning and
// returns null.
Engine::Ref<Engine::AudioClip> AudioManager::GetClipFromPlaylist(const std::string& clip_name) {
  for (const auto& clip : _playlist)
    if (clip.IsPresent() && clip->GetName() == clip_name) return clip;
  Engine::Log::Warning(clip_name + " does not exist in the playlist.");
  return nullptr;
}

void AudioManager::RemoveFromPlaylist(const Engine::Ref<Engine::AudioClip>& clip) {
  if (!clip.IsPresent() || !GetClipFromPlaylist(clip->GetName()).IsPresent()) return;
  auto it = std::find(_playlist.begin(), _playlist.end(), clip);
  if (it != _playlist.end()) _playlist.erase(it);
  std::stable_sort(_playlist.begin(), _playlist.end(), [](const auto& a, const auto& b) { return NameBefore(NameOf(a), NameOf(b)); });
}

void AudioManager::LoadPlaylist(const std::string& path, bool overwrite) {
  std::vector<Engine::Ref<Engine::AudioClip>> found = Engine::Resources::LoadAll<Engine::AudioClip>(path);
  // The old list is dropped only when something was found, so a path without clips leaves it as it
  // was.
  if (!found.empty() && overwrite) _playlist.clear();
  for (auto& clip : found) _playlist.push_back(std::move(clip));
}

}  // namespace Game::Core::Audios
