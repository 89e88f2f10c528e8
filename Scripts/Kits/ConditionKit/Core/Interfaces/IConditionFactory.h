// IConditionFactory<TCondition, TConfig>: turns a config into a condition.
// The game's factories choose TCondition (typically a shared pointer to an
// ICondition<TContext>).
#pragma once

namespace Kits::ConditionKit::Core::Interfaces {

template <class TCondition, class TConfig>
class IConditionFactory {
 public:
  virtual ~IConditionFactory() = default;
  virtual TCondition CreateCondition(const TConfig& config) = 0;
};

}  // namespace Kits::ConditionKit::Core::Interfaces
