/*
 * Opens libsndfile at run time and fills a table of its functions once per process; a failure is
 * kept as text and handed to each later caller without another attempt.
 */
#include "Engine/Assets/Detail/SoundFile.h"

#include <dlfcn.h>

#include "Engine/Core/Detail/LibrarySymbol.h"

namespace Engine::Detail {
namespace {

constexpr const char* kLibrary = "libsndfile.so.1";

struct Loaded {
  SoundFileApi api;
  // Points at `api` in this same struct, so a copy of a Loaded would still refer to the original's
  // table.
  const SoundFileApi* usable = nullptr;
  std::string why;
};

void Load(Loaded& loaded) {
  // RTLD_NOW makes unresolved functions fail here instead of at a later call.
  void* lib = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char* error = ::dlerror();
    loaded.why = std::string("the sound-file library did not load (") + (error ? error : kLibrary) + ")";
    return;
  }
  SoundFileApi& api = loaded.api;
  std::string missing;
  ResolveSymbol(lib, "sf_open", api.Open, missing);
  ResolveSymbol(lib, "sf_open_virtual", api.OpenVirtual, missing);
  ResolveSymbol(lib, "sf_close", api.Close, missing);
  ResolveSymbol(lib, "sf_strerror", api.StrError, missing);
  ResolveSymbol(lib, "sf_command", api.Command, missing);
  ResolveSymbol(lib, "sf_readf_float", api.ReadFramesFloat, missing);
  ResolveSymbol(lib, "sf_writef_float", api.WriteFramesFloat, missing);
  if (!missing.empty()) {
    loaded.why = std::string("the sound-file library ") + kLibrary + " has no " + missing;
    ::dlclose(lib);
    return;
  }
  // Set last: on the early returns it stays null, so pointers into a closed library are never
  // handed out.
  loaded.usable = &loaded.api;
}

}  // namespace

const SoundFileApi* SoundFile(std::string& why) {
  // Never destroyed: clips may be decoded, and WAV files closed, by static
  // objects' destructors at exit.
  static const Loaded* const loaded = [] {
    auto* l = new Loaded;
    Load(*l);
    return l;
  }();
  // On success `why` keeps whatever the caller had in it.
  if (!loaded->usable) why = loaded->why;
  return loaded->usable;
}

}  // namespace Engine::Detail
