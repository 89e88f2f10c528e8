// ListConditionConfig: a condition config from a list of integers whose first
// element is the condition type and the rest its parameters, in order.
// An absent or empty list logs "List Condition Config parameters cannot be
// null or empty." at error level and leaves Type 0 and Parameters absent.
// The input list is neither changed nor kept.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "Scripts/Kits/ConditionKit/Core/Interfaces/IConditionConfig.h"

namespace Kits::ConditionKit::Config {

class ListConditionConfig : public Core::Interfaces::IConditionConfig {
 public:
  explicit ListConditionConfig(const std::optional<std::vector<int32_t>>& parameters);

  int32_t Type() const override { return m_Type; }
  void SetType(int32_t value) { m_Type = value; }
  // The parameters after the type; absent when the constructor refused its input.
  const std::optional<std::vector<int32_t>>& Parameters() const { return m_Parameters; }

 private:
  int32_t m_Type = 0;
  std::optional<std::vector<int32_t>> m_Parameters;
};

}  // namespace Kits::ConditionKit::Config
