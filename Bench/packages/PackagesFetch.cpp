// The downloader as a program of its own, for the benchmark to start as a
// process per iteration, as it starts curl:
//
//   bench_packages_fetch <manifest> <base address> <cache folder> <at once>
//
// Downloads every file of the manifest (a package manifest's JSON) from
// <base address><file name> into the verified cache at <cache folder>, at
// most <at once> files at a time, with the launcher's retries and time-out;
// each file's size and SHA-256 are checked before it enters the cache.
// Polls the downloader every millisecond, as a frame loop would. Exit code
// 0 when every file arrived, 1 (with the error on stderr) otherwise.
#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "Platform/Packages/ContentDownloader.h"

using namespace Platform::Packages;

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s <manifest> <base address> <cache folder> <at once>\n", argv[0]);
    return 2;
  }
  try {
    std::ifstream in(argv[1], std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in) throw std::runtime_error(std::string("cannot read ") + argv[1]);
    PackageManifest manifest = PackageManifest::Parse(text.str());
    const std::string base = argv[2];
    auto cache = std::make_shared<VerifiedCache>(argv[3]);
    ContentDownloader::Options options;
    options.maxConcurrent = std::stoi(argv[4]);
    ContentDownloader d(manifest.package, manifest.files, cache,
                        [&](const std::string& name) { return std::pair{base + name, std::string()}; }, options);
    d.Begin();
    // A frame: poll, then wait for the next one unless the download ended.
    for (;;) {
      d.Poll({}, {});
      if (d.GetState() != ContentDownloader::State::Running) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (d.GetState() != ContentDownloader::State::Succeeded) {
      std::fprintf(stderr, "%s\n", d.Error().c_str());
      return 1;
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
