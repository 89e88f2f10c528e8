/*
 * Starts a timeline looping without end, logs when its callback part fires, and each frame turns
 * two keys into a restart or a pause of the timeline's sequence.
 */
#include "Plugins/TweenTimeline/Sample/TimelineTest.h"

#include "Engine/Core/Log.h"
#include "Engine/Loop/Input.h"
#include "Engine/Reflection/TypeBuilder.h"

ENGINE_TYPE(Timeline::Sample::TimelineTest,
  type.Field("timeline", &Self::timeline).Field("callback", &Self::callback);
)

namespace Timeline::Sample {

void TimelineTest::OnStart() {
  timeline->Play()->SetLoops(-1);
  callback->onCallback.AddListener([] { Engine::Log::Info("Callback triggered!"); });
}

void TimelineTest::Update() {
  auto seq = timeline->Sequence();
  if (!seq) return;  // killed: nothing to restart or pause until the next Play
  // The keys are tested separately: if both go down in one frame, the sequence restarts and is
  // then toggled.
  if (Engine::Input::GetKeyDown(Engine::KeyCode::R)) seq->Restart(true);
  if (Engine::Input::GetKeyDown(Engine::KeyCode::Space)) seq->TogglePause();
}

}  // namespace Timeline::Sample
