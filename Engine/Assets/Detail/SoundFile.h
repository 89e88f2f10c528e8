// The sound-file library (libsndfile), which decodes clips and writes WAV
// files, loaded at its first use instead of linked: linked, it and the
// codec libraries it needs (FLAC, Vorbis, Opus, Ogg, MPEG audio) are mapped
// at every process start, that of a program that never touches a sound
// file included. Not part of the public API.
#pragma once

#include <sndfile.h>

#include <string>

namespace Engine::Detail {

// The library's functions the engine calls; the types come from its header.
struct SoundFileApi {
  decltype(&sf_open) Open = nullptr;
  decltype(&sf_open_virtual) OpenVirtual = nullptr;
  decltype(&sf_close) Close = nullptr;
  decltype(&sf_strerror) StrError = nullptr;
  decltype(&sf_command) Command = nullptr;
  decltype(&sf_readf_float) ReadFramesFloat = nullptr;
  decltype(&sf_writef_float) WriteFramesFloat = nullptr;
};

// The library, loaded at the first call (on any thread) and kept for the
// rest of the process. Null when it does not load or lacks one of the
// functions; `why` then says so (the same text at every call).
const SoundFileApi* SoundFile(std::string& why);

}  // namespace Engine::Detail
