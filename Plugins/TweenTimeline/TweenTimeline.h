// Timeline::TweenTimeline: gathers every timeline part on its own scene
// object (the tweening library's animation components and every component
// implementing ITweenAnimation) into one sequence and plays or restarts it.
// Each part is inserted at time 0; its own delay places it on the timeline.
//
// The sequence is built by the first Play or Restart and reused until it is
// killed (its object destroyed, auto-kill after completion, or any explicit
// kill); the next Play or Restart then builds anew from the parts as they
// are. A build that fails at a part (an error raised by its CreateTween)
// stops there, raises the error to the caller and keeps the sequence built
// so far.
//
// Game code runs inside the walks: a part's CreateTween during the build,
// and the parts' callbacks while the sequence plays (see
// Platform/Tween/Tween.h for what a change made there does, Restart
// included: a timeline restarted from its last callback plays again). A
// build makes its sequence from the parts present when it starts; a part
// added during the build joins the next build, a part destroyed during it
// is passed over, and a build whose sequence is killed on the way (the
// timeline's object destroyed, say) stops and kills the tween the part had
// just made.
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

  // Builds the sequence if there is none, then plays it. Never null: a
  // sequence killed while it was built comes back killed (inert).
  std::shared_ptr<Platform::Tween::Sequence> Play();
  // Play without a result, for UI event bindings.
  void PlayFromEvent();
  // Builds the sequence if there is none, then restarts it from the
  // beginning, its start delay included (the delay is left unchanged).
  // Never null, as Play.
  std::shared_ptr<Platform::Tween::Sequence> Restart();

  // Editor validation: switches off the automatic tween generation of every
  // animation component on this object, so only the timeline makes their
  // tweens.
  void OnValidate();

 protected:
  void OnDestroy() override;

 private:
  ENGINE_TYPE_ACCESS;
  // The sequence, built when there is none.
  std::shared_ptr<Platform::Tween::Sequence> TryGenerateSequence();

  std::shared_ptr<Platform::Tween::Sequence> m_Sequence;
};

}  // namespace Timeline
