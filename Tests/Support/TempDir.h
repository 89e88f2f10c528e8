// A fresh folder under the system's temporary folder, removed with
// everything in it when the TempDir goes out of scope.
#pragma once

#include <filesystem>
#include <string>

namespace TestSupport {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;             // deleted on purpose
  TempDir& operator=(const TempDir&) = delete;  // deleted on purpose

  const std::filesystem::path& Path() const { return m_Path; }
  std::filesystem::path operator/(const std::string& name) const { return m_Path / name; }

  // Writes `content` to the file `name` below the folder (creating folders).
  std::filesystem::path Write(const std::string& name, const std::string& content) const;
  static std::string Read(const std::filesystem::path& file);

 private:
  std::filesystem::path m_Path;
};

}  // namespace TestSupport
