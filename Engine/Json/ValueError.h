// Engine::ValueError is the FormatError a reader of JSON values throws for a
// value of the wrong kind; it carries the path inside the value ("[2].Name")
// so the caller can name the field exactly.
#pragma once

#include <string>
#include <string_view>

#include "Engine/Core/Errors.h"

namespace Engine {

class ValueError : public FormatError {
 public:
  explicit ValueError(std::string detail, std::string path = {})
      : FormatError(path.empty() ? detail : path + ": " + detail), m_Detail(std::move(detail)), m_Path(std::move(path)) {}
  const std::string& Detail() const noexcept { return m_Detail; }
  const std::string& Path() const noexcept { return m_Path; }
  // The same error one level further out: `segment` is "[3]" or ".Name".
  ValueError Within(std::string_view segment) const {
    std::string path(segment);
    if (!m_Path.empty()) path += (m_Path[0] == '[' ? "" : ".") + m_Path;
    if (!path.empty() && path[0] == '.') path.erase(0, 1);
    return ValueError(m_Detail, path);
  }

 private:
  std::string m_Detail;
  std::string m_Path;
};

}  // namespace Engine
