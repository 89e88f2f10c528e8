// The renderer, its command ring and its outputs.
//
//   1. Shared state      the command ring, the published voice states, gains
//   2. Render step       applying commands, mixing voices (audio thread)
//   3. Main-thread side  voices, groups, commands, kept clips
//   4. Outputs           WAV writer, null output, SDL2 device, the opener
#include "Engine/Audio/AudioSystem.h"


#ifdef ENGINE_AUDIO_SDL2
#include <SDL2/SDL.h>
#include <dlfcn.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "Engine/Assets/Detail/SoundFile.h"
#include "Engine/Core/Detail/LibrarySymbol.h"
#include "Engine/Core/Errors.h"
#include "Engine/Core/Log.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Engine {

namespace {

// =============================================================================
// 1. Shared state
// =============================================================================

enum class Op : uint8_t { Clip, Params, Play, Pause, Resume, Stop, Seek, Release };

// Travels by value through the ring. Apply reads just the fields its `op` needs and the rest keep
// their defaults. The clip view holds a bare pointer, so copying a command does not keep the
// samples alive.
struct Command {
  Op op = Op::Stop;
  int voice = 0;
  uint64_t number = 0;
  AudioSystem::ClipView clip;
  AudioSystem::VoiceParams params;
  double position = 0.0;
};

// A command of kind `op` for `voice`; the caller fills in what the kind needs.
Command CommandFor(Op op, int voice) {
  Command c;
  c.op = op;
  c.voice = voice;
  return c;
}

// Head and tail count up without wrapping, and masking with kRingSize - 1 picks the slot: count
// 16385 lands in slot 1. The mask works only for a power of two.
constexpr size_t kRingSize = 16384;  // a power of two

struct Voice {  // render side only
  AudioSystem::ClipView clip;
  AudioSystem::VoiceParams params;
  bool playing = false;
  double position = 0.0;
};

// Two separate atomics, so a reader may pair `playing` from one block with `position` from the
// next.
struct Published {
  std::atomic<bool> playing{false};
  std::atomic<double> position{0.0};
};

class WavWriter;

struct Shared {
  std::array<Command, kRingSize> ring;
  std::atomic<uint64_t> head{0};  // written by the main thread
  std::atomic<uint64_t> tail{0};  // written by the renderer
  std::array<Voice, AudioSystem::kMaxVoices> voices;
  std::array<Published, AudioSystem::kMaxVoices> published;
  std::array<std::atomic<float>, AudioSystem::kMaxGroups> gains;
  std::atomic<uint64_t> rendered{0};  // last command applied before a finished block
  // A plain integer, because just the side that applies commands touches it. RenderBlock copies it
  // into `rendered` once the block is mixed.
  uint64_t applied = 0;               // render side
  std::atomic<int> rate{48000};
  std::atomic<bool> running{false};
  // Main thread only.
  uint64_t posted = 0;
  std::array<bool, AudioSystem::kMaxVoices> voiceUsed{};
  std::array<bool, AudioSystem::kMaxGroups> groupUsed{};
  // Each entry pairs a command number with an owner. ReleaseKept drops the entry when `rendered`
  // reaches that number.
  std::vector<std::pair<uint64_t, std::shared_ptr<const void>>> kept;
  std::string outputName = "offline";
  std::unique_ptr<WavWriter> wav;
  Shared() {
    for (auto& g : gains) g.store(1.0f, std::memory_order_relaxed);
  }
};

Shared& S() {
  static Shared s;
  return s;
}

// =============================================================================
// 2. Render step
// =============================================================================

void Apply(Shared& s, const Command& c) {
  // The index is not checked here; Post has already refused voices outside the array.
  Voice& v = s.voices[static_cast<size_t>(c.voice)];
  switch (c.op) {
    case Op::Clip:
      v.clip = c.clip;
      // The old position counted frames of the old clip, so a new clip starts stopped and at 0.
      v.playing = false;
      v.position = 0.0;
      break;
    case Op::Params:
      v.params = c.params;
      break;
    case Op::Play:
      // The direction comes from the params applied so far, so a negative pitch must be posted
      // before Play. With pitch -1 and a clip of 100 frames, Play at 0 then begins at frame 99.
      v.position = c.position;
      // A negative pitch plays backwards: from the start it begins at the end.
      if (v.params.pitch < 0.0f && v.position <= 0.0 && v.clip.frames > 0) v.position = static_cast<double>(v.clip.frames - 1);
      // MixVoice reads samples without a null test, so a voice may play only when it has samples
      // and at least one frame.
      v.playing = v.clip.samples != nullptr && v.clip.frames > 0;
      break;
    case Op::Pause:
      v.playing = false;
      break;
    case Op::Resume:
      v.playing = v.clip.samples != nullptr && v.clip.frames > 0;
      break;
    case Op::Stop:
      v.playing = false;
      v.position = 0.0;
      break;
    case Op::Seek:
      v.position = c.position;
      break;
    case Op::Release:
      // Params are reset too, so the next owner of the slot does not inherit volume, pitch or
      // group.
      v = Voice{};
      break;
  }
  s.applied = c.number;
}

// The acquire load of head pairs with the release store in Post and makes the commands' contents
// visible. Tail is stored after the loop, so Post cannot overwrite a slot that is still being
// read.
void ApplyCommands(Shared& s) {
  uint64_t tail = s.tail.load(std::memory_order_relaxed);
  const uint64_t head = s.head.load(std::memory_order_acquire);
  for (; tail != head; ++tail) Apply(s, s.ring[tail & (kRingSize - 1)]);
  s.tail.store(tail, std::memory_order_release);
}

// Mixes frames [0, n) of one voice whose interpolation pairs stay inside the
// clip: no bounds checks in the loop. The position runs in 32.32 fixed point.
template <int Channels>
double MixSpan(const float* samples, int clipChannels, double p, double step, float gain, float* out, int n) {
  constexpr double kOne = 4294967296.0;
  const int64_t stride = clipChannels;
  // The high 32 bits are the frame index and the low 32 bits the fraction: 2.5 gives i = 2 and f =
  // 0.5. Adding integers avoids a floor and a float conversion of the index in each step.
  uint64_t fp = static_cast<uint64_t>(p * kOne);
  // A negative step becomes its two's complement, and the unsigned addition then moves backwards:
  // adding the step for -0.5 to 2.5 gives 2.0.
  const uint64_t fstep = static_cast<uint64_t>(static_cast<int64_t>(std::llround(step * kOne)));
  for (int k = 0; k < n; ++k) {
    const int64_t i = static_cast<int64_t>(fp >> 32);
    // Rounding to float can lift the largest fractions to exactly 1.0. That yields the sample `b`,
    // which is still part of the pair.
    const float f = static_cast<float>(static_cast<uint32_t>(fp)) * (1.0f / 4294967296.0f);
    const float* a = samples + i * stride;
    const float* b = a + stride;
    if constexpr (Channels == 1) {
      const float x = gain * (a[0] + f * (b[0] - a[0]));
      out[2 * k] += x;
      out[2 * k + 1] += x;
    } else {
      // Just the first two channels are heard; the stride skips any others of the frame.
      out[2 * k] += gain * (a[0] + f * (b[0] - a[0]));
      out[2 * k + 1] += gain * (a[1] + f * (b[1] - a[1]));
    }
    fp += fstep;
  }
  return static_cast<double>(fp) / kOne;
}

#if defined(__SSE2__)
// MixSpan for clips of exactly two channels: a frame and the next one are
// four neighbouring floats, read at once; two output frames are written at once.
double MixStereo(const float* samples, double p, double step, float gain, float* out, int n) {
  constexpr double kOne = 4294967296.0;
  uint64_t fp = static_cast<uint64_t>(p * kOne);
  const uint64_t fstep = static_cast<uint64_t>(static_cast<int64_t>(std::llround(step * kOne)));
  const __m128 g = _mm_set1_ps(gain);
  // Mixes one frame and moves on by one step. It serves the frame left over when n is odd.
  auto frame = [&]() {
    const float* a = samples + 2 * static_cast<int64_t>(fp >> 32);
    const __m128 f = _mm_set1_ps(static_cast<float>(static_cast<uint32_t>(fp)) * (1.0f / 4294967296.0f));
    const __m128 ab = _mm_loadu_ps(a);             // a0 a1 b0 b1
    const __m128 bb = _mm_movehl_ps(ab, ab);       // b0 b1 b0 b1
    fp += fstep;
    return _mm_mul_ps(g, _mm_add_ps(ab, _mm_mul_ps(f, _mm_sub_ps(bb, ab))));  // l r . .
  };
  constexpr float kFraction = 1.0f / 4294967296.0f;
  int k = 0;
  for (; k + 2 <= n; k += 2) {
    // Two frames in one register: A holds both frames' samples, B the next ones.
    const uint64_t p0 = fp, p1 = fp + fstep;
    fp = p1 + fstep;
    const __m128 ab0 = _mm_loadu_ps(samples + 2 * static_cast<int64_t>(p0 >> 32));
    const __m128 ab1 = _mm_loadu_ps(samples + 2 * static_cast<int64_t>(p1 >> 32));
    const __m128 a = _mm_movelh_ps(ab0, ab1);
    // movehl takes its low half from the second operand, so ab0 goes second: the next samples of
    // frame 0 come out low and those of frame 1 high, matching the order in `a`.
    const __m128 b = _mm_movehl_ps(ab1, ab0);
    const float f0 = static_cast<float>(static_cast<uint32_t>(p0)) * kFraction;
    const float f1 = static_cast<float>(static_cast<uint32_t>(p1)) * kFraction;
    // _mm_set_ps lists the highest lane first, so f0 lands in the two low lanes beside frame 0.
    const __m128 f = _mm_set_ps(f1, f1, f0, f0);
    float* o = out + 2 * k;
    _mm_storeu_ps(o, _mm_add_ps(_mm_loadu_ps(o), _mm_mul_ps(g, _mm_add_ps(a, _mm_mul_ps(f, _mm_sub_ps(b, a))))));
  }
  // With n = 5 the loop handles frames 0 to 3 and this handles frame 4. It loads and stores two
  // floats only, so it does not touch memory past the end of the output.
  if (k < n) {
    const __m128 v = frame();
    float* o = out + 2 * k;
    _mm_storel_pi(reinterpret_cast<__m64*>(o), _mm_add_ps(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(o)), v));
  }
  return static_cast<double>(fp) / kOne;
}
#endif

