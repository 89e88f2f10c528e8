// Small helpers shared by the package tests: a temporary folder, random
// content, and a blocking wrapper around a TransferWorker submission.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <string>

#include "Platform/Packages/PackageManifest.h"
#include "Platform/Packages/Sha256.h"
#include "Platform/Packages/TransferWorker.h"

namespace PackagesTest {

// Gives transfer tests a private directory, repeatable content and a way to wait for an
// asynchronous download. FileEntry turns content into the manifest entry, with size and SHA-256,
// that a download is checked against, and RunTransfer blocks the calling thread until the worker
// reports an outcome. A TempFolder owns its directory from construction to destruction, so it has
// to outlive whatever still uses paths below it.
class TempFolder {
 public:
  TempFolder() {
    // mkdtemp overwrites the six X characters in place, so the pattern is a mutable string and
    // holds the real directory name afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "packages-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    m_Path = pattern;
  }
  ~TempFolder() {
    // The error_code overload reports failure without throwing a filesystem error, which would end
    // the program if it left a destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_Path, ec);
  }
  const std::filesystem::path& Path() const { return m_Path; }
  std::filesystem::path operator/(const std::string& name) const { return m_Path / name; }

 private:
  std::filesystem::path m_Path;
};

inline std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string bytes(size, '\0');
  for (auto& c : bytes) c = static_cast<char>(rng());
  return bytes;
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline Platform::Packages::PackageManifest::File FileEntry(const std::string& name, const std::string& bytes) {
  return {name, static_cast<int64_t>(bytes.size()), Platform::Packages::Sha256::HexOf(bytes), {}};
}

// Submits and waits (at most 60 s) for the outcome.
inline Platform::Packages::TransferOutcome RunTransfer(Platform::Packages::TransferWorker& worker,
                                               Platform::Packages::TransferRequest request) {
  // The callback shares ownership of the promise, so an outcome that arrives after the wait has
  // given up still finds it alive.
  auto promise = std::make_shared<std::promise<Platform::Packages::TransferOutcome>>();
  auto future = promise->get_future();
  // Replaces any onDone the caller had set.
  request.onDone = [promise](Platform::Packages::TransferOutcome o) { promise->set_value(std::move(o)); };
  worker.Submit(std::move(request));
  if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "transfer did not finish";
    return {};
  }
  return future.get();
}

}  // namespace PackagesTest
