// PackageVersionOperation: the answer of a version request: on success the
// package's current version text. Main thread only.
#pragma once

#include <functional>
#include <string>

#include "Platform/Packages/AsyncOperation.h"

namespace Platform::Packages {

class PackageVersionOperation : public AsyncOperation {
 public:
  const std::string& PackageVersion() const { return m_Version; }
  void Completed(std::function<void(PackageVersionOperation&)> handler) {
    CompletedAs<PackageVersionOperation>(std::move(handler));
  }
  PackageVersionOperation() = default;

 private:
  friend class ResourcePackage;
  std::string m_Version;
};

}  // namespace Platform::Packages
