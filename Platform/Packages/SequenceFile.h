// SequenceFile: a small file holding one sequence number of a package's
// version answers, in the form "sequence <n>\n" (FORMAT.md). The publisher
// keeps the last sequence it gave out in one (packtool), the client the
// highest it accepted (RememberedSequence).
//
// Write() is crash-safe: the text goes to "<file>.tmp-<pid>", which is
// flushed to the disk (fsync) and renamed over the file, and then the folder
// is flushed, so after a crash or a kill at any point the file holds either
// the old number or the new one, never a part of either. A kill can leave
// the temporary file behind, torn; Read() never looks at it.
//
// RememberedSequence: the highest sequence a client accepted for one
// package, in "<folder>/<package>.sequence" (memory only when the folder is
// empty). An answer whose sequence is lower is refused; the same sequence
// (a restart) and higher ones are accepted, the higher ones written before
// the answer is used.
//
// What an unreadable remembered file means: a file written by Write() can
// only be unreadable through damage outside this protocol (a disk fault, a
// hand edit), never through a crash or a kill. It counts as sequence 0, the
// floor of the built-in files, as after a fresh install (whoever can damage
// the data folder can as well delete it), is reported as a warning naming
// the file, and is replaced by the next accepted answer: the client is never
// wedged by it.
//
// Threads: RememberedSequence may be used from any thread (one lock).
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace Platform::Packages {

class SequenceFile {
 public:
  struct Content {
    bool present = false;             // the file exists
    std::optional<uint64_t> value;    // present and readable
    std::string problem;              // present and unreadable: why
  };
  static Content Read(const std::filesystem::path& file);
  // Throws std::filesystem::filesystem_error with the system's reason.
  static void Write(const std::filesystem::path& file, uint64_t value);
  // Removes "<file>.tmp-<pid>" files left by processes that have ended.
  static void RemoveStaleTemporaries(const std::filesystem::path& file);
  static std::string Text(uint64_t value);
};

class RememberedSequence {
 public:
  RememberedSequence(std::filesystem::path folder, std::string package);

  const std::filesystem::path& File() const { return m_File; }

  struct Outcome {
    bool accepted = false;
    uint64_t highest = 0;     // the highest accepted before this answer
    std::string warning;      // an unreadable file, or a write that failed
  };
  // Accepts `sequence` when it is at least the highest accepted before; a
  // higher one is remembered (written to the file) before this returns. A
  // write that fails is reported in `warning` and the sequence is still
  // accepted and remembered for this process.
  Outcome Accept(uint64_t sequence);

 private:
  std::mutex m_Lock;
  std::filesystem::path m_File;
  uint64_t m_InMemory = 0;
};

}  // namespace Platform::Packages
