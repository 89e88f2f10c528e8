// LogicalOperator: how a CompositeCondition combines its conditions.
#pragma once

#include <cstdint>

namespace Kits::ConditionKit::Core::Models {

enum class LogicalOperator : int32_t {
  And = 0,
  Or = 1,
  Not = 2,
};

}  // namespace Kits::ConditionKit::Core::Models
