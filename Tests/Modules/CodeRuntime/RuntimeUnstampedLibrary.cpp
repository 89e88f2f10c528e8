// A plain shared library without a module stamp. Its constructor leaves a
// mark in the environment, so a test can tell whether any of its code ran.
#include <cstdlib>

extern "C" [[gnu::visibility("default")]] int RuntimeUnstampedValue() { return 7; }

[[gnu::constructor]] static void MarkLoaded() { setenv("CODERUNTIME_UNSTAMPED_RAN", "1", 1); }
