#include "Platform/CodeRuntime/CodeModuleLoader.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "Engine/Core/Errors.h"
#include "Platform/CodeRuntime/ElfImage.h"

namespace Platform::CodeRuntime {

namespace {

std::mutex& LoadMutex() {
  static std::mutex m;
  return m;
}

void CheckStamp(std::span<const uint8_t> image, const std::string& label) {
  const ElfImage::StampLookup stamp = ElfImage::ReadStamp(image, label);
  const std::string prefix = "Cannot load the code module '" + label + "': ";
  if (!stamp.found) throw Engine::InvalidOperationError(prefix + "it carries no module stamp.");
  if (!stamp.stored) return;  // only readable once loaded: Register checks it before registering
  Engine::CodeModule::Stamp found{};
  found.magic = stamp.fields.magic;
  found.stampSize = stamp.fields.stampSize;
  found.protocolVersion = stamp.fields.protocolVersion;
  found.compiler = stamp.fields.compiler;
  found.layout = stamp.fields.layout;
  found.compilerMajor = stamp.fields.compilerMajor;
  found.coreVersion = stamp.fields.coreVersion;
  if (const std::string why = Engine::CodeModule::StampMismatch(found); !why.empty()) {
    throw Engine::InvalidOperationError(prefix + why);
  }
}

// Closes a file descriptor when it goes out of scope.
struct FdGuard {
  int fd = -1;
  FdGuard() = default;
  explicit FdGuard(int f) : fd(f) {}
  FdGuard(FdGuard&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
  FdGuard(const FdGuard&) = delete;             // deleted on purpose: one owner per descriptor
  FdGuard& operator=(const FdGuard&) = delete;  // deleted on purpose
  FdGuard& operator=(FdGuard&&) = delete;       // deleted on purpose
  ~FdGuard() {
    if (fd >= 0) ::close(fd);
  }
};

// Writes the image into a new anonymous memory file.
int MakeMemoryFile(std::span<const uint8_t> image, const std::string& label) {
  // The name only shows in the process's maps; keep it short and plain.
  int fd = ::memfd_create("code-module", MFD_CLOEXEC);
  if (fd < 0) {
    throw Engine::InvalidOperationError("Cannot load the code module '" + label +
                                        "': no memory file could be made (" + std::strerror(errno) + ").");
  }
  size_t written = 0;
  while (written < image.size()) {
    ssize_t n = ::write(fd, image.data() + written, image.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = errno;
      ::close(fd);
      throw Engine::InvalidOperationError("Cannot load the code module '" + label + "': writing its memory file failed (" +
                                          std::strerror(err) + ").");
    }
    written += static_cast<size_t>(n);
  }
  return fd;
}

std::string FdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace

const Engine::CodeModule& CodeModuleLoader::LoadFromBytes(std::span<const uint8_t> image, const std::string& label) {
  ElfImage::Validate(image, label);
  CheckStamp(image, label);

  std::lock_guard<std::mutex> lock(LoadMutex());
  // The dynamic loader knows libraries by the path they were opened from. A
  // descriptor number that an earlier library was opened through (and that is
  // closed now) would make dlopen hand back that library: skip such numbers.
  std::vector<FdGuard> skipped;
  FdGuard file;
  for (;;) {
    file.fd = MakeMemoryFile(image, label);
    void* earlier = ::dlopen(FdPath(file.fd).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!earlier) break;
    ::dlclose(earlier);
    skipped.emplace_back(file.fd);
    file.fd = -1;
  }

  ::dlerror();
  void* handle = ::dlopen(FdPath(file.fd).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    throw Engine::InvalidOperationError("Cannot load the code module '" + label +
                                        "': the dynamic loader refused it: " + (why ? why : "unknown error"));
  }
  try {
    return Engine::CodeModule::Register(handle, label);
  } catch (...) {
    ::dlclose(handle);  // refused before anything of it was registered
    throw;
  }
}

}  // namespace Platform::CodeRuntime
