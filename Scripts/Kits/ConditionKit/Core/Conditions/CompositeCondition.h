// CompositeCondition<TContext>: combines conditions over one context.
//   And: in adding order, stops at the first false (false); true when all are
//        true, and for no condition.
//   Or:  in adding order, stops at the first true (true); false when none is,
//        and for no condition.
//   Not: the negation of the first condition only; the others are ignored.
//        With no condition, Evaluate throws ArgumentOutOfRangeError("index").
//   Any other operator value: false, evaluating nothing.
// A composite is itself a condition, so composites nest. AddCondition appends
// without checks: a condition added twice is evaluated twice, and evaluating
// an absent (null) condition throws MissingObjectError. An error raised by a
// condition reaches the caller of Evaluate; the conditions after it are not
// evaluated.
//
// Threads: no locks; one thread at a time per composite.
#pragma once

#include <memory>
#include <vector>

#include "Engine/Core/Errors.h"
#include "Scripts/Kits/ConditionKit/Core/Interfaces/ICondition.h"
#include "Scripts/Kits/ConditionKit/Core/Models/LogicalOperator.h"

namespace Kits::ConditionKit::Core::Conditions {

template <class TContext>
class CompositeCondition : public Interfaces::ICondition<TContext> {
 public:
  using Condition = std::shared_ptr<Interfaces::ICondition<TContext>>;

  explicit CompositeCondition(Models::LogicalOperator logicalOperator) : _operator(logicalOperator) {}

  void AddCondition(Condition condition) { _conditions.push_back(std::move(condition)); }

  bool Evaluate(const TContext& context) override {
    switch (_operator) {
      case Models::LogicalOperator::And:
        for (const Condition& c : _conditions) {
          if (!Call(c, context)) return false;
        }
        return true;
      case Models::LogicalOperator::Or:
        for (const Condition& c : _conditions) {
          if (Call(c, context)) return true;
        }
        return false;
      case Models::LogicalOperator::Not:
        if (_conditions.empty())
          throw Engine::ArgumentOutOfRangeError("index", "A Not condition needs a condition to negate.");
        return !Call(_conditions.front(), context);
    }
    return false;
  }

 private:
  static bool Call(const Condition& condition, const TContext& context) {
    if (!condition) throw Engine::MissingObjectError("CompositeCondition holds an absent condition.");
    return condition->Evaluate(context);
  }

  Models::LogicalOperator _operator;
  std::vector<Condition> _conditions;
};

}  // namespace Kits::ConditionKit::Core::Conditions
