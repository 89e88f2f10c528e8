// IConditionContext: a marker a game's context types may carry. Nothing in the
// kit requires it of a context type.
#pragma once

namespace Kits::ConditionKit::Core::Interfaces {

class IConditionContext {
 public:
  virtual ~IConditionContext() = default;
};

}  // namespace Kits::ConditionKit::Core::Interfaces
