/*
 * Guards the two virtual hooks with one flag, so OnInitialize and OnDispose take turns unless
 * SetInitialized changes the flag in between.
 */
#include "Scripts/Core/Base/Initializable.h"

#include <typeinfo>

#include "Engine/Core/Log.h"
#include "Engine/Reflection/TypeBuilder.h"
#include "Scripts/Core/Base/ClassKey.h"

namespace Game::Core {

void Initializable::Init() {
  if (m_Initialized) {
    Engine::Log::Warning("[" + Detail::ClassKeyOf(typeid(*this)).shortName + "] Init called multiple times.");
    return;
  }
  // Set before the hook, so an Init call made from inside OnInitialize only warns instead of
  // recursing.
  m_Initialized = true;
  OnInitialize();
}

void Initializable::Dispose() {
  if (!m_Initialized) {
    Engine::Log::Warning("[" + Detail::ClassKeyOf(typeid(*this)).shortName + "] Dispose called without Init.");
    return;
  }
  m_Initialized = false;
  OnDispose();
}

}  // namespace Game::Core

ENGINE_TYPE(Game::Core::IInitializable, type.AsInterface();)
ENGINE_TYPE(Game::Core::Initializable, type.Abstract().Interface<Game::Core::IInitializable>();)
