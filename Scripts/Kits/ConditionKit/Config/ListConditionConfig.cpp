/*
 * Splits one list of integers into a type and its parameters: {7, 1, 2} gives 7 and {1, 2}, while
 * {7} gives 7 with parameters present but empty.
 */
#include "Scripts/Kits/ConditionKit/Config/ListConditionConfig.h"

#include "Engine/Core/Log.h"

namespace Kits::ConditionKit::Config {

ListConditionConfig::ListConditionConfig(const std::optional<std::vector<int32_t>>& parameters) {
  if (!parameters || parameters->empty()) {
    Engine::Log::Error("List Condition Config parameters cannot be null or empty.");
    return;
  }
  m_Type = parameters->front();
  m_Parameters.emplace(parameters->begin() + 1, parameters->end());
}

}  // namespace Kits::ConditionKit::Config
