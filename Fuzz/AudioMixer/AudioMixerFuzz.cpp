// Audio-mixer documents: the text of a "<name>.asset" document read as a
// data asset; when it is a mixer, its groups are built, every exposed
// parameter is read and set (to the value read, to a value that is not a
// number and to a huge one), and a constant voice routed through each group
// is rendered: whatever the document says, the mix holds only finite samples.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <string_view>
#include <vector>

#include "Engine/Assets/Documents.h"
#include "Engine/Audio/AudioMixer.h"
#include "Engine/Audio/AudioSystem.h"

namespace {

void RenderThrough(int group) {
  static const std::vector<float> clip(64, 1.0f);
  const int voice = Engine::AudioSystem::AcquireVoice();
  if (voice < 0) __builtin_trap();
  Engine::AudioSystem::SetClip(voice, {clip.data(), 64, 1, 48000});
  Engine::AudioSystem::VoiceParams params;
  params.loop = true;
  params.group = group;
  Engine::AudioSystem::SetParams(voice, params);
  Engine::AudioSystem::Play(voice, 0.0);
  std::vector<float> out(2 * 32);
  Engine::AudioSystem::RenderOffline(out);
  for (float v : out)
    if (!std::isfinite(v)) __builtin_trap();
  Engine::AudioSystem::ReleaseVoice(voice);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    auto asset = Engine::Documents::ReadDataAsset(text, "Fuzz", "fuzz.asset");
    auto mixer = asset.As<Engine::AudioMixer>();
    if (!mixer) return 0;
    for (const auto& group : mixer->Groups()) RenderThrough(group->Slot());
    for (const std::string& name : mixer->ParameterNames()) {
      float decibels = 0.0f;
      if (!mixer->GetFloat(name, decibels)) __builtin_trap();
      mixer->SetFloat(name, std::numeric_limits<float>::quiet_NaN());
      for (const auto& group : mixer->Groups()) RenderThrough(group->Slot());
      mixer->SetFloat(name, 1e30f);
      for (const auto& group : mixer->Groups()) RenderThrough(group->Slot());
      mixer->SetFloat(name, decibels);
    }
  } catch (const std::exception&) {
  }
  return 0;
}
