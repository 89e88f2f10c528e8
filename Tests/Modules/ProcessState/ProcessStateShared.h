// Types that the process-state test and its code module both use. None of
// them is registered: their singletons and registry keys come from the name
// of the C++ type, which is the same in both binaries.
#pragma once

#include <cstdio>
#include <string>
#include <utility>

#include "Scripts/Core/Base/BaseContext.h"

namespace ProcessStateShared {

// A plain singleton (Game::Core::Singleton<Tally>) both sides change.
struct Tally {
  int value = 0;
};

// A registry of models and systems (Game::Core::BaseContext) both sides reach.
class Registry : public Game::Core::BaseContext<Registry> {};

// A model and a system of the registry: one side registers, the other finds.
// `owner` says which side made the object.
class SharedModel : public Game::Core::IModel {
 public:
  explicit SharedModel(std::string owner) : owner(std::move(owner)) {}
  std::string owner;
};
class SharedSystem : public Game::Core::ISystem {
 public:
  explicit SharedSystem(std::string owner) : owner(std::move(owner)) {}
  std::string owner;
};

// A message both sides raise on the bus and listen to.
struct Ping {
  int value = 0;
};

// An object's address as text, "null" for none: the two sides compare the
// objects they see by it.
inline std::string AddressOf(const void* p) {
  if (!p) return "null";
  char text[32];
  std::snprintf(text, sizeof text, "%p", p);
  return text;
}

}  // namespace ProcessStateShared
