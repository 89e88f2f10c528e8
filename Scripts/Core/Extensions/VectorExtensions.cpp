/*
 * Registers the class with reflection as abstract; the constexpr vector helpers are header-only.
 */
#include "Scripts/Core/Extensions/VectorExtensions.h"

#include "Engine/Reflection/TypeBuilder.h"

ENGINE_TYPE(Game::Core::VectorExtensions, type.Abstract();)
