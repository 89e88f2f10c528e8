/*
 * Makes files whose bytes disagree with what is recorded about them. One helper alters a byte and
 * restores the times; the other writes an index line pairing the file's current stamp with the
 * caller's hash, which is not compared with the content. To combine them, damage first, because
 * that moves the change time the index line records.
 */
#include "Tests/Support/DamagedFiles.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace TestSupport {

void DamageKeepingSizeAndTimes(const std::filesystem::path& path) {
  struct stat before {};
  if (::stat(path.c_str(), &before) != 0 || before.st_size == 0)
    throw std::runtime_error("cannot damage " + path.string() + ": missing or empty");
  {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    const std::streamoff middle = before.st_size / 2;
    file.seekg(middle);
    const char byte = static_cast<char>(file.get());
    // Reading moved the position on by one, so it goes back; a file stream also needs a seek
    // between reading and writing.
    file.seekp(middle);
    // XOR with a non-zero value changes whatever byte was there: 0x00 becomes 0x5a.
    file.put(static_cast<char>(byte ^ 0x5a));
    if (!file) throw std::runtime_error("cannot damage " + path.string());
  }
  // Set only after the block has closed the stream, as a later flush would move the modification
  // time again.
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) throw std::runtime_error("cannot set the times of " + path.string());
}

void RememberAsVerified(const std::filesystem::path& index, const std::filesystem::path& path, const std::string& sha256) {
  const std::string key = std::filesystem::absolute(path).string();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + path.string());
  // One line per file: sha256 size mtime-ns ctime-ns inode device path.
  std::ostringstream line;
  line << sha256 << ' ' << st.st_size << ' ' << (int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec) << ' '
       << (int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec) << ' ' << st.st_ino << ' ' << st.st_dev << ' '
       << key;
  std::string kept;
  {
    std::ifstream in(index);
    std::string existing;
    while (std::getline(in, existing)) {
      // Matches the line's tail with the space before it, so key "/a/b" does not drop a line for
      // "/x/a/b". The length test keeps the subtraction from wrapping.
      if (existing.size() < key.size() + 1 || existing.compare(existing.size() - key.size() - 1, std::string::npos, " " + key) != 0)
        kept += existing + "\n";
    }
  }
  std::filesystem::create_directories(index.parent_path());
  std::ofstream out(index, std::ios::trunc);
  out << kept << line.str() << "\n";
  if (!out) throw std::runtime_error("cannot write " + index.string());
}

}  // namespace TestSupport
