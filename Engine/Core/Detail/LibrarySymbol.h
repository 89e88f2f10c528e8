// Functions of a library loaded at run time (dlopen), looked up into a
// table of typed pointers. Not part of the public API.
#pragma once

#include <dlfcn.h>

#include <string>

namespace Engine::Detail {

// Sets `into` to `symbol` of `library`; when it is missing, leaves `into`
// null and, for the first one missing, names it in `missing`, so a table of
// several is looked up whole and the first gap is reported.
template <typename Function>
void ResolveSymbol(void* library, const char* symbol, Function& into, std::string& missing) {
  into = reinterpret_cast<Function>(::dlsym(library, symbol));
  if (!into && missing.empty()) missing = symbol;
}

}  // namespace Engine::Detail
