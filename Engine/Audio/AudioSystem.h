// Engine::AudioSystem: the process's audio renderer and its output.
//
// Every playing AudioSource is a voice of the renderer; the renderer mixes the
// voices through their mixer groups into interleaved stereo float PCM at the
// output rate (resampling linearly for pitch and for clips of another rate,
// looping, stopping a voice at the end of its clip).
//
// Threads: the main thread changes voices and group gains by posting
// fixed-size commands into a single-producer ring and by storing gains in
// atomics; the render step (an audio thread, or RenderOffline on the caller)
// takes no lock and allocates nothing. After each rendered block the renderer
// publishes every voice's position and playing state and the number of the
// last command it applied, so what the main thread reads follows what was
// rendered. Clips a voice may still read are kept alive on the main thread
// until the renderer has moved past the command that let them go.
//
// Outputs (Start): a device through SDL2 when one opens (the library is
// loaded then, by the thread that opens it; without it the device does not
// open), else a null output that renders in real time into nothing; either
// can also write what it plays to a WAV file. Without Start no output runs
// and RenderOffline renders on the calling thread (tests, tools).
//
// An Auto start returns at once and brings the output up on a thread of its
// own (opening a device can take a tenth of a second and more). Until the
// output is up nothing renders: what the main thread posts waits, so a sound
// started meanwhile is rendered from its start once the output is up (late
// by the opening time, never cut short), and voice positions hold still.
//
// Threads: every member is main-thread only, except SampleRate.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace Engine {

struct AudioOutputOptions {
  enum class Kind { Auto, Device, Null };
  Kind kind = Kind::Auto;
  int sampleRate = 48000;
  // When not empty, everything played is also written to this WAV file.
  std::string wavPath;
  // When set, called on the thread that opens the device, before it tries
  // and before it loads the sound library (tests hold it to bring the output
  // up late; the launcher holds it until its launch has started its threads).
  std::function<void()> beforeDeviceOpen;
};

class AudioSystem {
 public:
  static constexpr int kChannels = 2;
  static constexpr int kMaxVoices = 512;
  static constexpr int kMaxGroups = 256;
  // The render step's ranges: SetParams clamps a voice's volume to [0, 1]
  // and its pitch to [-kMaxPitch, kMaxPitch] (not finite: volume 0, pitch
  // 1); SetGroupGain clamps a gain to [0, kMaxGroupGain] (+80 dB; not
  // finite: 0). So the mix never holds a value that is not a number.
  static constexpr float kMaxPitch = 3.0f;
  static constexpr float kMaxGroupGain = 10000.0f;

  // Starts an output (stopping one that runs). Returns false, with the
  // reason in the log, when the WAV file cannot be written or a device was
  // asked for and none opens; a failed Auto falls back to the null output.
  // Device waits for the device; Auto returns before the output is up (see
  // above) and logs the output it got when it is.
  static bool Start(const AudioOutputOptions& options);
  // Stops the output and closes the WAV file (waiting for an output still
  // being opened). Voices keep their state.
  static void Stop();
  // True from a successful Start to Stop, also while the output is opened.
  static bool IsRunning();
  // "device <name>", "null" or "offline"; waits for an output still being
  // opened.
  static std::string OutputName();
  // The output rate in frames per second (48000 until an output says otherwise).
  static int SampleRate();

  // Renders `out.size() / 2` frames of interleaved stereo on the calling
  // thread. Throws InvalidOperationError while an output runs.
  static void RenderOffline(std::span<float> out);

  // ---- voices and groups (used by AudioSource and AudioMixer) ----
  struct ClipView {
    const float* samples = nullptr;
    int64_t frames = 0;
    int channels = 0;
    int rate = 0;
  };
  struct VoiceParams {
    float volume = 1.0f;
    float pitch = 1.0f;
    bool mute = false;
    bool loop = false;
    int group = 0;  // group slot; 0 is "no group" (gain 1)
  };
  struct VoiceStatus {
    bool playing = false;
    double position = 0.0;  // in clip frames
  };

  // A free voice slot, or -1 when every slot is taken.
  static int AcquireVoice();
  // Stops the voice and frees its slot; returns the command's number.
  static uint64_t ReleaseVoice(int voice);
  // Each returns the number of the posted command.
  static uint64_t SetClip(int voice, const ClipView& clip);
  static uint64_t SetParams(int voice, const VoiceParams& params);
  static uint64_t Play(int voice, double position);
  static uint64_t Pause(int voice);
  static uint64_t Resume(int voice);
  static uint64_t StopVoice(int voice);
  static uint64_t Seek(int voice, double position);
  // True once the renderer has applied command `command` and rendered after it.
  static bool HasRendered(uint64_t command);
  static VoiceStatus Status(int voice);
  // Keeps `keep` alive until the renderer has applied `command`.
  static void KeepUntilRendered(uint64_t command, std::shared_ptr<const void> keep);

  // A free group slot (gain 1), or 0 when every slot is taken.
  static int AcquireGroup();
  static void ReleaseGroup(int group);
  // The linear gain of the group slot, applied on top of the voice's volume.
  static void SetGroupGain(int group, float gain);
};

}  // namespace Engine
