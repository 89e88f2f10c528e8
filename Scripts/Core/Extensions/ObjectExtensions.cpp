#include "Scripts/Core/Extensions/ObjectExtensions.h"

#include "Engine/TypeBuilder.h"

ENGINE_TYPE(Game::Core::ObjectExtensions, type.Abstract();)
