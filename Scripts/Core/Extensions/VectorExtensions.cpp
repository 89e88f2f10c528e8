#include "Scripts/Core/Extensions/VectorExtensions.h"

#include "Engine/TypeBuilder.h"

ENGINE_TYPE(Game::Core::VectorExtensions, type.Abstract();)
