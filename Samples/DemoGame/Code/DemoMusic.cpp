// The demo game's music: a MusicDirector in the scene "Game" plays the
// background music from the content package through the audio manager,
// plays a sound effect, cross-fades to a second track after a few seconds,
// and once the cross-fade is over and the effect has ended reports what it
// heard from the manager. Clips load from the package in the background, so
// the director waits for what it reports on (the first track playing, the
// second track taking over) rather than for fixed times: a slow load delays
// the report and does not change it.
#include <string>

#include "Engine/Core/Log.h"
#include "Engine/Core/Object.h"
#include "Engine/Core/Time.h"
#include "Engine/Reflection/TypeBuilder.h"
#include "Engine/Scene/Behaviour.h"
#include "Scripts/Core/Audios/AudioManager.h"

namespace Demo {

class MusicDirector : public Engine::Behaviour {
 public:
  std::string firstTrack = "ThemeA";
  std::string secondTrack = "ThemeB";
  std::string effect = "Chime";
  float effectAfter = 1.0f;
  float crossFadeAfter = 2.5f;
  float crossFadeSeconds = 2.0f;

 protected:
  void OnStart() override {
    using Game::Core::Audios::AudioManager;
    AudioManager::Instance()->PlayBGM(firstTrack);
    // The second track is loaded now, so the cross-fade starts when it is due.
    AudioManager::Instance()->LoadClipAsync(secondTrack,
                                            [self = Engine::RefOf(this)](const Engine::Ref<Engine::AudioClip>& clip) {
                                              if (self) self->m_SecondClip = clip;
                                            });
    StartCoroutine(Score());
  }

 private:
  static Engine::Ref<Engine::AudioClip> Current() { return Game::Core::Audios::AudioManager::Instance()->CurrentMusicClip(); }
  static std::string Playing() {
    auto clip = Current();
    return clip ? clip->GetName() : std::string("nothing");
  }

  Engine::Routine Score() {
    using Game::Core::Audios::AudioManager;
    using Game::Core::Audios::MusicTransition;
    co_await Engine::WaitForSeconds(effectAfter);
    const auto firstPlays = [] { return Current().IsPresent(); };
    co_await Engine::WaitUntil(firstPlays);
    const std::string first = Playing();
    AudioManager::Instance()->PlayOneShot(effect, [self = Engine::RefOf(this)] {
      if (self) self->m_EffectEnded = true;
    });
    co_await Engine::WaitForSeconds(crossFadeAfter - effectAfter);
    const auto secondLoaded = [this] { return m_SecondClip.IsPresent(); };
    co_await Engine::WaitUntil(secondLoaded);
    AudioManager::Instance()->PlayBGM(m_SecondClip, MusicTransition::CrossFade, crossFadeSeconds);
    // The manager hands the track to its music source in the frame whose
    // game time completes the fade. What has not happened a second after it
    // was due is reported as it stands.
    const double giveUpAt = Engine::Time::Now() + crossFadeSeconds + 1.0;
    const auto heardAll = [this, giveUpAt] {
      return (Current() == m_SecondClip && m_EffectEnded) || Engine::Time::Now() >= giveUpAt;
    };
    co_await Engine::WaitUntil(heardAll);
    const bool playing = AudioManager::Instance()->IsMusicPlaying();
    Engine::Log::Info("[DemoGame] Audio: the music started with " + first + " and cross-faded to " + Playing() +
                      (playing ? ", which plays on" : ", which stopped") + "; the sound effect " + effect +
                      (m_EffectEnded ? " played to its end." : " has not ended."));
  }

  Engine::Ref<Engine::AudioClip> m_SecondClip;
  bool m_EffectEnded = false;
};

}  // namespace Demo

ENGINE_TYPE(Demo::MusicDirector,
  type.Field("firstTrack", &Self::firstTrack)
      .Field("secondTrack", &Self::secondTrack)
      .Field("effect", &Self::effect)
      .Field("effectAfter", &Self::effectAfter)
      .Field("crossFadeAfter", &Self::crossFadeAfter)
      .Field("crossFadeSeconds", &Self::crossFadeSeconds);
)
