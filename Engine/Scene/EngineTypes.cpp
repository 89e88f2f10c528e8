// Registrations of the scene model's types, so that documents, the JSON
// utility and copies know them, and the hook through which the engine calls
// methods by name. The asset types register in Engine/Assets/AssetTypes.cpp.
#include "Engine/Scene/Behaviour.h"
#include "Engine/Scene/Component.h"
#include "Engine/Reflection/Detail/MethodResolver.h"
#include "Engine/Scene/GameObject.h"
#include "Engine/Scene/RectTransform.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Scene/Transform.h"
#include "Engine/Reflection/TypeBuilder.h"

ENGINE_TYPE(Engine::Object, type.Abstract().Property("name", &Self::GetName, &Self::SetName);)
ENGINE_TYPE(Engine::Component, type.Abstract();)
ENGINE_TYPE(Engine::Behaviour, type.Abstract().Property("enabled", &Self::IsEnabled, &Self::SetEnabled);)
ENGINE_TYPE(Engine::Transform,
  type.Property("localPosition", &Self::LocalPosition, &Self::SetLocalPosition)
      .Property("localRotation", &Self::LocalRotation, &Self::SetLocalRotation)
      .Property("localScale", &Self::LocalScale, &Self::SetLocalScale);
)
ENGINE_TYPE(Engine::RectTransform,
  type.Property("anchorMin", &Self::AnchorMin, &Self::SetAnchorMin)
      .Property("anchorMax", &Self::AnchorMax, &Self::SetAnchorMax)
      .Property("pivot", &Self::Pivot, &Self::SetPivot)
      .Property("anchoredPosition", &Self::AnchoredPosition, &Self::SetAnchoredPosition)
      .Property("sizeDelta", &Self::SizeDelta, &Self::SetSizeDelta);
)
ENGINE_TYPE(Engine::GameObject,
  type.Property("layer", &Self::Layer, &Self::SetLayer).Property("activeSelf", &Self::IsActiveSelf, &Self::SetActive);
)
ENGINE_TYPE(Engine::Scene, type.Abstract();)

namespace Engine {

namespace {

// Behaviour::Invoke and messages by method name find methods here.
const bool s_ResolverInstalled = [] {
  Detail::SetMethodResolver([](Object& target, const std::string& name) -> std::function<void()> {
    const TypeInfo* type = TypeRegistry::TypeOf(target);
    if (!type) return {};
    const TypeInfo* declaring = nullptr;
    const TypeInfo::Method* method = TypeRegistry::FindMethod(*type, name, false, &declaring);
    if (!method) return {};
    Ref<Object> keep = RefOf(&target);
    return [method, declaring, keep] {
      if (void* self = declaring->CastFromObject(keep.Get())) method->invoke(self, nullptr);
    };
  });
  return true;
}();

}  // namespace

}  // namespace Engine
