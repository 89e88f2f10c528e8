// ConditionParameter: a key and value pair of texts, offered to the game's
// configs (the kit itself does not use it).
#pragma once

#include <string>

namespace Kits::ConditionKit::Config {

struct ConditionParameter {
  std::string Key;
  std::string Value;
};

}  // namespace Kits::ConditionKit::Config
