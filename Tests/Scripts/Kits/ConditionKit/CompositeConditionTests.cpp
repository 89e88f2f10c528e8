/*
 * Checks how a composite condition combines its children under And, Or and Not, and which children
 * it actually calls. Probes with fixed answers record their calls, so each test can compare the
 * result as well as the evaluation path. Further tests cover nesting, duplicates, thrown errors
 * and an absent child.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "Engine/Core/Errors.h"
#include "Scripts/Kits/ConditionKit/Core/Conditions/CompositeCondition.h"
#include "Scripts/Kits/ConditionKit/Core/Interfaces/ICondition.h"

using Kits::ConditionKit::Core::Conditions::CompositeCondition;
using Kits::ConditionKit::Core::Interfaces::ICondition;
using Kits::ConditionKit::Core::Models::LogicalOperator;

namespace {

struct Context {
  int level = 0;
};

// Answers a fixed value (or throws) and counts its calls.
class Probe : public ICondition<Context> {
 public:
  explicit Probe(bool answer, bool throws = false) : m_Answer(answer), m_Throws(throws) {}
  bool Evaluate(const Context& context) override {
    // Counted before the possible throw, so a failing call is recorded as well.
    ++calls;
    lastLevel = context.level;
    if (m_Throws) throw std::runtime_error("condition failed");
    return m_Answer;
  }
  int calls = 0;
  // Starts at a value different from the default level 0, so a probe that was never called can be
  // told apart.
  int lastLevel = -1;

 private:
  bool m_Answer;
  bool m_Throws;
};

std::shared_ptr<Probe> Answer(bool value) { return std::make_shared<Probe>(value); }

// A composite of `op` over probes answering `answers`; returns the result
// and the number of calls each probe received.
std::pair<bool, std::vector<int>> EvaluateProbes(LogicalOperator op, const std::vector<bool>& answers) {
  // The probes are held both here and by the composite, which lets their counters be read after
  // the evaluation.
  CompositeCondition<Context> composite(op);
  std::vector<std::shared_ptr<Probe>> probes;
  for (bool a : answers) {
    probes.push_back(Answer(a));
    composite.AddCondition(probes.back());
  }
  const bool result = composite.Evaluate(Context{5});
  std::vector<int> calls;
  for (auto& p : probes) calls.push_back(p->calls);
  return {result, calls};
}

}  // namespace

TEST(CompositeCondition, OperatorsShortCircuitInAddingOrder) {
  struct Case {
    LogicalOperator op;
    std::vector<bool> answers;
    bool result;
    std::vector<int> calls;
  };
  // Each call list has one number per probe. For And over true, false, true the second answer
  // settles the result, so the calls are 1, 1, 0. With no children And gives true and Or gives
  // false. Not looks at the first child only, and the cast value 7 gives false without calling its
  // probe.
  const Case cases[] = {
      {LogicalOperator::And, {}, true, {}},
      {LogicalOperator::And, {true, true}, true, {1, 1}},
      {LogicalOperator::And, {false, true}, false, {1, 0}},
      {LogicalOperator::And, {true, false, true}, false, {1, 1, 0}},
      {LogicalOperator::Or, {}, false, {}},
      {LogicalOperator::Or, {false, false}, false, {1, 1}},
      {LogicalOperator::Or, {false, true, false}, true, {1, 1, 0}},
      {LogicalOperator::Not, {true, false}, false, {1, 0}},
      {LogicalOperator::Not, {false, false}, true, {1, 0}},
      {static_cast<LogicalOperator>(7), {true}, false, {0}},
  };
  for (const Case& c : cases) {
    // Adds the operator's number to a failure message, since the rows share the same assertions.
    SCOPED_TRACE(static_cast<int>(c.op));
    auto [result, calls] = EvaluateProbes(c.op, c.answers);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(calls, c.calls);
  }
}

TEST(CompositeCondition, NotOfNoConditionIsOutOfRange) {
  // Not needs a first child to negate, so unlike And and Or it has no result for an empty
  // composite.
  CompositeCondition<Context> composite(LogicalOperator::Not);
  EXPECT_THROW(composite.Evaluate(Context{}), Engine::ArgumentOutOfRangeError);
}

TEST(CompositeCondition, CompositesNestAndPassTheContextOn) {
  auto inner = std::make_shared<CompositeCondition<Context>>(LogicalOperator::Or);
  auto probe = Answer(false);
  inner->AddCondition(probe);
  inner->AddCondition(Answer(true));
  CompositeCondition<Context> outer(LogicalOperator::Not);
  outer.AddCondition(inner);
  // The inner Or gives false or true, which is true, and the outer Not turns that into false. The
  // first probe must see level 42, which shows that the context passes through both levels.
  EXPECT_FALSE(outer.Evaluate(Context{42}));
  EXPECT_EQ(probe->lastLevel, 42);
}

TEST(CompositeCondition, AConditionAddedTwiceIsEvaluatedTwice) {
  CompositeCondition<Context> composite(LogicalOperator::And);
  auto probe = Answer(true);
  composite.AddCondition(probe);
  // Children are not deduplicated; the same object takes two places, and And visits both because
  // the first answer is true.
  composite.AddCondition(probe);
  EXPECT_TRUE(composite.Evaluate(Context{}));
  EXPECT_EQ(probe->calls, 2);
}

TEST(CompositeCondition, AnErrorStopsTheEvaluationAndReachesTheCaller) {
  CompositeCondition<Context> composite(LogicalOperator::Or);
  auto after = Answer(true);
  // Under Or a false answer would move on to the next child, so the zero calls below show that the
  // throw itself ended the evaluation.
  composite.AddCondition(std::make_shared<Probe>(false, true));
  composite.AddCondition(after);
  EXPECT_THROW(composite.Evaluate(Context{}), std::runtime_error);
  EXPECT_EQ(after->calls, 0);

  // An absent condition is added without a check and fails when evaluated.
  CompositeCondition<Context> withAbsent(LogicalOperator::And);
  withAbsent.AddCondition(nullptr);
  EXPECT_THROW(withAbsent.Evaluate(Context{}), Engine::MissingObjectError);
}
