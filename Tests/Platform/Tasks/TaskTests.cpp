/*
 * Checks how a CompletionSource and the Task objects taken from it pass on a value, an error or
 * the loss of the source. The helper coroutines start running when called and stop at their first
 * pending await; completing the source then continues them inside the completing call. They log
 * into a Probe or set flags, so the tests can tell apart a frame that was resumed, one that still
 * waits and one that was destroyed.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Engine/Core/Errors.h"
#include "Platform/Tasks/CompletionSource.h"
#include "Platform/Tasks/Task.h"

using Platform::Tasks::CompletionSource;
using Platform::Tasks::Task;

namespace {

// Awaits `task` and records where and with what it resumed.
struct Probe {
  // Held by reference in the coroutines, so a probe has to outlive the tasks that write to it.
  std::vector<std::string> events;
  std::thread::id resumedOn;
};

// Task and name are taken by value because the coroutine frame needs its own copies after the
// caller's temporaries are gone.
Task<int> AwaitAndRecord(Task<int> task, Probe& probe, std::string name) {
  probe.events.push_back(name + " waits");
  try {
    int v = co_await task;
    probe.resumedOn = std::this_thread::get_id();
    probe.events.push_back(name + " got " + std::to_string(v));
    co_return v;
  } catch (const std::exception& e) {
    probe.events.push_back(name + " failed: " + e.what());
    // Passing the exception on makes this coroutine's own task fail, which is how an error travels
    // down a chain of awaiters.
    throw;
  }
}

// Sets a flag from its destructor, to see a coroutine frame being destroyed.
struct DestroyFlag {
  bool* destroyed;
  explicit DestroyFlag(bool* d) : destroyed(d) {}
  // A copy would set the flag when it died, although the coroutine frame was still alive.
  DestroyFlag(const DestroyFlag&) = delete;
  ~DestroyFlag() { *destroyed = true; }
};

Task<int> AwaitHoldingFlag(Task<int> task, bool* destroyed, bool* resumed) {
  // Created before the await, so it lives in the suspended frame and its destructor reports the
  // end of that frame, whether by return or by destruction.
  DestroyFlag flag(destroyed);
  int v = co_await task;
  *resumed = true;
  co_return v;
}

}  // namespace

TEST(Task, AwaiterResumesInsideSetResultOnTheCompletingCall) {
  CompletionSource<int> source;
  Probe probe;
  Task<int> waiting = AwaitAndRecord(source.GetTask(), probe, "a");
  // The call itself ran the coroutine up to its await, so the first event is there before anything
  // is completed.
  EXPECT_EQ(probe.events, (std::vector<std::string>{"a waits"}));
  EXPECT_FALSE(waiting.IsDone());

  source.SetResult(7);
  // This entry marks the moment after the call. Had the awaiter been queued for later, "a got 7"
  // would come behind it or be missing.
  probe.events.push_back("SetResult returned");

  EXPECT_EQ(probe.events, (std::vector<std::string>{"a waits", "a got 7", "SetResult returned"}));
  ASSERT_TRUE(waiting.IsDone());
  EXPECT_EQ(waiting.Result(), 7);
}

TEST(Task, AwaitingACompletedTaskDoesNotSuspend) {
  CompletionSource<int> source;
  source.SetResult(3);
  Probe probe;
  Task<int> t = AwaitAndRecord(source.GetTask(), probe, "a");
  // The whole coroutine ran inside the call.
  EXPECT_TRUE(t.IsDone());
  EXPECT_EQ(t.Result(), 3);
}

TEST(Task, SeveralAwaitersResumeInTheOrderTheyStartedWaiting) {
  CompletionSource<int> source;
  Probe probe;
  Task<int> a = AwaitAndRecord(source.GetTask(), probe, "a");
  Task<int> b = AwaitAndRecord(source.GetTask(), probe, "b");
  source.SetResult(1);
  EXPECT_EQ(probe.events, (std::vector<std::string>{"a waits", "b waits", "a got 1", "b got 1"}));
}

TEST(Task, ErrorReachesAwaiterAndResultAndChainedTasks) {
  CompletionSource<int> source;
  Probe probe;
  Task<int> first = AwaitAndRecord(source.GetTask(), probe, "a");
  // Waits on the first coroutine rather than on the source. One SetError therefore runs both: the
  // first logs and rethrows, its task fails, and that resumes the second.
  Task<int> second = AwaitAndRecord(first, probe, "b");
  source.SetError(std::make_exception_ptr(std::runtime_error("boom")));

  EXPECT_EQ(probe.events, (std::vector<std::string>{"a waits", "b waits", "a failed: boom", "b failed: boom"}));
  ASSERT_TRUE(second.IsDone());
  EXPECT_THROW(second.Result(), std::runtime_error);
  // Reading an error does not use it up: both awaiters and both Result calls get it from the same
  // completion.
  EXPECT_THROW(source.GetTask().Result(), std::runtime_error);
}

TEST(Task, CompletesOnlyOnceAndKeepsItsFirstOutcome) {
  struct Case {
    const char* name;
    bool firstIsError;
    bool secondIsError;
  };
  const Case cases[] = {
      {"value then value", false, false},
      {"value then error", false, true},
      {"error then value", true, false},
      {"error then error", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CompletionSource<int> source;
    // The number tells the attempts apart: 1 is the first completion, 2 the second, and 3 the Try
    // calls. An outcome other than 1 means an earlier one was overwritten.
    auto complete = [&](bool error, int value) {
      if (error) source.SetError(std::make_exception_ptr(std::runtime_error(std::to_string(value))));
      else source.SetResult(value);
    };
    complete(c.firstIsError, 1);
    EXPECT_THROW(complete(c.secondIsError, 2), Engine::InvalidOperationError);
    // The Try forms report a lost race through their return value, where the plain forms throw.
    EXPECT_FALSE(source.TrySetResult(3));
    EXPECT_FALSE(source.TrySetError(std::make_exception_ptr(std::runtime_error("3"))));

    Task<int> t = source.GetTask();
    if (c.firstIsError) {
      // The exception type is the same for each attempt, so the text has to be read to know which
      // error was kept.
      try {
        (void)t.Result();
        ADD_FAILURE() << "expected the first error";
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "1");
      }
    } else {
      EXPECT_EQ(t.Result(), 1);
    }
  }
}

TEST(Task, ResultOfAPendingOrEmptyTaskIsRefused) {
  CompletionSource<int> source;
  EXPECT_THROW(source.GetTask().Result(), Engine::InvalidOperationError);
  Task<int> empty;
  EXPECT_FALSE(empty.IsValid());
  EXPECT_FALSE(empty.IsDone());
  EXPECT_THROW(empty.Result(), Engine::InvalidOperationError);
  // Awaiting an empty task is an error of the awaiting coroutine.
  Probe probe;
  Task<int> t = AwaitAndRecord(empty, probe, "a");
  ASSERT_TRUE(t.IsDone());
  EXPECT_THROW(t.Result(), Engine::InvalidOperationError);
}

TEST(Task, CoroutineResultAndEscapingExceptionCompleteItsTask) {
  auto ok = []() -> Task<std::string> { co_return "done"; };
  auto fails = []() -> Task<std::string> {
    throw std::logic_error("bad");
    // Not reached, but its presence makes the lambda a coroutine. Without it the throw would leave
    // the call itself instead of being stored in the task.
    co_return "unreachable";
  };
  EXPECT_EQ(ok().Result(), "done");
  Task<std::string> f = fails();
  ASSERT_TRUE(f.IsDone());
  EXPECT_THROW(f.Result(), std::logic_error);
}

TEST(Task, AbandonedTaskStaysPendingAndItsAwaitersAreDestroyed) {
  bool destroyed = false;
  bool resumed = false;
  // Both tasks are declared outside the block so they outlive the source and can be examined after
  // it is gone.
  Task<int> outer;
  Task<int> inner;
  {
    CompletionSource<int> source;
    inner = source.GetTask();
    outer = AwaitHoldingFlag(inner, &destroyed, &resumed);
    EXPECT_FALSE(destroyed);
  }
  // The only source is gone: the waiting frame was freed, not resumed.
  EXPECT_TRUE(destroyed);
  EXPECT_FALSE(resumed);
  EXPECT_FALSE(inner.IsDone());
  EXPECT_FALSE(outer.IsDone());

  // Starting to await the abandoned task frees that frame at once too.
  bool destroyedLate = false;
  // The abandoned task can no longer complete, so a frame that suspended on it would wait forever;
  // the call returns with the frame already freed.
  Task<int> late = AwaitHoldingFlag(inner, &destroyedLate, &resumed);
  EXPECT_TRUE(destroyedLate);
  EXPECT_FALSE(resumed);
  EXPECT_FALSE(late.IsDone());
}

TEST(Task, ACopyOfTheSourceKeepsTheTaskCompletable) {
  bool destroyed = false;
  bool resumed = false;
  auto keep = std::make_unique<CompletionSource<int>>();
  Task<int> t;
  {
    // The assignment below makes both objects share one completion, so the end of this one is not
    // the end of the last source.
    CompletionSource<int> source;
    *keep = source;
    t = AwaitHoldingFlag(source.GetTask(), &destroyed, &resumed);
  }
  EXPECT_FALSE(destroyed);
  keep->SetResult(5);
  EXPECT_TRUE(resumed);
  EXPECT_TRUE(destroyed);  // the frame ended normally
  EXPECT_EQ(t.Result(), 5);
}

TEST(Task, AwaiterResumesOnTheThreadThatCompletes) {
  CompletionSource<int> source;
  Probe probe;
  Task<int> t = AwaitAndRecord(source.GetTask(), probe, "a");
  std::thread::id completer;
  std::thread worker([&] {
    completer = std::this_thread::get_id();
    source.SetResult(9);
  });
  // The join is needed before the reads below: the worker writes both the probe and its own id
  // without a lock.
  worker.join();
  EXPECT_EQ(probe.resumedOn, completer);
  EXPECT_NE(probe.resumedOn, std::this_thread::get_id());
  EXPECT_EQ(t.Result(), 9);
}
