// The demo game's messages on the event bus.
#pragma once

#include <string>

namespace Demo {

// Sent when the game has started.
struct GameStarted {
  std::string contentVersion;
};

// A score the player made; `last` marks the round's last one.
struct ScoreMessage {
  int points = 0;
  bool last = false;
};

}  // namespace Demo
