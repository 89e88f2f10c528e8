// ICondition<TContext>: a condition that answers true or false for a context
// object its caller supplies. TContext is any type; the context only flows
// into the condition.
#pragma once

namespace Kits::ConditionKit::Core::Interfaces {

template <class TContext>
class ICondition {
 public:
  virtual ~ICondition() = default;
  virtual bool Evaluate(const TContext& context) = 0;
};

}  // namespace Kits::ConditionKit::Core::Interfaces
