// Starts the process's Java VM for a test, with the Java test doubles on the
// class path (the bridge double without Pay first, when asked). A machine
// where the VM cannot start fails the test with the reason; nothing is
// skipped. Link platform_java to use it.
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <string>

#include "Platform/Java/JavaObject.h"
#include "Platform/Java/JavaVm.h"

namespace TestSupport {

enum class BridgeDouble { Full, WithoutPay };

// True when the VM runs; otherwise records a test failure with the reason.
inline bool StartTestVm(BridgeDouble bridge = BridgeDouble::Full) {
  Platform::Java::VmOptions options;
  if (bridge == BridgeDouble::WithoutPay) options.classPath.emplace_back(CORE_JAVA_NOPAY_CLASSES);
  options.classPath.emplace_back(CORE_JAVA_TEST_CLASSES);
  try {
    Platform::Java::Vm::Start(options);
    return true;
  } catch (const std::exception& e) {
    ADD_FAILURE() << "The Java VM did not start: " << e.what();
    return false;
  }
}

}  // namespace TestSupport
