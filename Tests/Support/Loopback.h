// Loopback helpers for tests that start their own servers on 127.0.0.1.
#pragma once

namespace TestSupport {

// A TCP port on 127.0.0.1 that was free a moment ago (the system picks it;
// another process may still take it before the test binds it).
int FreeLoopbackPort();

}  // namespace TestSupport
