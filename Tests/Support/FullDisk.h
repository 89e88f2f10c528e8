// FullDisk: a real full file system for tests: a small tmpfs mounted on a
// fresh folder and filled to its last byte, so every write into it fails
// with ENOSPC ("No space left on device"). Mounting needs the right to
// mount (root); without it Available() is false and Reason() says why, for
// the test to skip with. Unmounted (lazily) in the destructor.
// Threads: one owner thread.
#pragma once

#include <filesystem>
#include <string>

namespace TestSupport {

class FullDisk {
 public:
  // Mounts on `folder` (created when missing).
  explicit FullDisk(std::filesystem::path folder);
  ~FullDisk();
  FullDisk(const FullDisk&) = delete;             // deleted on purpose
  FullDisk& operator=(const FullDisk&) = delete;  // deleted on purpose

  bool Available() const { return m_Mounted; }
  const std::string& Reason() const { return m_Reason; }
  const std::filesystem::path& Folder() const { return m_Folder; }

 private:
  std::filesystem::path m_Folder;
  bool m_Mounted = false;
  std::string m_Reason;
};

}  // namespace TestSupport
