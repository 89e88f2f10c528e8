// Game::Core::SingletonScriptableObject<T>: one data asset of type T for the
// process (the settings asset derives from it).
//
// Instance() gives the stored asset while it is alive; otherwise it loads T
// from the built-in resources at GetResourcePath() and, when there is none,
// creates an empty in-memory T whose fields hold their declared defaults (not
// saved anywhere). It never returns a null Ref and logs nothing. If the engine
// destroys the stored asset, the next read loads again.
//
// The resource path is the Path of T's SingletonFilePathAttribute (declared on
// T or inherited, see SingletonFilePathAttribute.h) when it is not empty, else
// T's short name.
//
// Threads: no lock is taken: call it on the main thread, as the resources
// require.
//
// The stored asset is T's slot in the framework's table (SingletonSlots.h),
// shared by the program and every code module; see the process-state rule
// in SingletonObject.h.
#pragma once

#include <string>
#include <type_traits>

#include "Engine/Assets/DataAsset.h"
#include "Engine/Core/Object.h"
#include "Engine/Assets/Resources.h"
#include "Engine/Reflection/TypeRegistry.h"
#include "Scripts/Core/Common/SingletonFilePathAttribute.h"
#include "Scripts/Core/Common/SingletonSlots.h"

namespace Game::Core {

template <class T>
class SingletonScriptableObject : public Engine::DataAsset {
 public:
  SingletonScriptableObject() = default;

  // The name of the built-in resources folder; informational only.
  static constexpr const char* kResourceFolder = "Resources";

  static Engine::Ref<T> Instance() {
    static_assert(std::is_base_of_v<Engine::DataAsset, T>, "T must be a data asset type");
    Detail::SingletonSlot& slot = Detail::SlotOf<Detail::SingletonKind::DataAsset, T>();
    Engine::Ref<T> stored(std::static_pointer_cast<T>(slot.instance));
    if (stored) return stored;
    stored = Engine::Resources::Load<T>(GetResourcePath());
    if (!stored) stored = Engine::DataAsset::Create<T>();
    slot.instance = stored.Shared();
    return stored;
  }

 private:
  static std::string GetResourcePath() {
    if constexpr (HasSingletonFilePath<T>) {
      const SingletonFilePathAttribute& attribute = T::SingletonFilePath;
      if (!attribute.Path().empty()) return attribute.Path();
    }
    return Engine::ShortTypeName<T>();
  }
};

}  // namespace Game::Core
