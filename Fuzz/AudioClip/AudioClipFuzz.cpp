// Audio clips: the bytes of a file as the resource packages and the built-in
// resources hand them to the engine's clip decoder (WAV, Ogg Vorbis, FLAC and
// whatever else libsndfile reads). A clip that decodes stays within the size
// limit, is mono or stereo (more channels are mixed down) and holds only
// finite samples; anything else is a FormatError.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Engine/Assets/AudioClip.h"
#include "Engine/Core/Errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    Engine::Ref<Engine::AudioClip> clip = Engine::AudioClip::Decode("fuzz.audio", bytes);
    if (clip->Channels() < 1 || clip->Channels() > 2 || clip->Frequency() <= 0) __builtin_trap();
    const auto& samples = clip->Samples();
    if (static_cast<int64_t>(samples.size()) > Engine::AudioClip::kMaxSamples) __builtin_trap();
    if (samples.size() % static_cast<size_t>(clip->Channels()) != 0) __builtin_trap();
    for (float v : samples)
      if (!std::isfinite(v)) __builtin_trap();
  } catch (const Engine::FormatError&) {
  }
  return 0;
}
