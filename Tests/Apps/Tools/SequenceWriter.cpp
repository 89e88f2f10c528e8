// sequence_writer FOLDER PACKAGE FIRST: remembers FIRST, FIRST + 1, ... as a
// client does, one after another without end, and prints each number once
// Accept has returned (so once it is on the disk). The tests kill it at a
// random point of a write.
#include <cstdint>
#include <cstdio>
#include <string>

#include "Platform/Packages/SequenceFile.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  Platform::Packages::RememberedSequence remembered(argv[1], argv[2]);
  for (uint64_t n = std::stoull(argv[3]);; ++n) {
    auto outcome = remembered.Accept(n);
    if (!outcome.accepted || !outcome.warning.empty()) {
      std::fprintf(stderr, "sequence_writer: %llu: %s\n", static_cast<unsigned long long>(n), outcome.warning.c_str());
      return 1;
    }
    std::printf("%llu\n", static_cast<unsigned long long>(n));
    std::fflush(stdout);
  }
}
