/*
 * Polls a log file by rereading it whole every 5 ms and counting matches, until there are enough
 * or time is up.
 */
#include "Tests/Support/RequestLog.h"

#include <thread>

#include "Tests/Support/TempDir.h"

namespace TestSupport {

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  // Moves on by one character, so "aa" is found twice in "aaa".
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

std::string WaitForLog(const std::filesystem::path& file, const std::string& part, size_t times,
                       std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    std::string text = TempDir::Read(file);
    // Checked after the read, so even a zero timeout returns the file's current text.
    if (Occurrences(text, part) >= times || std::chrono::steady_clock::now() >= until) return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace TestSupport
