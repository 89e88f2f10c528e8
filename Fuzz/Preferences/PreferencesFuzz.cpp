// The preferences file: the input is the file's bytes. It reads, or it is
// kept aside; either way the preferences work on and save a file that reads.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "Engine/Assets/Preferences.h"
#include "Engine/Core/Log.h"

namespace {

std::filesystem::path Folder() {
  static const std::filesystem::path folder = [] {
    auto path = std::filesystem::temp_directory_path() / ("fuzz-preferences-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
    Engine::Log::SetTerminalEnabled(false);  // every unreadable input warns
    return path;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto folder = Folder();
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  {
    std::ofstream out(folder / "preferences.json", std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  Engine::Preferences::SetFolder(folder);
  (void)Engine::Preferences::GetInt("BGMMute", 0);
  Engine::Preferences::SetString("last", std::string(reinterpret_cast<const char*>(data), size).substr(0, 64));
  Engine::Preferences::Save();
  // What was saved reads back: a second load keeps the key.
  Engine::Preferences::SetFolder(folder);
  if (!Engine::Preferences::HasKey("last")) __builtin_trap();
  return 0;
}