// Frames [0, n) of a voice at pitch 1 whose position is a whole frame: the
// samples from `from` times the gain, added to the output; a plain loop the
// compiler vectorises. Returns the position after them.
double MixFrames(const float* from, int clipChannels, double p, float gain, float* out, int n) {
  if (clipChannels == 2) {
    for (int j = 0; j < 2 * n; ++j) out[j] += gain * from[j];
  } else {
    for (int k = 0; k < n; ++k) {
      const float x = gain * from[k];
      out[2 * k] += x;
      out[2 * k + 1] += x;
    }
  }
  return p + n;
}

void MixVoice(Shared& s, Voice& v, float* out, int frames, int rate) {
  const AudioSystem::ClipView& c = v.clip;
  const double total = static_cast<double>(c.frames);
  const double step = static_cast<double>(v.params.pitch) * c.rate / rate;
  const float group = s.gains[static_cast<size_t>(std::clamp(v.params.group, 0, AudioSystem::kMaxGroups - 1))].load(std::memory_order_relaxed);
  const float gain = v.params.mute ? 0.0f : v.params.volume * group;
  double p = v.position;
  int k = 0;
  while (k < frames) {
    // Keep the position inside the clip: wrap when looping, else end.
    if (p >= total || p < 0.0) {
      if (!v.params.loop || total <= 0.0) {
        v.playing = false;
        v.position = 0.0;
        return;
      }
      p = std::fmod(p, total);
      if (p < 0.0) p += total;
    }
    // Frames whose pair (i, i + 1) lies inside the clip.
    // The margin covers the fixed-point rounding of the step over a span.
    constexpr double kMargin = 1e-3;
    int64_t safe = 0;
    const double last = total - 1.0 - kMargin;
    if (p < last && p >= kMargin) {
      if (step > 0.0) safe = static_cast<int64_t>(std::ceil((last - p) / step));
      else if (step < 0.0) safe = static_cast<int64_t>(std::floor((p - kMargin) / -step)) + 1;
      else safe = frames;
    }
    int n = static_cast<int>(std::min<int64_t>(safe, frames - k));
    if (n > 0 && step == 1.0 && p == std::floor(p) && c.channels <= 2) {
      // On the clip's frames at its own rate: the interpolation's fraction is
      // 0, so each output frame is the gain times a clip frame.
      p = MixFrames(c.samples + static_cast<int64_t>(p) * c.channels, c.channels, p, gain, out + 2 * k, n);
      k += n;
      continue;
    }
    if (n > 0) {
      if (c.channels == 1) p = MixSpan<1>(c.samples, 1, p, step, gain, out + 2 * k, n);
#if defined(__SSE2__)
      else if (c.channels == 2) p = MixStereo(c.samples, p, step, gain, out + 2 * k, n);
#endif
      else p = MixSpan<2>(c.samples, c.channels, p, step, gain, out + 2 * k, n);
      k += n;
      continue;
    }
    // The clip's last frame: its pair is the first frame when looping.
    const int64_t i = static_cast<int64_t>(p);
    const float f = static_cast<float>(p - static_cast<double>(i));
    const int64_t j = i + 1 < c.frames ? i + 1 : (v.params.loop ? 0 : i);
    const float* a = c.samples + i * c.channels;
    const float* b = c.samples + j * c.channels;
    const float l = a[0] + f * (b[0] - a[0]);
    const float r = c.channels == 1 ? l : a[1] + f * (b[1] - a[1]);
    out[2 * k] += gain * l;
    out[2 * k + 1] += gain * r;
    p += step;
    ++k;
  }
  v.position = p;
}

