// Leak checking in the sanitizer runs: the check at exit is skipped in a test
// process that started a Java VM. The VM's threads, signal handlers and
// guard pages crash the leak checker's thread tracer, and the VM keeps its
// own allocations until the process ends by design; every other test process
// is checked.
#include <dlfcn.h>

namespace {
using GetCreatedVms = int (*)(void**, int, int*);
}

extern "C" int __lsan_is_turned_off() {
  auto get = reinterpret_cast<GetCreatedVms>(::dlsym(RTLD_DEFAULT, "JNI_GetCreatedJavaVMs"));
  if (!get) return 0;
  void* vm = nullptr;
  int count = 0;
  return get(&vm, 1, &count) == 0 && count > 0 ? 1 : 0;
}
