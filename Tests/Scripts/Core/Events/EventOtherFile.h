// What EventOtherFile.cpp offers the bus tests: raising and listening on its
// own LocalMessage (in its unnamed namespace), which shares its name with a
// message type of the tests' file.
#pragma once

#include <string>
#include <vector>

#include "Engine/Core/Object.h"

namespace Game::Core::Events::Tests::OtherFile {

// Raises that file's LocalMessage{value}; what the bus's Raise returned.
bool RaiseLocalMessage(int value);
// Listens on `listener` for that file's LocalMessage and records
// "other:<value>" in `calls`.
void ListenLocalMessage(const Engine::Ref<Engine::Object>& listener, std::vector<std::string>* calls);

}  // namespace Game::Core::Events::Tests::OtherFile
