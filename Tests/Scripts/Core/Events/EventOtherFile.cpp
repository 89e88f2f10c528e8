#include "Tests/Scripts/Core/Events/EventOtherFile.h"

#include "Scripts/Core/Events/EventManager.h"

namespace Game::Core::Events {
namespace {

// Another type than the tests' file's LocalMessage, of the same full name.
struct LocalMessage {
  int value = 0;
};

}  // namespace

namespace Tests::OtherFile {

bool RaiseLocalMessage(int value) { return EventManager::Raise(LocalMessage{value}); }

void ListenLocalMessage(const Engine::Ref<Engine::Object>& listener, std::vector<std::string>* calls) {
  EventManager::Listen<Engine::Object, LocalMessage>(
      listener, [calls](const LocalMessage& m) { calls->push_back("other:" + std::to_string(m.value)); });
}

}  // namespace Tests::OtherFile
}  // namespace Game::Core::Events
