/*
 * Creates a uniquely named folder, offers whole-file binary writing and reading, and deletes the
 * tree on destruction.
 */
#include "Tests/Support/TempDir.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace TestSupport {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "gcc-test-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so `pattern` then holds the real name.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
  m_Path = pattern;
}

TempDir::~TempDir() {
  // The error_code overload reports failures without throwing, as a destructor must not let one
  // escape.
  std::error_code ignored;
  std::filesystem::remove_all(m_Path, ignored);
}

std::filesystem::path TempDir::Write(const std::string& name, const std::string& content) const {
  auto file = m_Path / name;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out << content;
  // The stream closes on return, so the caller finds the content written out.
  return file;
}

std::string TempDir::Read(const std::filesystem::path& file) {
  // A file that cannot be opened reads as empty, which WaitForLog relies on.
  std::ifstream in(file, std::ios::binary);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

}  // namespace TestSupport
