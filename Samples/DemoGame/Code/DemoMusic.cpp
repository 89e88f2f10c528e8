// The demo game's music: a MusicDirector in the scene "Game" plays the
// background music from the content package through the audio manager,
// plays a sound effect, cross-fades to a second track after a few seconds,
// and once the cross-fade is over reports what it heard from the manager.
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
    StartCoroutine(Score());
  }

 private:
  static std::string Playing() {
    auto clip = Game::Core::Audios::AudioManager::Instance()->CurrentMusicClip();
    return clip ? clip->GetName() : std::string("nothing");
  }

  Engine::Routine Score() {
    using Game::Core::Audios::AudioManager;
    using Game::Core::Audios::MusicTransition;
    co_await Engine::WaitForSeconds(effectAfter);
    const std::string first = Playing();
    AudioManager::Instance()->PlayOneShot(effect, [self = Engine::RefOf(this)] {
      if (self) self->m_EffectEnded = true;
    });
    co_await Engine::WaitForSeconds(crossFadeAfter - effectAfter);
    AudioManager::Instance()->PlayBGM(secondTrack, MusicTransition::CrossFade, crossFadeSeconds);
    co_await Engine::WaitForSeconds(crossFadeSeconds + 0.1f);
    const bool playing = AudioManager::Instance()->IsMusicPlaying();
    Engine::Log::Info("[DemoGame] Audio: the music started with " + first + " and cross-faded to " + Playing() +
                      (playing ? ", which plays on" : ", which stopped") + "; the sound effect " + effect +
                      (m_EffectEnded ? " played to its end." : " has not ended."));
  }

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
