#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "Engine/Json/JsonDocument.h"
#include "Engine/Assets/Preferences.h"
#include "Tests/Support/EngineFixture.h"
#include "Tests/Support/TempDir.h"

using namespace Engine;

namespace {

class PreferencesTest : public TestSupport::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    Preferences::SetFolder(m_Dir.Path());
  }
  TestSupport::TempDir m_Dir;
};

// Runs `body` in a child process and returns its exit status.
template <class F>
int InChild(F body) {
  pid_t pid = fork();
  if (pid == 0) {
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

}  // namespace

TEST_F(PreferencesTest, ValuesHaveOneKindAndDefaults) {
  Preferences::SetInt("BGMMute", 1);
  Preferences::SetFloat("BGMVol", 0.35f);
  Preferences::SetString("G_UID", "User123");
  EXPECT_EQ(Preferences::GetInt("BGMMute"), 1);
  EXPECT_EQ(Preferences::GetFloat("BGMVol"), 0.35f);
  EXPECT_EQ(Preferences::GetString("G_UID"), "User123");
  EXPECT_EQ(Preferences::GetFloat("BGMMute", 9.0f), 9.0f);  // another kind: the default
  EXPECT_EQ(Preferences::GetInt("missing", -1), -1);
  EXPECT_TRUE(Preferences::HasKey("G_UID"));
  Preferences::DeleteKey("G_UID");
  EXPECT_FALSE(Preferences::HasKey("G_UID"));
  Preferences::DeleteAll();
  EXPECT_FALSE(Preferences::HasKey("BGMVol"));
}

TEST_F(PreferencesTest, SavedValuesSurviveARestartAndUnsavedOnesDoNot) {
  const int status = InChild([] {
    Preferences::SetFloat("SFXVol", 0.123456789f);
    Preferences::SetInt("SFXMute", 0);
    Preferences::SetString("text", "中文 \"quoted\"");
    Preferences::Save();
    Preferences::SetInt("unsaved", 1);
  });
  ASSERT_TRUE(WIFEXITED(status));
  // This process never loaded the file before: it reads what the child saved.
  EXPECT_EQ(Preferences::GetFloat("SFXVol"), 0.123456789f);
  EXPECT_EQ(Preferences::GetInt("SFXMute", 5), 0);
  EXPECT_EQ(Preferences::GetString("text"), "中文 \"quoted\"");
  EXPECT_FALSE(Preferences::HasKey("unsaved"));
}

TEST_F(PreferencesTest, AFileThatDoesNotReadIsKeptAsideWithAWarningNamingIt) {
  const std::string corrupt = "{\"BGMVol\":{\"float\":0.5";
  for (int round = 0; round < 2; ++round) {  // a second one in the same second gets its own name
    SCOPED_TRACE(round);
    m_Dir.Write("preferences.json", corrupt);
    Preferences::SetFolder(m_Dir.Path());
    Logs().Clear();
    EXPECT_FALSE(Preferences::HasKey("BGMVol"));
    EXPECT_EQ(Preferences::GetFloat("BGMVol", 1.0f), 1.0f);
    EXPECT_FALSE(std::filesystem::exists(Preferences::FilePath()));
    std::vector<std::filesystem::path> aside;
    for (const auto& entry : std::filesystem::directory_iterator(m_Dir.Path()))
      if (entry.path().filename().string().rfind("preferences.json.unreadable-", 0) == 0) aside.push_back(entry.path());
    ASSERT_EQ(aside.size(), static_cast<size_t>(round + 1));
    for (const auto& file : aside) EXPECT_EQ(TestSupport::TempDir::Read(file), corrupt);
    ASSERT_EQ(Logs().Count(LogLevel::Warning), 1u);
    const std::string warning = Logs().Messages(LogLevel::Warning).back();
    EXPECT_NE(warning.find(Preferences::FilePath().string()), std::string::npos) << warning;
    bool namesAside = false;
    for (const auto& file : aside) namesAside = namesAside || warning.find(file.string()) != std::string::npos;
    EXPECT_TRUE(namesAside) << warning;
  }
  // New values are saved into a new file; the kept ones stay as they were.
  Preferences::SetInt("x", 2);
  Preferences::Save();
  EXPECT_EQ(TestSupport::TempDir::Read(Preferences::FilePath()), "{\"x\":{\"int\":2}}");
}

TEST_F(PreferencesTest, AProcessKilledWhileSavingLeavesACompleteFile) {
  // A first complete file.
  Preferences::SetString("blob", "start");
  Preferences::Save();
  const std::filesystem::path file = Preferences::FilePath();
  int killedMidSave = 0;
  for (int round = 0; round < 30 && killedMidSave < 3; ++round) {
    pid_t pid = fork();
    if (pid == 0) {
      // Saves large, different tables as fast as it can until killed.
      for (int i = 0;; ++i) {
        Preferences::SetString("blob", std::string(1 << 20, static_cast<char>('a' + i % 26)));
        Preferences::SetInt("round", i);
        Preferences::Save();
      }
    }
    // Kill once a save is under way (its temporary file is there), however
    // slowly the child runs: an event, not a time.
    const std::filesystem::path temp = file.string() + ".tmp-" + std::to_string(pid);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(temp) && std::chrono::steady_clock::now() < giveUp) {
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    // The next start removes what the killed save left behind.
    const std::filesystem::path leftover = file.string() + ".tmp-" + std::to_string(pid);
    if (std::filesystem::exists(leftover)) {
      ++killedMidSave;
      Preferences::SetFolder(m_Dir.Path());
      Preferences::GetString("blob");
      EXPECT_FALSE(std::filesystem::exists(leftover)) << "round " << round;
    }
    // The file is always one whole table.
    const std::string text = TestSupport::TempDir::Read(file);
    JsonDocument doc = JsonDocument::Parse(text);
    auto blob = doc.Root().Find("blob");
    ASSERT_TRUE(blob.has_value()) << "round " << round;
    std::string_view value = blob->Find("text")->AsText();
    EXPECT_TRUE(value == "start" || value.size() == (1u << 20)) << "round " << round;
  }
  EXPECT_GT(killedMidSave, 0) << "no kill landed inside a save; last file size " << std::filesystem::file_size(file);
}

TEST_F(PreferencesTest, OnlyTheTemporaryFilesOfEndedProcessesAreRemovedAtStart) {
  const std::filesystem::path file = Preferences::FilePath();
  // A process that has ended, one still running (this one's parent), and ours.
  pid_t ended = fork();
  if (ended == 0) _exit(0);
  waitpid(ended, nullptr, 0);
  const std::string name = file.filename().string() + ".tmp-";
  const auto gone = m_Dir.Write(name + std::to_string(ended), "x");
  const auto running = m_Dir.Write(name + std::to_string(getppid()), "x");
  const auto ours = m_Dir.Write(name + std::to_string(getpid()), "x");
  const auto other = m_Dir.Write("notes.tmp-1", "x");
  Preferences::SetFolder(m_Dir.Path());
  Preferences::GetInt("any");
  EXPECT_FALSE(std::filesystem::exists(gone));
  EXPECT_TRUE(std::filesystem::exists(running));
  EXPECT_TRUE(std::filesystem::exists(ours));
  EXPECT_TRUE(std::filesystem::exists(other));
}

TEST_F(PreferencesTest, AFullDiskReportsNoSpaceLeftAndKeepsTheValues) {
  Preferences::SetInt("kept", 1);
  Preferences::Save();
  const std::filesystem::path file = Preferences::FilePath();
  // The save writes through `<file>.tmp-<pid>`: make that the full device.
  const std::filesystem::path temp = file.string() + ".tmp-" + std::to_string(getpid());
  std::filesystem::create_symlink("/dev/full", temp);
  Preferences::SetInt("kept", 2);
  Preferences::Save();
  const auto errors = Logs().Entries();
  ASSERT_FALSE(errors.empty());
  EXPECT_NE(errors.back().message.find("No space left on device"), std::string::npos) << errors.back().message;
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(temp)));
  // The file on disk is the last good one; the value waits for the next save.
  EXPECT_NE(TestSupport::TempDir::Read(file).find("\"int\":1"), std::string::npos);
  EXPECT_EQ(Preferences::GetInt("kept"), 2);
  Preferences::Save();
  EXPECT_NE(TestSupport::TempDir::Read(file).find("\"int\":2"), std::string::npos);
}
