// IConditionConfig: designer data that names a condition type by an integer.
#pragma once

#include <cstdint>

namespace Kits::ConditionKit::Core::Interfaces {

class IConditionConfig {
 public:
  virtual ~IConditionConfig() = default;
  virtual int32_t Type() const = 0;
};

}  // namespace Kits::ConditionKit::Core::Interfaces
