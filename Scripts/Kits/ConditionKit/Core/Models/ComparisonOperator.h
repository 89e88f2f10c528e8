// ComparisonOperator: comparisons offered to the game's conditions (the kit
// itself does not use them). There is no member 0.
#pragma once

#include <cstdint>

namespace Kits::ConditionKit::Core::Models {

enum class ComparisonOperator : int32_t {
  Equal = 1,
  GreaterThan = 2,
  LessThan = 3,
  GreaterOrEqual = 4,
  LessOrEqual = 5,
  NotEqual = 6,
};

}  // namespace Kits::ConditionKit::Core::Models
