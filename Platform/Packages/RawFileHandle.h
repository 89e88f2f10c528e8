// RawFileHandle: the verified bytes of one location key's file, and the
// same bytes as text. Main thread only.
#pragma once

#include <functional>
#include <string>

#include "Platform/Packages/AsyncOperation.h"

namespace Platform::Packages {

class RawFileHandle : public AsyncOperation {
 public:
  // Valid until the handle is released (then empty).
  const std::string& GetRawFileData() const { return m_Bytes; }
  const std::string& GetRawFileText() const { return m_Bytes; }
  void Release() {
    m_Bytes.clear();
    MarkReleased();
  }
  void Completed(std::function<void(RawFileHandle&)> handler) { CompletedAs<RawFileHandle>(std::move(handler)); }

  RawFileHandle() = default;

 private:
  friend class ResourcePackage;
  std::string m_Bytes;
};

}  // namespace Platform::Packages
