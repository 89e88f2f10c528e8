// StringConditionConfig: a condition config read from a compact text: the
// type, a colon, then entries separated by commas, each a key, an equals sign
// and a value, all integers. "3:1=10,2=20" gives Type 3 and {1: 10, 2: 20}.
//
// Rules, in order:
//  - The text is split at every colon. Fewer than two parts (no colon, or the
//    empty text) logs "Condition string must contain parameters." at error
//    level and leaves Type 0 and Parameters absent.
//  - Type is the first part; the entries come from the second part, and the
//    parts after a second colon are ignored.
//  - Each entry is split at every equals sign; pieces after a second one are
//    ignored. A repeated key keeps the value stored last.
//  - Numbers are 32-bit signed decimals with an optional sign and optional
//    white space (space, tab, line feed, vertical tab, form feed, carriage
//    return) before and after.
// Errors raised from the constructor (no config results):
//  - ArgumentNullError("conditionString") for an absent text;
//  - FormatError for a type, key or value that is not a number (empty too);
//  - OverflowError for one outside the 32-bit range;
//  - ArgumentOutOfRangeError("conditionString") for an entry without an equals
//    sign, once its key has been read (a key that is not a number raises the
//    FormatError first).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "Scripts/Kits/ConditionKit/Core/Interfaces/IConditionConfig.h"

namespace Kits::ConditionKit::Config {

class StringConditionConfig : public Core::Interfaces::IConditionConfig {
 public:
  explicit StringConditionConfig(const std::optional<std::string>& conditionString);

  int32_t Type() const override { return m_Type; }
  // The entries by key; absent when the text had no colon.
  const std::optional<std::map<int32_t, int32_t>>& Parameters() const { return m_Parameters; }

 private:
  int32_t m_Type = 0;
  std::optional<std::map<int32_t, int32_t>> m_Parameters;
};

}  // namespace Kits::ConditionKit::Config
