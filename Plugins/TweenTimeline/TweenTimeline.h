// Timeline::TweenTimeline: gathers every timeline part on its own scene
// object (the tweening library's animation components and every component
// implementing ITweenAnimation) into one sequence and plays or restarts it.
// Each part is inserted at time 0; its own delay places it on the timeline.
//
// The sequence is built by the first Play or Restart and reused until it is
// killed (its object destroyed, auto-kill after completion, or any explicit
// kill); the next Play or Restart then builds anew from the parts as they
// are. A build that fails at a part (an error raised by its CreateTween)
// stops there and keeps the sequence built so far.
//
// Threads: main thread only.
#pragma once

#include <memory>

#include "Engine/Reflection/TypeDescription.h"
#include "Engine/Scene/Behaviour.h"
#include "Platform/Tween/Sequence.h"

namespace Timeline {

class TweenTimeline : public Engine::Behaviour {
 public:
  TweenTimeline() = default;

  // The sequence, or null before the first build and after a kill.
  std::shared_ptr<Platform::Tween::Sequence> Sequence() const { return m_Sequence; }

  // Builds the sequence if there is none, then plays it.
  std::shared_ptr<Platform::Tween::Sequence> Play();
  // Play without a result, for UI event bindings.
  void PlayFromEvent();
  // Builds the sequence if there is none, then restarts it from the
  // beginning, its start delay included (the delay is left unchanged).
  std::shared_ptr<Platform::Tween::Sequence> Restart();

  // Editor validation: switches off the automatic tween generation of every
  // animation component on this object, so only the timeline makes their
  // tweens.
  void OnValidate();

 protected:
  void OnDestroy() override;

 private:
  ENGINE_TYPE_ACCESS;
  void TryGenerateSequence();

  std::shared_ptr<Platform::Tween::Sequence> m_Sequence;
};

}  // namespace Timeline
