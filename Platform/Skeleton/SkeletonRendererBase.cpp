#include "Platform/Skeleton/SkeletonRendererBase.h"

#include "Engine/Core/Time.h"
#include "Engine/Reflection/TypeBuilder.h"
#include "Platform/Skeleton/SkeletonRenderer.h"
#include "Platform/Skeleton/SkeletonUIRenderer.h"
#include "Platform/Packages/AssetLoaders.h"

ENGINE_TYPE(Platform::Skeleton::SkeletonDataAsset, )
ENGINE_TYPE(Platform::Skeleton::SkeletonRendererBase,
  type.Abstract()
      .Field("skeletonData", &Self::skeletonData)
      .Field("animationName", &Self::animationName)
      .Field("loop", &Self::loop)
      .Field("timeScale", &Self::timeScale);
)
ENGINE_TYPE(Platform::Skeleton::SkeletonRenderer, type.Base<Platform::Skeleton::SkeletonRendererBase>();)
ENGINE_TYPE(Platform::Skeleton::SkeletonUIRenderer, type.Base<Platform::Skeleton::SkeletonRendererBase>();)

namespace Platform::Skeleton {

// The name also serves as the parse source, so format errors name the asset.
Engine::Ref<SkeletonDataAsset> SkeletonDataAsset::FromJson(std::string_view json, const std::string& name) {
  return Engine::MakeObject<SkeletonDataAsset>(name, SkeletonData::Parse(json, name));
}

void SkeletonRendererBase::OnCreate() { Initialize(); }

// Pointers obtained earlier from the getters still refer to the old skeleton and state; fetch them
// again.
void SkeletonRendererBase::SetSkeletonData(const Engine::Ref<SkeletonDataAsset>& data) {
  skeletonData = data;
  Initialize();
}

void SkeletonRendererBase::Initialize() {
  // The old state retires: it raises nothing more, also when this runs from
  // one of its own handlers.
  if (m_State) m_State->ClearTracks();
  m_Skeleton = nullptr;
  m_State = nullptr;
  if (!skeletonData || !skeletonData->Data()) return;
  m_Skeleton = std::make_shared<Skeleton>(skeletonData->Data());
  m_State = std::make_shared<AnimationState>(skeletonData->Data());
  if (!animationName.empty()) m_State->SetAnimation(0, animationName, loop);
  m_State->Apply(*m_Skeleton);
  m_Skeleton->UpdateWorldTransform();
}

// Holds the state and skeleton it updates: a handler may set new data
// (which replaces both), clear the data or destroy this renderer.
void SkeletonRendererBase::Update() {
  const std::shared_ptr<AnimationState> state = m_State;
  const std::shared_ptr<Skeleton> skeleton = m_Skeleton;
  if (!state || !skeleton) return;
  state->Update(Engine::Time::Delta() * timeScale);
  // Data set by a handler was posed when it was set.
  if (m_State != state || IsDestroyed()) return;
  state->Apply(*skeleton);
  skeleton->UpdateWorldTransform();
}

namespace {

class SkeletonAssetLoader final : public Platform::Packages::AssetLoader {
 public:
  std::vector<Engine::Ref<Engine::Object>> Load(const std::string& key, std::string bytes) override {
    return {SkeletonDataAsset::FromJson(bytes, key)};
  }
};

// The initializer exists for its side effect: it registers the loader during static
// initialization.
const bool s_LoaderRegistered = [] {
  RegisterSkeletonAssetLoader();
  return true;
}();

}  // namespace

void RegisterSkeletonAssetLoader() {
  Platform::Packages::AssetLoaders::Register(Platform::Packages::AssetKind::SkeletonData,
                                             std::make_shared<SkeletonAssetLoader>());
}

}  // namespace Platform::Skeleton
