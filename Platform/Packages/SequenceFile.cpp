/*
 * Stores one number as a short text file that is replaced as a whole, and uses it to refuse
 * answers older than the highest accepted one. Accept() takes the larger of the number in memory
 * and the one Read() finds, compares the new sequence with it, and before a Write() clears
 * temporaries left by ended processes. Read() reports trouble in its result whereas Write()
 * throws; Accept() turns both into warnings.
 */
#include "Platform/Packages/SequenceFile.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <system_error>

#include "Platform/Packages/PackageBuilder.h"

namespace fs = std::filesystem;

namespace Platform::Packages {

namespace {

constexpr std::string_view kPrefix = "sequence ";

[[noreturn]] void Fail(const char* what, const fs::path& path, int error) {
  throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

void Fsync(const fs::path& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) Fail("cannot open for flushing", path, errno);
  int result = ::fsync(fd);
  // Saved before close(), which may overwrite errno.
  int error = errno;
  ::close(fd);
  if (result != 0) Fail("cannot flush", path, error);
}

}  // namespace

std::string SequenceFile::Text(uint64_t value) { return std::string(kPrefix) + std::to_string(value) + "\n"; }

SequenceFile::Content SequenceFile::Read(const fs::path& file) {
  Content content;
  std::error_code ec;
  if (!fs::exists(file, ec)) return content;
  content.present = true;
  // The longest valid text is 30 bytes: 9 for the prefix, up to 20 digits and the line end. The
  // limit keeps a large foreign file from being read into memory.
  if (fs::file_size(file, ec) > 64 || ec) {
    content.problem = ec ? ec.message() : "it is larger than a sequence file";
    return content;
  }
  std::string text;
  try {
    text = PackageBuilder::ReadFile(file);
  } catch (const std::exception& e) {
    content.problem = e.what();
    return content;
  }
  // Exactly "sequence <digits>\n": a file cut short lacks its line end, so a
  // number cut short is never read as a smaller one.
  std::string_view digits(text);
  // The minimum of prefix plus 2 leaves at least one digit before the line end, so front() below
  // has a character to look at.
  if (digits.substr(0, kPrefix.size()) != kPrefix || digits.size() < kPrefix.size() + 2 || digits.back() != '\n') {
    content.problem = "it is not of the form \"sequence <n>\"";
    return content;
  }
  // Cuts off the prefix and the line end: "sequence 42\n" has 12 characters, so 12 - 9 - 1 = 2
  // remain, "42".
  digits = digits.substr(kPrefix.size(), digits.size() - kPrefix.size() - 1);
  uint64_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars stops at the first non-digit, so "12x" is caught by `end`; a number too large for
  // 64 bits is caught by `error`.
  if (error != std::errc() || end != digits.data() + digits.size() || digits.front() == '+' || digits.front() == '-') {
    content.problem = "its number is malformed";
    return content;
  }
  content.value = value;
  return content;
}

void SequenceFile::Write(const fs::path& file, uint64_t value) {
  const std::string text = Text(value);
  fs::path temp = file;
  // The process id keeps two processes from writing the same temporary. It lies beside the target
  // because rename() cannot cross file systems.
  temp += ".tmp-" + std::to_string(::getpid());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Fail("cannot create", temp, errno);
  size_t written = 0;
  while (written < text.size()) {
    ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of 0 bytes sets no errno, so EIO stands in for it.
      int error = n < 0 ? errno : EIO;
      ::close(fd);
      ::unlink(temp.c_str());
      Fail("cannot write", temp, error);
    }
    written += static_cast<size_t>(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the new name on an
  // incomplete file.
  if (::fsync(fd) != 0) {
    int error = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    Fail("cannot flush", temp, error);
  }
  ::close(fd);
  if (::rename(temp.c_str(), file.c_str()) != 0) {
    int error = errno;
    ::unlink(temp.c_str());
    Fail("cannot rename into place", file, error);
  }
  fs::path folder = file.parent_path();
  // Makes the rename itself durable. A failure here throws although the new number is already in
  // place.
  Fsync(folder.empty() ? fs::path(".") : folder, O_RDONLY | O_DIRECTORY);
}

void SequenceFile::RemoveStaleTemporaries(const fs::path& file) {
  const std::string prefix = file.filename().string() + ".tmp-";
  std::error_code ec;
  // A folder that cannot be listed sets `ec` and ends the loop with nothing removed.
  for (auto it = fs::directory_iterator(file.parent_path(), ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.rfind(prefix, 0) != 0) continue;
    long pid = 0;
    std::string_view digits = std::string_view(name).substr(prefix.size());
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    // Zero and negative ids must not reach kill(), where they address process groups.
    if (error != std::errc() || end != digits.data() + digits.size() || pid <= 0) continue;
    // Signal 0 only tests whether the process exists. Just ESRCH proves it gone; EPERM, for one,
    // means it runs under another user.
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;  // its writer may still run
    std::error_code ignored;
    fs::remove(it->path(), ignored);
  }
}

// ---------------------------------------------------------------------------

RememberedSequence::RememberedSequence(fs::path folder, std::string package)
    : m_File(folder.empty() ? fs::path() : folder / (package + ".sequence")) {}

RememberedSequence::Outcome RememberedSequence::Accept(uint64_t sequence) {
  std::lock_guard<std::mutex> lock(m_Lock);
  Outcome outcome;
  // Memory can be ahead of the file when an earlier write failed.
  uint64_t highest = m_InMemory;
  if (!m_File.empty()) {
    // Read each time: another launcher on the same data folder may have
    // raised it meanwhile.
    SequenceFile::Content content = SequenceFile::Read(m_File);
    if (content.value) highest = std::max(highest, *content.value);
    else if (content.present)
      outcome.warning = "The remembered sequence file '" + m_File.string() + "' is unreadable (" + content.problem +
                        "); it counts as sequence 0, as after a fresh install, and the next accepted answer replaces it.";
  }
  outcome.highest = highest;
  if (sequence < highest) return outcome;
  outcome.accepted = true;
  // With highest 7, 6 was refused above, 7 returns here and 8 is written. After an unreadable file
  // an equal sequence goes on, so that the file is replaced.
  if (sequence == highest && outcome.warning.empty()) return outcome;  // a restart: nothing to write
  // Raised before the write, so that a failing write still leaves the sequence in force for this
  // run.
  m_InMemory = std::max(m_InMemory, sequence);
  if (m_File.empty()) return outcome;
  try {
    // Not checked: if the folder cannot be made, Write() fails and gives the reason.
    std::error_code ec;
    fs::create_directories(m_File.parent_path(), ec);
    SequenceFile::RemoveStaleTemporaries(m_File);
    SequenceFile::Write(m_File, sequence);
  } catch (const std::exception& e) {
    if (!outcome.warning.empty()) outcome.warning += " ";
    outcome.warning += "The sequence " + std::to_string(sequence) + " cannot be remembered in '" + m_File.string() +
                       "' (" + e.what() + "); it holds for this run only.";
  }
  return outcome;
}

}  // namespace Platform::Packages
