#include "Scripts/Core/Common/SingletonObject.h"

#include "Engine/Reflection/TypeBuilder.h"
#include "Scripts/Core/Common/Singleton.h"
#include "Scripts/Core/Common/SingletonScriptableObject.h"

// The generic definitions, so the registry knows "Game.Core.SingletonObject`1"
// and its kin by name.
ENGINE_GENERIC_TYPE(Game::Core::SingletonObject, 1, type.Base<Engine::Behaviour>();)
ENGINE_GENERIC_TYPE(Game::Core::SingletonScriptableObject, 1, type.Base<Engine::DataAsset>();)
ENGINE_GENERIC_TYPE(Game::Core::Singleton, 1, )
