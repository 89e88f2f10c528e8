// Types that the engine tests and the test code modules both see: the tests
// register them in the main program, the modules derive from them.
#pragma once

#include <string>

#include "Engine/Scene/Behaviour.h"

namespace TestShared {

class PluginBase : public Engine::Behaviour {
 public:
  int baseValue = 1;
  virtual std::string Describe() const { return "base"; }
};

}  // namespace TestShared
