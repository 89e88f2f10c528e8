// The tree holds on a case-insensitive file system (where the builds for
// some mobile platforms check it out): no two tracked paths, nor two of
// their folders, differ only by the case of their letters.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// ASCII letters only: every name in the tree is ASCII, and a non-ASCII one
// would need the file system's own folding tables.
std::string Fold(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Every group of spellings that a case-insensitive file system would take
// for one file or folder, as "A and a" (sorted, one line per group).
std::vector<std::string> CaseClashes(const std::vector<std::string>& paths) {
  std::map<std::string, std::set<std::string>> spellings;  // folded -> as written
  for (const std::string& path : paths) {
    // The path itself and each of its folders.
    for (size_t end = path.find('/');; end = path.find('/', end + 1)) {
      const std::string prefix = path.substr(0, end);
      spellings[Fold(prefix)].insert(prefix);
      if (end == std::string::npos) break;
    }
  }
  std::vector<std::string> clashes;
  for (const auto& [folded, names] : spellings) {
    if (names.size() < 2) continue;
    std::string line;
    for (const std::string& name : names) line += (line.empty() ? "" : " and ") + name;
    clashes.push_back(line);
  }
  return clashes;
}

TEST(PathCase, PathsAndFoldersThatDifferOnlyByCaseAreFound) {
  struct Case {
    const char* what;
    std::vector<std::string> paths;
    std::vector<std::string> clashes;
  };
  const Case cases[] = {
      {"distinct names", {"Engine/Core/Object.h", "Engine/Core/Object.cpp", "tools/test"}, {}},
      {"two files", {"Docs/Readme.md", "Docs/README.md"}, {"Docs/README.md and Docs/Readme.md"}},
      {"two folders holding other files", {"Scripts/Core/A.h", "scripts/test"}, {"Scripts and scripts"}},
      {"a folder deep down", {"A/Sub/x", "A/sub/y", "B/sub/z"}, {"A/Sub and A/sub"}},
      {"a file and a folder", {"Res/data", "Res/Data/x"}, {"Res/Data and Res/data"}},
      {"three spellings", {"a/1", "A/2", "a/3", "A/4"}, {"A and a"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CaseClashes(c.paths), c.clashes) << c.what;
  }
}

TEST(PathCase, NoTwoTrackedPathsDifferOnlyByCase) {
  const std::filesystem::path repository = REPOSITORY_DIR;
  if (!std::filesystem::exists(repository / ".git")) GTEST_SKIP() << repository << " is not a git checkout";
  const std::string command = "git -C \"" + repository.string() + "\" ls-files -z";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr) << command;
  std::vector<std::string> paths(1);
  for (int c; (c = std::fgetc(pipe)) != EOF;) {
    if (c == '\0') {
      paths.emplace_back();
    } else {
      paths.back().push_back(static_cast<char>(c));
    }
  }
  const int status = pclose(pipe);
  ASSERT_EQ(status, 0) << command << " failed";
  paths.pop_back();  // after the last NUL
  ASSERT_GT(paths.size(), 100u) << "git ls-files listed too little of the tree";
  for (const std::string& clash : CaseClashes(paths)) ADD_FAILURE() << "differ only by case: " << clash;
}

}  // namespace
