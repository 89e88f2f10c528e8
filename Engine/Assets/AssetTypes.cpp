// Registrations of the engine's asset types, so that documents, the JSON
// utility and copies know them.
#include "Engine/Assets/DataAsset.h"
#include "Engine/Assets/ObjectTemplate.h"
#include "Engine/Assets/Sprite.h"
#include "Engine/Assets/TextAsset.h"
#include "Engine/Assets/Texture2D.h"
#include "Engine/Reflection/TypeBuilder.h"

ENGINE_TYPE(Engine::DataAsset, type.Abstract();)
ENGINE_TYPE(Engine::TextAsset, type.Property("text", &Self::Text);)
ENGINE_TYPE(Engine::Texture2D, type.Property("width", &Self::Width).Property("height", &Self::Height);)
ENGINE_TYPE(Engine::Sprite, type.Property("texture", &Self::Texture).Property("rect", &Self::GetRect);)
ENGINE_TYPE(Engine::ObjectTemplate, )

namespace Engine {

// Makes the instance through reflection, since the type is known only at run time.
Ref<DataAsset> DataAsset::Create(const TypeInfo& type) {
  const TypeInfo* base = TypeOf<DataAsset>();
  // The type must be DataAsset or derive from it. DataAsset itself is registered as abstract, so
  // CanCreate turns it away. If DataAsset has no type information, the same error is thrown.
  if (!base || !base->IsAssignableFrom(type) || !type.CanCreate()) {
    throw InvalidOperationError("The type '" + type.FullName() + "' is not a data asset type that can be created.");
  }
  return type.CreateObject().As<DataAsset>();
}

}  // namespace Engine
