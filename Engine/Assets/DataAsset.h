// Engine::DataAsset: the base of data assets, objects that hold only data
// (settings, tables). A data asset type is registered with ENGINE_TYPE,
// listing its fields; its documents ("<name>.asset" in the built-in
// resources) fill those fields (Engine/Assets/DOCUMENTS.md). An empty in-memory
// instance with the type's defaults comes from DataAsset::Create.
#pragma once

#include "Engine/Core/Errors.h"
#include "Engine/Core/Object.h"
#include "Engine/Reflection/TypeInfo.h"

namespace Engine {

class DataAsset : public Object {
 public:
  DataAsset() = default;

  template <class T>
  static Ref<T> Create() {
    static_assert(std::is_base_of_v<DataAsset, T>, "DataAsset::Create makes data assets only");
    return MakeObject<T>();
  }
  // A new instance of the registered data asset type `type` with its
  // defaults. Throws InvalidOperationError for an abstract type or one that
  // is not a data asset.
  static Ref<DataAsset> Create(const TypeInfo& type);
};

}  // namespace Engine
