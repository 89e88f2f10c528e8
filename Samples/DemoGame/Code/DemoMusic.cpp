// The demo game's music: a MusicDirector in the scene "Game" plays the
// background music from the content package through the audio manager,
// cross-fades to a second track after a few seconds and plays a sound effect
// along the way.
#include <string>

#include "Engine/Core/Log.h"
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
    Engine::Log::Info("[DemoGame] Music: " + firstTrack + ".");
    StartCoroutine(Score());
  }

 private:
  Engine::Routine Score() {
    using Game::Core::Audios::AudioManager;
    using Game::Core::Audios::MusicTransition;
    co_await Engine::WaitForSeconds(effectAfter);
    AudioManager::Instance()->PlayOneShot(effect);
    Engine::Log::Info("[DemoGame] Sound effect: " + effect + ".");
    co_await Engine::WaitForSeconds(crossFadeAfter - effectAfter);
    AudioManager::Instance()->PlayBGM(secondTrack, MusicTransition::CrossFade, crossFadeSeconds);
    Engine::Log::Info("[DemoGame] Music: cross-fading to " + secondTrack + ".");
  }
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
