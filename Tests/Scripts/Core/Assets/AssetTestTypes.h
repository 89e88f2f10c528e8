// Component and data asset types that the asset tests' templates, scenes and
// data documents name, registered with the type registry.
#pragma once

#include "Engine/Scene/Behaviour.h"
#include "Engine/Assets/DataAsset.h"
#include "Scripts/Core/Assets/Pooling/IPoolable.h"

namespace AssetTests {

class Spinner : public Engine::Behaviour {
 public:
  float speed = 1.0f;
};

// Counts its resets; stays on a pooled instance (it is IPoolable).
class ResettablePart : public Engine::Behaviour, public Game::Core::IPoolable {
 public:
  int resets = 0;
  void OnReset() override { ++resets; }
};

class Extra : public Engine::Behaviour {};

class GameConfig : public Engine::DataAsset {
 public:
  int lives = 0;
};

class BossConfig : public GameConfig {
 public:
  int phases = 0;
};

}  // namespace AssetTests
