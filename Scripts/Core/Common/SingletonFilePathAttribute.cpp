#include "Scripts/Core/Common/SingletonFilePathAttribute.h"

#include "Engine/TypeBuilder.h"

ENGINE_TYPE(Game::Core::SingletonFilePathAttribute, type.Property("Path", &Self::Path);)
