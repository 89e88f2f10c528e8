/*
 * Registers the test types under the names the documents use; a derived type adds its own fields
 * to its base's, so BossConfig accepts both "lives" and "phases".
 */
#include "Tests/Scripts/Core/Assets/AssetTestTypes.h"

#include "Engine/Reflection/TypeBuilder.h"

ENGINE_TYPE(AssetTests::Spinner, type.Base<Engine::Behaviour>().Field("speed", &Self::speed);)
ENGINE_TYPE(AssetTests::ResettablePart, type.Base<Engine::Behaviour>();)
ENGINE_TYPE(AssetTests::Extra, type.Base<Engine::Behaviour>();)
ENGINE_TYPE(AssetTests::GameConfig, type.Base<Engine::DataAsset>().Field("lives", &Self::lives);)
ENGINE_TYPE(AssetTests::BossConfig, type.Base<AssetTests::GameConfig>().Field("phases", &Self::phases);)
