/*
 * Registers Engine::ApplicationInfo and its version field for reflection.
 */
#include "Engine/App/ApplicationInfo.h"

#include "Engine/Reflection/TypeBuilder.h"

ENGINE_TYPE(Engine::ApplicationInfo, type.Base<Engine::DataAsset>().Field("version", &Self::version);)
