// The layering check every build runs (cmake/CheckIncludes.cmake), over small
// source trees.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Tests/Support/TempDir.h"

namespace {

struct Outcome {
  bool passed;
  std::string output;
};

// Runs the check as a separate CMake process and takes its verdict from the exit status.
Outcome Check(const TestSupport::TempDir& tree) {
  const auto log = tree / "check.log";
  // CMake needs the -D definition ahead of -P for the script to see it. The quotes keep paths with
  // spaces whole, and both output streams go to the log.
  const std::string command = std::string("\"") + CMAKE_COMMAND + "\" -DSOURCE_DIR=\"" + tree.Path().string() +
                              "\" -P \"" + CHECK_INCLUDES_SCRIPT + "\" > \"" + log.string() + "\" 2>&1";
  const int status = std::system(command.c_str());
  return {status == 0, TestSupport::TempDir::Read(log)};
}

TEST(CheckIncludes, EachFileIncludesOnlyItsOwnLayerAndTheOnesBelow) {
  struct Case {
    const char* file;
    const char* include;
    bool allowed;
  };
  // From the bottom up the top folders are Engine, Platform, Scripts and Apps, with Tests and
  // Bench above them. Folders inside Engine are layers too; an unknown one, or a file directly
  // under Engine, is refused.
  const Case cases[] = {
      {"Engine/Scene/A.cpp", "Engine/Core/Object.h", true},
      {"Engine/Scene/A.cpp", "Engine/Scene/Other.h", true},
      {"Engine/Core/A.cpp", "Engine/Scene/Detail/World.h", false},
      {"Engine/Json/A.cpp", "Engine/Reflection/SerializationContext.h", false},
      {"Engine/Core/A.cpp", "Engine/Unknown/B.h", false},
      {"Engine/Loose.cpp", "Engine/Core/Object.h", false},
      {"Engine/Core/A.cpp", "Platform/Packages/B.h", false},
      {"Platform/Packages/A.cpp", "Engine/Scene/GameObject.h", true},
      {"Platform/Packages/A.cpp", "Scripts/Core/B.h", false},
      {"Scripts/Core/A.cpp", "Platform/Packages/B.h", true},
      {"Scripts/Core/A.cpp", "Apps/launcher/B.h", false},
      {"Apps/launcher/A.cpp", "Scripts/Core/B.h", true},
      {"Scripts/Core/A.cpp", "Tests/Support/TempDir.h", false},
      {"Tests/Engine/A.cpp", "Apps/launcher/B.h", true},
      {"Bench/engine/A.cpp", "Tests/Support/TempDir.h", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " -> " + c.include);
    TestSupport::TempDir tree;
    // The included header is never created, so an allowed case passes on the path alone.
    tree.Write(c.file, std::string("#include <vector>\n#include \"") + c.include + "\"\n");
    const Outcome outcome = Check(tree);
    EXPECT_EQ(outcome.passed, c.allowed) << outcome.output;
    // A command that could not start would also count as refused, so the output must name the
    // offending file.
    if (!c.allowed) {
      EXPECT_NE(outcome.output.find(c.file), std::string::npos) << outcome.output;
    }
  }
}

}  // namespace
