#include "Scripts/Core/Extensions/ComponentExtensions.h"

#include "Engine/TypeBuilder.h"

ENGINE_TYPE(Game::Core::ComponentExtensions, type.Abstract();)