// Commands take effect at block boundaries only, since the ring is read once before mixing.
// Stopped voices are published as well, so a Stop or Seek becomes visible though nothing is mixed.
void RenderBlock(Shared& s, float* out, int frames) {
  ApplyCommands(s);
  std::fill(out, out + static_cast<ptrdiff_t>(frames) * AudioSystem::kChannels, 0.0f);
  const int rate = s.rate.load(std::memory_order_relaxed);
  for (size_t i = 0; i < s.voices.size(); ++i) {
    Voice& v = s.voices[i];
    if (v.playing) MixVoice(s, v, out, frames, rate);
    s.published[i].playing.store(v.playing, std::memory_order_relaxed);
    s.published[i].position.store(v.position, std::memory_order_relaxed);
  }
  // Must come after the published stores. A reader whose HasRendered sees this number through its
  // acquire load then gets states at least as new as this block.
  s.rendered.store(s.applied, std::memory_order_release);
}

// =============================================================================
// 4. Outputs
// =============================================================================

// Writes what is played to a WAV file: the renderer pushes into a ring (never
// waiting), a thread of its own writes the file.
class WavWriter {
 public:
  static std::unique_ptr<WavWriter> Open(const std::string& path, int rate) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = AudioSystem::kChannels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    std::string why;
    const Detail::SoundFileApi* sf = Detail::SoundFile(why);
    if (!sf) {
      Log::Error("[Audio] Cannot write the audio file '" + path + "': " + why + ".");
      return nullptr;
    }
    SNDFILE* file = sf->Open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
      Log::Error("[Audio] Cannot write the audio file '" + path + "': " + sf->StrError(nullptr));
      return nullptr;
    }
    sf->Command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    return std::unique_ptr<WavWriter>(new WavWriter(sf, file, rate));
  }
  ~WavWriter() {
    m_Stop.store(true);
    if (m_Thread.joinable()) m_Thread.join();
    Drain();
    m_Sf->Close(m_File);
    if (m_Dropped.load() > 0) Log::Warning("[Audio] The audio file lost " + std::to_string(m_Dropped.load()) + " frames.");
  }
  // Renderer side: never blocks; frames that do not fit are counted.
  void Push(const float* data, int frames) {
    const size_t n = static_cast<size_t>(frames) * AudioSystem::kChannels;
    const uint64_t head = m_Head.load(std::memory_order_relaxed);
    const uint64_t tail = m_Tail.load(std::memory_order_acquire);
    if (m_Ring.size() - (head - tail) < n) {
      m_Dropped.fetch_add(static_cast<uint64_t>(frames));
      return;
    }
    for (size_t i = 0; i < n; ++i) m_Ring[(head + i) % m_Ring.size()] = data[i];
    m_Head.store(head + n, std::memory_order_release);
  }
  int Rate() const { return m_Rate; }

 private:
  WavWriter(const Detail::SoundFileApi* sf, SNDFILE* file, int rate)
      : m_Sf(sf), m_File(file), m_Rate(rate), m_Ring(static_cast<size_t>(rate) * AudioSystem::kChannels * 4) {
    m_Thread = std::thread([this] {
      while (!m_Stop.load()) {
        Drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
  }
  void Drain() {
    const uint64_t head = m_Head.load(std::memory_order_acquire);
    uint64_t tail = m_Tail.load(std::memory_order_relaxed);
    while (tail < head) {
      const size_t at = static_cast<size_t>(tail % m_Ring.size());
      const size_t n = std::min<size_t>(static_cast<size_t>(head - tail), m_Ring.size() - at);
      m_Sf->WriteFramesFloat(m_File, m_Ring.data() + at, static_cast<sf_count_t>(n / AudioSystem::kChannels));
      tail += n;
    }
    m_Tail.store(tail, std::memory_order_release);
  }

  const Detail::SoundFileApi* m_Sf;
  SNDFILE* m_File;
  int m_Rate;
  std::vector<float> m_Ring;  // a multiple of the channel count
  std::atomic<uint64_t> m_Head{0}, m_Tail{0}, m_Dropped{0};
  std::atomic<bool> m_Stop{false};
  std::thread m_Thread;
};

// Renders in real time into nothing (and the WAV file): 10 ms blocks on the
// steady clock, so everything that follows playback runs as with a device.
class NullOutput {
 public:
  // The writer is borrowed and must outlive the thread.
  explicit NullOutput(WavWriter* wav) {
    m_Thread = std::thread([this, wav] {
      Shared& s = S();
      const int block = std::max(1, s.rate.load() / 100);
      std::vector<float> buffer(static_cast<size_t>(block) * AudioSystem::kChannels);
      auto next = std::chrono::steady_clock::now();
      while (!m_Stop.load(std::memory_order_acquire)) {
        RenderBlock(s, buffer.data(), block);
        if (wav) wav->Push(buffer.data(), block);
        // The deadline advances from the previous deadline, not from the present time, so late
        // wake-ups do not add up. After a delay, blocks follow without sleeping until the schedule
        // is met again.
        next += std::chrono::microseconds(static_cast<int64_t>(block) * 1000000 / s.rate.load());
        std::this_thread::sleep_until(next);
      }
    });
  }
  ~NullOutput() {
    m_Stop.store(true, std::memory_order_release);
    m_Thread.join();
  }

 private:
  std::atomic<bool> m_Stop{false};
  std::thread m_Thread;
};

#ifdef ENGINE_AUDIO_SDL2
// While SDL probes its drivers, ALSA's library writes its own errors to
// stderr (eight lines on a machine without a sound card: no card 0, no
// default PCM) before the engine's one line says which output runs. The
// probe's outcome is that line, so ALSA's messages are dropped while SDL
// opens the device, and ALSA's default handler is back once it has.
// libasound is the one SDL loads (by its soname); without it there is
// nothing to quiet.
class QuietAlsaErrors {
 public:
  QuietAlsaErrors() {
    if (void* lib = ::dlopen("libasound.so.2", RTLD_LAZY)) {
      m_Lib = lib;
      m_Set = reinterpret_cast<SetHandler>(::dlsym(lib, "snd_lib_error_set_handler"));
      if (m_Set) m_Set(&Drop);
    }
  }
  ~QuietAlsaErrors() {
    if (m_Set) m_Set(nullptr);  // ALSA's default handler
    if (m_Lib) ::dlclose(m_Lib);
  }
  QuietAlsaErrors(const QuietAlsaErrors&) = delete;             // owns a library handle
  QuietAlsaErrors& operator=(const QuietAlsaErrors&) = delete;  // owns a library handle

 private:
  using Handler = void (*)(const char* file, int line, const char* function, int error, const char* format, ...);
  using SetHandler = int (*)(Handler);
  static void Drop(const char*, int, const char*, int, const char*, ...) {}
  void* m_Lib = nullptr;
  SetHandler m_Set = nullptr;
};

// The SDL functions the device output calls. The library is loaded when a
// device is first opened, on the thread that opens it, rather than linked:
// linked, it and the fifty libraries it needs are mapped at every process
// start, a program that never plays a sound included. Loaded once and kept
// for the rest of the process (its threads and handlers outlive a device).
// The types come from SDL's own header.
struct SdlApi {
  decltype(&SDL_InitSubSystem) InitSubSystem = nullptr;
  decltype(&SDL_QuitSubSystem) QuitSubSystem = nullptr;
  decltype(&SDL_GetCurrentAudioDriver) GetCurrentAudioDriver = nullptr;
  decltype(&SDL_OpenAudioDevice) OpenAudioDevice = nullptr;
  decltype(&SDL_PauseAudioDevice) PauseAudioDevice = nullptr;
  decltype(&SDL_CloseAudioDevice) CloseAudioDevice = nullptr;
  decltype(&SDL_TLSCleanup) TLSCleanup = nullptr;
};

constexpr const char* kSdlLibrary = "libSDL2-2.0.so.0";

// Null when the library or one of its functions is missing (said once, in
// a line before the output's own).
const SdlApi* Sdl() {
  static const SdlApi* const api = []() -> const SdlApi* {
    void* lib = ::dlopen(kSdlLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      const char* why = ::dlerror();
      Log::Warning(std::string("[Audio] No device output: ") + (why ? why : kSdlLibrary));
      return nullptr;
    }
    static SdlApi table;
    std::string missing;
    Detail::ResolveSymbol(lib, "SDL_InitSubSystem", table.InitSubSystem, missing);
    Detail::ResolveSymbol(lib, "SDL_QuitSubSystem", table.QuitSubSystem, missing);
    Detail::ResolveSymbol(lib, "SDL_GetCurrentAudioDriver", table.GetCurrentAudioDriver, missing);
    Detail::ResolveSymbol(lib, "SDL_OpenAudioDevice", table.OpenAudioDevice, missing);
    Detail::ResolveSymbol(lib, "SDL_PauseAudioDevice", table.PauseAudioDevice, missing);
    Detail::ResolveSymbol(lib, "SDL_CloseAudioDevice", table.CloseAudioDevice, missing);
    Detail::ResolveSymbol(lib, "SDL_TLSCleanup", table.TLSCleanup, missing);
    if (!missing.empty()) {
      Log::Warning(std::string("[Audio] No device output: ") + kSdlLibrary + " has no " + missing);
      ::dlclose(lib);
      return nullptr;
    }
    return &table;
  }();
  return api;
}

class DeviceOutput {
 public:
  // Opens the device paused, at `rate` or at the device's own (S().rate
  // follows). Null when no device a person hears opens; `subsystemHeld` then
  // tells whether the caller must still LeaveSubsystem (which joins SDL's
  // device-watch thread, up to a tenth of a second, so a fallback output can
  // start first).
  static std::unique_ptr<DeviceOutput> Open(int rate, std::string& name, bool& subsystemHeld) {
    subsystemHeld = false;
    const SdlApi* sdl = Sdl();
    if (!sdl) return nullptr;
    QuietAlsaErrors quiet;
    if (sdl->InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
    subsystemHeld = true;
    const char* driver = sdl->GetCurrentAudioDriver();
    // The dummy and disk drivers are no device a person hears.
    if (!driver || std::string(driver) == "dummy" || std::string(driver) == "disk") return nullptr;
    auto out = std::unique_ptr<DeviceOutput>(new DeviceOutput());
    SDL_AudioSpec want{}, have{};
    want.freq = rate;
    want.format = AUDIO_F32SYS;
    want.channels = AudioSystem::kChannels;
    want.samples = 1024;
    want.callback = &DeviceOutput::Callback;
    want.userdata = out.get();
    out->m_Device = sdl->OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (out->m_Device == 0) return nullptr;
    subsystemHeld = false;  // the device's own now
    S().rate.store(have.freq);
    name = std::string("device ") + driver;
    return out;
  }
  // Only after an Open that left the subsystem held (so the library is in).
  static void LeaveSubsystem() { Sdl()->QuitSubSystem(SDL_INIT_AUDIO); }
  // Frees what SDL keeps for the calling thread (its error text): due from
  // every thread SDL did not start. Nothing to free without the library.
  static void ThreadDone() {
    if (const SdlApi* sdl = Sdl()) sdl->TLSCleanup();
  }
  // Starts the callback, which also writes to `wav` when given.
  void Play(WavWriter* wav) {
    m_Wav = wav;
    Sdl()->PauseAudioDevice(m_Device, 0);
  }
  // Only an opened device holds the subsystem (Open leaves it otherwise).
  ~DeviceOutput() {
    if (m_Device == 0) return;
    Sdl()->CloseAudioDevice(m_Device);
    Sdl()->QuitSubSystem(SDL_INIT_AUDIO);
  }

 private:
  DeviceOutput() = default;
  static void Callback(void* user, Uint8* stream, int bytes) {
    auto* self = static_cast<DeviceOutput*>(user);
    const int frames = bytes / static_cast<int>(sizeof(float) * AudioSystem::kChannels);
    auto* out = reinterpret_cast<float*>(stream);
    RenderBlock(S(), out, frames);
    if (self->m_Wav) self->m_Wav->Push(out, frames);
  }
  SDL_AudioDeviceID m_Device = 0;
  WavWriter* m_Wav = nullptr;
};
#else
class DeviceOutput {
 public:
  static std::unique_ptr<DeviceOutput> Open(int, std::string&, bool& subsystemHeld) {
    subsystemHeld = false;
    return nullptr;
  }
  static void LeaveSubsystem() {}
  static void ThreadDone() {}
  void Play(WavWriter*) {}
};
#endif

// The outputs, and the thread that brings up the output of an Auto start.
// Main thread only, except that the opener owns `device`, `null`, S().wav,
// S().outputName and the rate until it is joined (Stop, OutputName, Start).
struct Outputs {
  std::unique_ptr<DeviceOutput> device;
  std::unique_ptr<NullOutput> null;
  std::thread opener;
  ~Outputs() {
    if (opener.joinable()) opener.join();
  }
};
// Start and Stop reach S() before O(), so the shared state is built first and destroyed last. An
// output still open at exit is therefore closed while the state it renders from exists.
Outputs& O() {
  static Outputs o;
  return o;
}

void LogOutput(const std::string& wavPath) {
  Shared& s = S();
  Log::Info("[Audio] Output: " + s.outputName + ", " + std::to_string(s.rate.load()) + " Hz" +
            (wavPath.empty() ? std::string() : ", written to " + wavPath));
}

void StartNull(const std::string& wavPath) {
  O().null = std::make_unique<NullOutput>(S().wav.get());
  S().outputName = "null";
  LogOutput(wavPath);
}

enum class DeviceStart { Playing, NoDevice, NoFile };

// Opens the device, puts the WAV file (when asked for) at the device's rate
// and lets the device play. On NoDevice, `subsystemHeld` says whether the
// caller must still leave the subsystem.
DeviceStart StartDevice(const AudioOutputOptions& options, bool& subsystemHeld) {
  Shared& s = S();
  std::string name;
  auto device = DeviceOutput::Open(s.rate.load(), name, subsystemHeld);
  if (!device) return DeviceStart::NoDevice;
  if (!options.wavPath.empty() && (!s.wav || s.wav->Rate() != s.rate.load())) {
    // Nothing has been written before an output is up: a file opened at the
    // start begins again at the device's rate. Should that fail (it opened a
    // moment ago; the reason is logged), the sound plays without the file.
    const bool opened = s.wav != nullptr;
    s.wav.reset();
    s.wav = WavWriter::Open(options.wavPath, s.rate.load());
    if (!s.wav && !opened) return DeviceStart::NoFile;
  }
  device->Play(s.wav.get());
  O().device = std::move(device);
  s.outputName = name;
  LogOutput(options.wavPath);
  return DeviceStart::Playing;
}

// Brings up the output of an Auto start on the opener thread: the device
// when one opens, else the null output. Until then nothing renders: the
// commands wait in the ring, so a sound started meanwhile is rendered from
// its start once the output is up (late by the opening time, never cut),
// and voice positions and HasRendered hold still until then.
void OpenAuto(const AudioOutputOptions& options) {
  if (options.beforeDeviceOpen) options.beforeDeviceOpen();
  bool subsystemHeld = false;
  if (StartDevice(options, subsystemHeld) != DeviceStart::Playing) {
    StartNull(options.wavPath);
    if (subsystemHeld) DeviceOutput::LeaveSubsystem();
  }
  DeviceOutput::ThreadDone();
}

// =============================================================================
// 3. Main-thread side
// =============================================================================

void ReleaseKept(Shared& s) {
  // Erasing may destroy a clip's owner, so it happens here on the main thread and not in the
  // render step.
  const uint64_t rendered = s.rendered.load(std::memory_order_acquire);
  std::erase_if(s.kept, [rendered](const auto& entry) { return entry.first <= rendered; });
}

// Numbers start at 1, so HasRendered(0) is true from the beginning. A bad voice throws before a
// number is taken.
uint64_t Post(Command c) {
  Shared& s = S();
  if (c.voice < 0 || c.voice >= AudioSystem::kMaxVoices) throw ArgumentOutOfRangeError("voice");
  c.number = ++s.posted;
  const uint64_t head = s.head.load(std::memory_order_relaxed);
  while (head - s.tail.load(std::memory_order_acquire) >= kRingSize) {
    // Full: without an output nothing else renders, so apply the commands
    // here (no other thread touches the voices); with one, wait for it (one
    // still being opened too: the wait ends when it is up).
    if (!s.running.load()) ApplyCommands(s);
    else std::this_thread::yield();
  }
  s.ring[head & (kRingSize - 1)] = c;
  s.head.store(head + 1, std::memory_order_release);
  if (!s.kept.empty()) ReleaseKept(s);
  return c.number;
}

}  // namespace

bool AudioSystem::Start(const AudioOutputOptions& options) {
  Stop();
  Shared& s = S();
  Outputs& o = O();
  s.rate.store(options.sampleRate > 0 ? options.sampleRate : 48000);
  switch (options.kind) {
    case AudioOutputOptions::Kind::Device:
      // The caller asked for a device: it waits for the answer.
      if (options.beforeDeviceOpen) options.beforeDeviceOpen();
      {
        bool subsystemHeld = false;
        const DeviceStart started = StartDevice(options, subsystemHeld);
        if (subsystemHeld) DeviceOutput::LeaveSubsystem();
        if (started == DeviceStart::NoDevice) Log::Error("[Audio] No audio device opens.");
        s.running.store(started == DeviceStart::Playing);
        return started == DeviceStart::Playing;
      }
    case AudioOutputOptions::Kind::Null:
    case AudioOutputOptions::Kind::Auto:
      // The file is opened here, so a path that cannot be written fails the
      // start at once.
      if (!options.wavPath.empty()) {
        s.wav = WavWriter::Open(options.wavPath, s.rate.load());
        if (!s.wav) return false;
      }
      s.running.store(true);
      if (options.kind == AudioOutputOptions::Kind::Null) StartNull(options.wavPath);
      else o.opener = std::thread(OpenAuto, options);
      return true;
  }
  return false;
}

void AudioSystem::Stop() {
  Shared& s = S();
  Outputs& o = O();
  if (o.opener.joinable()) o.opener.join();
  o.device.reset();
  o.null.reset();
  s.wav.reset();
  s.running.store(false);
  s.outputName = "offline";
}

bool AudioSystem::IsRunning() { return S().running.load(); }
std::string AudioSystem::OutputName() {
  if (O().opener.joinable()) O().opener.join();
  return S().outputName;
}
int AudioSystem::SampleRate() { return S().rate.load(std::memory_order_relaxed); }

void AudioSystem::RenderOffline(std::span<float> out) {
  Shared& s = S();
  if (s.running.load()) throw InvalidOperationError("An audio output runs: it renders, RenderOffline cannot.");
  constexpr size_t kBlock = 1024;
  // Only whole frames are rendered: 2050 floats give blocks of 1024 and 1 frames, and an odd last
  // float is left alone. An empty span renders nothing and applies no commands.
  for (size_t at = 0; at + kChannels <= out.size(); at += kBlock * kChannels) {
    const size_t frames = std::min(kBlock, (out.size() - at) / kChannels);
    RenderBlock(s, out.data() + at, static_cast<int>(frames));
  }
  ReleaseKept(s);
}

int AudioSystem::AcquireVoice() {
  Shared& s = S();
  for (size_t i = 0; i < s.voiceUsed.size(); ++i) {
    if (!s.voiceUsed[i]) {
      s.voiceUsed[i] = true;
      return static_cast<int>(i);
    }
  }
  return -1;
}

uint64_t AudioSystem::ReleaseVoice(int voice) {
  if (voice < 0 || voice >= kMaxVoices) return 0;
  Command c = CommandFor(Op::Release, voice);
  uint64_t number = Post(c);
  // The slot is free at once, though the release may still be queued. The ring keeps order, so a
  // new owner's commands are applied after it, but Status shows the old state until the next
  // block.
  S().voiceUsed[static_cast<size_t>(voice)] = false;
  return number;
}

// The samples must stay alive until a later Clip or Release command for this voice has been
// rendered; KeepUntilRendered serves that.
uint64_t AudioSystem::SetClip(int voice, const ClipView& clip) {
  Command c = CommandFor(Op::Clip, voice);
  c.clip = clip;
  return Post(c);
}

uint64_t AudioSystem::SetParams(int voice, const VoiceParams& params) {
  Command c = CommandFor(Op::Params, voice);
  c.params = params;
  // The render step trusts these: a gain that is not finite would make the
  // whole mix not a number, a pitch out of range overflows its fixed point.
  c.params.volume = std::isfinite(params.volume) ? std::clamp(params.volume, 0.0f, 1.0f) : 0.0f;
  c.params.pitch = std::isfinite(params.pitch) ? std::clamp(params.pitch, -kMaxPitch, kMaxPitch) : 1.0f;
  return Post(c);
}

uint64_t AudioSystem::Play(int voice, double position) {
  Command c = CommandFor(Op::Play, voice);
  c.position = position;
  return Post(c);
}

uint64_t AudioSystem::Pause(int voice) {
  return Post(CommandFor(Op::Pause, voice));
}

// Does not ask whether the voice was paused: a stopped voice with a clip starts from its stored
// position.
uint64_t AudioSystem::Resume(int voice) {
  return Post(CommandFor(Op::Resume, voice));
}

uint64_t AudioSystem::StopVoice(int voice) {
  return Post(CommandFor(Op::Stop, voice));
}

uint64_t AudioSystem::Seek(int voice, double position) {
  Command c = CommandFor(Op::Seek, voice);
  c.position = position;
  return Post(c);
}

bool AudioSystem::HasRendered(uint64_t command) { return S().rendered.load(std::memory_order_acquire) >= command; }

AudioSystem::VoiceStatus AudioSystem::Status(int voice) {
  if (voice < 0 || voice >= kMaxVoices) return {};
  const Published& p = S().published[static_cast<size_t>(voice)];
  return {p.playing.load(std::memory_order_relaxed), p.position.load(std::memory_order_relaxed)};
}

// Entries are dropped in Post and RenderOffline, so an owner can stay a while after its command
// was rendered.
void AudioSystem::KeepUntilRendered(uint64_t command, std::shared_ptr<const void> keep) {
  if (keep) S().kept.emplace_back(command, std::move(keep));
}

int AudioSystem::AcquireGroup() {
  Shared& s = S();
  // Slot 0 stands for no group and is not handed out, so a caller that gets 0 plays at gain 1.
  for (size_t i = 1; i < s.groupUsed.size(); ++i) {
    if (!s.groupUsed[i]) {
      s.groupUsed[i] = true;
      s.gains[i].store(1.0f, std::memory_order_relaxed);
      return static_cast<int>(i);
    }
  }
  return 0;
}

void AudioSystem::ReleaseGroup(int group) {
  if (group <= 0 || group >= kMaxGroups) return;
  S().groupUsed[static_cast<size_t>(group)] = false;
  S().gains[static_cast<size_t>(group)].store(1.0f, std::memory_order_relaxed);
}

void AudioSystem::SetGroupGain(int group, float gain) {
  if (group <= 0 || group >= kMaxGroups) return;
  gain = std::isfinite(gain) ? std::clamp(gain, 0.0f, kMaxGroupGain) : 0.0f;
  S().gains[static_cast<size_t>(group)].store(gain, std::memory_order_relaxed);
}

}  // namespace Engine
