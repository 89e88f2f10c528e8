// Platform::Skeleton::SkeletonRendererBase: what the scene and UI skeleton
// renderers share. A renderer owns a Skeleton and its AnimationState, made
// from its skeleton data when it is created (or when data is set later);
// until then AnimationState() is null. Each frame (its Update) it advances
// the state by the scaled frame time times `timeScale`, applies it and
// computes the bones' world transforms, in the renderer object's own
// coordinates (the skeleton's origin at the object's origin).
//
// The state's handlers run inside that Update (see AnimationState.h). The
// renderer holds the state and skeleton it is updating for the length of
// the call, so a handler may call SetSkeletonData (the new data is set up
// and posed at once; the old state's tracks are cleared, so it raises
// nothing more, and it is dropped once its walk has returned), clear the
// data, or destroy the renderer's object (nothing more is posed).
//
// Fields (documents set them by name): "skeletonData" (the asset),
// "animationName" (played on track 0 at set-up when not empty), "loop",
// "timeScale" (1).
//
// Threads: main thread only.
#pragma once

#include <memory>
#include <string>

#include "Engine/Reflection/TypeDescription.h"
#include "Engine/Scene/Behaviour.h"
#include "Platform/Skeleton/AnimationState.h"
#include "Platform/Skeleton/Skeleton.h"
#include "Platform/Skeleton/SkeletonDataAsset.h"

namespace Platform::Skeleton {

class SkeletonRendererBase : public Engine::Behaviour {
 public:
  Engine::Ref<SkeletonDataAsset> skeletonData;
  std::string animationName;
  bool loop = false;
  float timeScale = 1.0f;

  // Null until the renderer is set up with data.
  const std::shared_ptr<AnimationState>& GetAnimationState() const noexcept { return m_State; }
  const std::shared_ptr<Skeleton>& GetSkeleton() const noexcept { return m_Skeleton; }
  // Sets the data and sets the renderer up anew (null: no skeleton). A state
  // or skeleton returned before stays valid for whoever holds it; that
  // state's tracks are cleared.
  void SetSkeletonData(const Engine::Ref<SkeletonDataAsset>& data);

 protected:
  SkeletonRendererBase() = default;
  void OnCreate() override;
  void Update() override;

 private:
  ENGINE_TYPE_ACCESS;
  void Initialize();

  std::shared_ptr<Skeleton> m_Skeleton;
  std::shared_ptr<AnimationState> m_State;
};

}  // namespace Platform::Skeleton
