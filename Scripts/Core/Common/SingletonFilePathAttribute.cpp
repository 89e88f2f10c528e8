/*
 * Registers the attribute for reflection, with its path readable as "Path".
 */
#include "Scripts/Core/Common/SingletonFilePathAttribute.h"

#include "Engine/Reflection/TypeBuilder.h"

ENGINE_TYPE(Game::Core::SingletonFilePathAttribute, type.Property("Path", &Self::Path);)
