// Request logs of the servers that tests start. A server writes a request's
// line once its answer has gone out (contentserver and nginx alike), so a
// client can hold the whole answer before the line is in the file: a test
// that checks the log waits for the lines it expects with WaitForLog.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>

namespace TestSupport {

// How often `part` occurs in `text`, overlapping occurrences included.
size_t Occurrences(const std::string& text, const std::string& part);

// The text of `file` once `part` occurs in it at least `times` times, or as
// it is after `timeout` (a file not yet written reads as empty).
std::string WaitForLog(const std::filesystem::path& file, const std::string& part, size_t times = 1,
                       std::chrono::milliseconds timeout = std::chrono::seconds(60));

}  // namespace TestSupport
