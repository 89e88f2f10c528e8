#include <gtest/gtest.h>

#include <string>

#include "Engine/Core/Errors.h"

// A missing argument is one of the bad arguments: a handler for ArgumentError
// catches it, and it keeps the parameter's name.
TEST(Errors, AMissingArgumentIsCaughtAsABadArgument) {
  bool caught = false;
  try {
    throw Engine::ArgumentNullError("key");
  } catch (const Engine::ArgumentError& e) {
    caught = true;
    EXPECT_NE(std::string(e.what()).find("(Parameter 'key')"), std::string::npos) << e.what();
  } catch (...) {
  }
  EXPECT_TRUE(caught);
}
