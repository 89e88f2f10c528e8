/*
 * Registers the class with reflection as abstract; its templates need no source here.
 */
#include "Scripts/Core/Extensions/ComponentExtensions.h"

#include "Engine/Reflection/TypeBuilder.h"

ENGINE_TYPE(Game::Core::ComponentExtensions, type.Abstract();)
