// Engine::ObjectPool: last in first out, limits, counts, the collection
// check and changes made from inside its operations.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Engine/Assets/ObjectPool.h"

namespace {

struct Item {
  int id;
};
using ItemPtr = std::shared_ptr<Item>;

// The pool's callbacks capture this recorder by address, so it must stay in place and outlive the
// pool. The tests declare it before the pool for that reason.
struct Recorder {
  // Raised before use, so ids start at 1 and follow the order of creation: a test can tell
  // elements apart by id alone.
  int made = 0;
  std::vector<std::string> events;
  Engine::ObjectPool<ItemPtr> Pool(bool check = true, int maxSize = 10000) {
    return Engine::ObjectPool<ItemPtr>(
        [this] { return std::make_shared<Item>(Item{++made}); },
        [this](const ItemPtr& i) { events.push_back("take " + std::to_string(i->id)); },
        [this](const ItemPtr& i) { events.push_back("return " + std::to_string(i->id)); },
        [this](const ItemPtr& i) { events.push_back("destroy " + std::to_string(i->id)); }, check, 2, maxSize);
  }
};

}  // namespace

TEST(ObjectPool, HandsOutTheLastReturnedElementAndCreatesWhenEmpty) {
  Recorder r;
  auto pool = r.Pool();
  // The declarators run left to right, so a has id 1 and b has id 2.
  ItemPtr a = pool.Take(), b = pool.Take();
  EXPECT_EQ(pool.CountAll(), 2);
  EXPECT_EQ(pool.CountActive(), 2);
  pool.Return(a);
  pool.Return(b);
  EXPECT_EQ(pool.CountInactive(), 2);
  // b went in last, so it comes out first. The third take finds the pool empty and creates id 3.
  EXPECT_EQ(pool.Take(), b);
  EXPECT_EQ(pool.Take(), a);
  EXPECT_EQ(pool.Take()->id, 3);
  EXPECT_EQ(r.events, (std::vector<std::string>{"take 1", "take 2", "return 1", "return 2", "take 2", "take 1", "take 3"}));
}

TEST(ObjectPool, KeepsUpToTheMaximumSizeAndLetsTheRestGo) {
  Recorder r;
  auto pool = r.Pool(true, 2);
  ItemPtr a = pool.Take(), b = pool.Take(), c = pool.Take();
  pool.Return(a);
  pool.Return(b);
  pool.Return(c);  // beyond the maximum: returned, then destroyed
  EXPECT_EQ(pool.CountInactive(), 2);
  // Three were created, but the one destroyed on return no longer counts, which leaves 2.
  EXPECT_EQ(pool.CountAll(), 2);
  EXPECT_EQ(r.events.back(), "destroy 3");
  EXPECT_EQ(r.events[r.events.size() - 2], "return 3");
  pool.Clear();
  EXPECT_EQ(pool.CountInactive(), 0);
  EXPECT_EQ(pool.CountAll(), 0);
  // Clear destroyed id 1 before id 2, so it works from the earliest returned element to the
  // latest.
  EXPECT_EQ(r.events.back(), "destroy 2");
}

TEST(ObjectPool, TheCollectionCheckRefusesASecondReturnBeforeAnyOperationRuns) {
  Recorder r;
  auto pool = r.Pool();
  ItemPtr a = pool.Take();
  pool.Return(a);
  // The count after the first return; an unchanged count shows that the refused return ran no
  // callback.
  size_t events = r.events.size();
  EXPECT_THROW(pool.Return(a), Engine::InvalidOperationError);
  EXPECT_EQ(r.events.size(), events);
  EXPECT_EQ(pool.CountInactive(), 1);
  // Without the check the pool takes it twice.
  Recorder u;
  auto unchecked = u.Pool(false);
  ItemPtr b = unchecked.Take();
  unchecked.Return(b);
  unchecked.Return(b);
  // The same element now fills two places, so two later takes would both hand out b.
  EXPECT_EQ(unchecked.CountInactive(), 2);
}

TEST(ObjectPool, AnElementReturnedFromInsideClearIsKept) {
  // Declared empty first because the destroy callback needs to reach the pool that is being built
  // with it.
  std::unique_ptr<Engine::ObjectPool<ItemPtr>> pool;
  ItemPtr revived = std::make_shared<Item>(Item{99});
  bool once = false;
  pool = std::make_unique<Engine::ObjectPool<ItemPtr>>(
      [] { return std::make_shared<Item>(Item{1}); }, nullptr, nullptr, [&](const ItemPtr&) {
        // Only the first destroy puts an element back; without the flag, destroying the revived
        // one would return it again.
        if (!once) {
          once = true;
          pool->Return(revived);
        }
      });
  pool->Return(pool->Take());
  pool->Clear();
  // The cleared element is gone and the one added during Clear stays, so Clear must not wipe its
  // storage after the callbacks have run.
  EXPECT_EQ(pool->CountInactive(), 1);
  EXPECT_EQ(pool->Take(), revived);
}

TEST(ObjectPool, RefusesBadArguments) {
  EXPECT_THROW(Engine::ObjectPool<ItemPtr>(nullptr), Engine::ArgumentNullError);
  auto make = [] { return std::make_shared<Item>(Item{1}); };
  // A capacity of -1 is refused here, and a maximum size of 0 on the next line.
  EXPECT_THROW(Engine::ObjectPool<ItemPtr>(make, {}, {}, {}, true, -1), Engine::ArgumentOutOfRangeError);
  EXPECT_THROW(Engine::ObjectPool<ItemPtr>(make, {}, {}, {}, true, 10, 0), Engine::ArgumentOutOfRangeError);
}

TEST(ObjectPool, TheCollectionCheckHoldsForLargePoolsToo) {
  Recorder r;
  auto pool = r.Pool();
  std::vector<ItemPtr> items;
  for (int i = 0; i < 100; ++i) items.push_back(pool.Take());
  for (auto& item : items) pool.Return(item);
  EXPECT_THROW(pool.Return(items[3]), Engine::InvalidOperationError);
  // The takes remove ids 100 down to 11 and leave ids 1 to 10. So items[3], id 4, is still inside
  // and refused, while items[99] is outside and accepted: 10 + 1 = 11.
  for (int i = 0; i < 90; ++i) pool.Take();  // back below the set's threshold
  EXPECT_THROW(pool.Return(items[3]), Engine::InvalidOperationError);
  EXPECT_NO_THROW(pool.Return(items[99]));
  EXPECT_EQ(pool.CountInactive(), 11);
}

// A creation that made nothing (a null element) is handed to onTake but not
// counted: before its source is ready a pool holds and owns nothing.
TEST(ObjectPool, ACreationThatProducedNothingIsNotCounted) {
  bool ready = false;
  int taken = 0;
  Engine::ObjectPool<ItemPtr> pool([&] { return ready ? std::make_shared<Item>(Item{1}) : nullptr; },
                                   [&](const ItemPtr&) { ++taken; });
  EXPECT_EQ(pool.Take(), nullptr);
  EXPECT_EQ(pool.Take(), nullptr);
  // onTake ran for both null elements, so a callback given to a pool like this must cope with
  // null.
  EXPECT_EQ(taken, 2);
  EXPECT_EQ(pool.CountAll(), 0);
  EXPECT_EQ(pool.CountActive(), 0);
  ready = true;
  ItemPtr item = pool.Take();
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(pool.CountAll(), 1);
  pool.Return(item);
  EXPECT_EQ(pool.CountInactive(), 1);
  EXPECT_EQ(pool.CountActive(), 0);
}
