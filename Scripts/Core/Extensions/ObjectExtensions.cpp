/*
 * Registers the class with reflection as abstract; the null test is header-only.
 */
#include "Scripts/Core/Extensions/ObjectExtensions.h"

#include "Engine/Reflection/TypeBuilder.h"

ENGINE_TYPE(Game::Core::ObjectExtensions, type.Abstract();)
