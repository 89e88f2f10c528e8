/*
 * Turns encoded sound bytes in memory into an AudioClip of interleaved floats by way of
 * libsndfile. Decode wraps the bytes in a Memory cursor and passes five callbacks, through which
 * the library asks for length, position and data as if it were reading a file. The callbacks share
 * only that cursor, which lives on Decode's stack, so the handle is closed before the cursor goes
 * away.
 */
#include "Engine/Assets/AudioClip.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>

#include "Engine/Core/Errors.h"
#include "Engine/Reflection/TypeBuilder.h"

namespace Engine {

namespace {

// libsndfile reads the bytes through these callbacks: no temporary file.
struct Memory {
  std::string_view bytes;
  sf_count_t at = 0;
};

sf_count_t FileLength(void* u) { return static_cast<sf_count_t>(static_cast<Memory*>(u)->bytes.size()); }

sf_count_t Seek(sf_count_t offset, int whence, void* u) {
  auto* m = static_cast<Memory*>(u);
  const sf_count_t size = static_cast<sf_count_t>(m->bytes.size());
  const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->at : size;
  // Clamping keeps the position between 0 and the size, which Read's subtraction and pointer step
  // rely on: in 100 bytes, a seek to 130 lands on 100.
  m->at = std::clamp<sf_count_t>(base + offset, 0, size);
  return m->at;
}

sf_count_t Read(void* out, sf_count_t count, void* u) {
  auto* m = static_cast<Memory*>(u);
  // Near the end fewer bytes than asked for are given: with 100 bytes and the position at 90, a
  // request for 64 copies 10.
  const sf_count_t n = std::clamp<sf_count_t>(static_cast<sf_count_t>(m->bytes.size()) - m->at, 0, count);
  std::memcpy(out, m->bytes.data() + m->at, static_cast<size_t>(n));
  m->at += n;
  return n;
}

sf_count_t Write(const void*, sf_count_t, void*) { return 0; }
sf_count_t Tell(void* u) { return static_cast<Memory*>(u)->at; }

}  // namespace

Ref<AudioClip> AudioClip::Decode(std::string name, std::string_view bytes) {
  Memory memory{bytes};
  SF_VIRTUAL_IO io{&FileLength, &Seek, &Read, &Write, &Tell};
  SF_INFO info{};
  SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &memory);
  if (!file) throw FormatError("The audio clip '" + name + "' cannot be read: " + sf_strerror(nullptr));
  struct Closer {
    SNDFILE* f;
    // Closes the handle on the throw below as well as on the normal return.
    ~Closer() { sf_close(f); }
  } closer{file};
  if (info.channels <= 0 || info.samplerate <= 0 || info.frames < 0) {
    throw FormatError("The audio clip '" + name + "' has no channels or no sample rate.");
  }
  // Compressed formats may not know their length exactly: read in chunks.
  std::vector<float> samples;
  const size_t channels = static_cast<size_t>(info.channels);
  std::vector<float> chunk(4096 * channels);
  for (;;) {
    sf_count_t got = sf_readf_float(file, chunk.data(), 4096);
    if (got <= 0) break;
    // got counts frames, not floats: 1000 stereo frames append 2000 values, and whatever lies
    // behind them in the chunk is left out.
    samples.insert(samples.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(got) * channels));
  }
  return MakeObject<AudioClip>(std::move(name), std::move(samples), info.channels, info.samplerate);
}

bool AudioClip::IsAudioExtension(std::string_view extension) noexcept {
  return extension == ".wav" || extension == ".ogg" || extension == ".flac";
}

}  // namespace Engine

ENGINE_TYPE(Engine::AudioClip,
  type.Property("length", &Self::Length)
      .Property("channels", &Self::Channels)
      .Property("frequency", &Self::Frequency);
)
