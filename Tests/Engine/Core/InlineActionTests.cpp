/*
 * Checks that a callable wrapper made from nothing, null or an empty function counts as missing,
 * and that moving or clearing a wrapper releases its captures exactly once, as read from a shared
 * pointer's use count.
 */
#include "Engine/Core/InlineAction.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>

namespace {

using Engine::InlineAction;

TEST(InlineAction, MissingFormsStayEmptyAndCallingOneThrows) {
  void (*nullFunction)() = nullptr;
  for (InlineAction* a : {new InlineAction(), new InlineAction(nullptr), new InlineAction(std::function<void()>{}),
                          new InlineAction(nullFunction)}) {
    EXPECT_FALSE(*a);
    EXPECT_THROW((*a)(), std::bad_function_call);
    delete a;
  }
}

TEST(InlineAction, SmallAndLargeCallablesRunAndAreReleasedOnceAcrossMoves) {
  auto token = std::make_shared<int>(0);
  std::array<char, 200> big{};  // too large to be kept inside: goes to the heap
  {
    InlineAction small([token] { ++*token; });
    InlineAction large([token, big] { *token += 10 + big[0]; });
    // One owner is the local token and one is the copy in each lambda, which makes 3.
    EXPECT_EQ(token.use_count(), 3);
    InlineAction movedSmall(std::move(small));
    InlineAction movedLarge;
    movedLarge = std::move(large);
    EXPECT_FALSE(small);  // NOLINT: moved-from is empty by contract
    EXPECT_FALSE(large);  // NOLINT
    movedSmall();
    movedLarge();
    // The small callable adds 1 and the large one adds 10 + 0, since big is zero-filled.
    EXPECT_EQ(*token, 11);
    EXPECT_EQ(token.use_count(), 3);
    movedSmall = nullptr;
    EXPECT_EQ(token.use_count(), 2);
  }
  EXPECT_EQ(token.use_count(), 1);  // nothing leaked, nothing released twice
}

}  // namespace
