// demo_tones: writes the demo's sound clips into a folder with libsndfile,
// so the content carries its music without a download:
//   ThemeA.wav   a soft A major chord, 4 s, looping cleanly
//   ThemeB.flac  a soft F major chord, 4 s
//   Chime.wav    a short decaying bell tone, 0.6 s
// (No Ogg Vorbis here: its encoder gives every stream a random serial number,
// so each build would differ and a content update would download it again.)
//
//   demo_tones DIR
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr double kTau = 6.283185307179586;

bool Write(const std::filesystem::path& file, int format, const std::vector<float>& stereo) {
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = 2;
  info.format = format;
  SNDFILE* f = sf_open(file.c_str(), SFM_WRITE, &info);
  if (!f) {
    std::fprintf(stderr, "demo_tones: cannot write %s: %s\n", file.c_str(), sf_strerror(nullptr));
    return false;
  }
  sf_writef_float(f, stereo.data(), static_cast<sf_count_t>(stereo.size() / 2));
  sf_close(f);
  return true;
}

// Whole periods of every partial over `seconds`, so the clip loops without a click.
std::vector<float> Chord(const std::vector<double>& hertz, double seconds) {
  const size_t frames = static_cast<size_t>(seconds * kRate);
  std::vector<float> out(frames * 2);
  for (size_t i = 0; i < frames; ++i) {
    double t = static_cast<double>(i) / kRate, v = 0.0;
    for (double h : hertz) v += std::sin(kTau * std::round(h * seconds) / seconds * t);
    const double pan = 0.5 + 0.3 * std::sin(kTau * t / seconds);
    const float s = static_cast<float>(0.18 * v / static_cast<double>(hertz.size()));
    out[2 * i] = static_cast<float>(s * (1.0 - pan) * 2.0);
    out[2 * i + 1] = static_cast<float>(s * pan * 2.0);
  }
  return out;
}

std::vector<float> Bell(double hertz, double seconds) {
  const size_t frames = static_cast<size_t>(seconds * kRate);
  std::vector<float> out(frames * 2);
  for (size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double v = std::exp(-6.0 * t) * (std::sin(kTau * hertz * t) + 0.4 * std::sin(kTau * hertz * 2.76 * t));
    out[2 * i] = out[2 * i + 1] = static_cast<float>(0.45 * v);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: demo_tones DIR\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  bool ok = Write(dir / "ThemeA.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, Chord({220.0, 277.18, 329.63}, 4.0)) &&
            Write(dir / "ThemeB.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, Chord({174.61, 220.0, 261.63}, 4.0)) &&
            Write(dir / "Chime.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, Bell(880.0, 0.6));
  return ok ? 0 : 1;
}
