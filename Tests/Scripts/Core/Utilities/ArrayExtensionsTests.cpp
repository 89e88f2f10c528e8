/*
 * Checks the array and dictionary helpers on plain containers, without starting the engine. The
 * helpers take containers by pointer, so much of the testing concerns absent arrays and empty
 * callbacks, and which error type each combination raises. Several cases also depend on the order
 * of the checks, as when a bad index and an absent array meet in one call. The dictionary part
 * covers walks over entries, keys and values, which share the map's own order and must notice a
 * map that changes under them.
 */
#include "Scripts/Core/Utilities/ArrayExtensions.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using Game::Core::ArrayExtensions;
using Game::Core::KeysOf;
using Game::Core::ValuesOf;
using Vec = std::vector<std::string>;
using Dict = std::unordered_map<std::string, int>;
using Pairs = std::vector<std::pair<std::string, int>>;

TEST(ArrayExtensions, CreateAndCopy) {
  auto shared = std::make_shared<int>(5);
  auto slots = ArrayExtensions::CreateArray(3, shared);
  ASSERT_EQ(slots.size(), 3u);
  EXPECT_EQ(slots[0], shared);  // the same object in every slot
  EXPECT_EQ(slots[2], shared);
  EXPECT_TRUE(ArrayExtensions::CreateArray<int>(0).empty());
  // The error is caught by hand because its parameter name and message are checked too. FAIL()
  // makes the test fail if nothing was thrown.
  try {
    ArrayExtensions::CreateArray(-1, 0);
    FAIL();
  } catch (const Engine::ArgumentOutOfRangeError& e) {
    EXPECT_EQ(e.ParamName(), "length");
    EXPECT_NE(std::string(e.what()).find("Length must be non-negative."), std::string::npos);
  }
  std::vector<std::shared_ptr<int>> objects{shared};
  auto copy = ArrayExtensions::CopyArray(&objects);
  EXPECT_EQ(copy[0], shared);  // shallow
  try {
    ArrayExtensions::CopyArray<int>(nullptr);
    FAIL();
  } catch (const Engine::ArgumentNullError& e) {
    EXPECT_EQ(e.ParamName(), "sourceArray");
  }
}

TEST(ArrayExtensions, SearchByValueAndByPredicate) {
  std::vector<int> a{1, 2, 1};
  std::vector<int> b{1, 2};
  // The search helpers accept either a value or a predicate under the same name. In {1, 2, 1} this
  // predicate matches at both ends, so the first and last index differ: 0 and 2.
  std::function<bool(const int&)> isOne = [](const int& x) { return x == 1; };
  EXPECT_EQ(ArrayExtensions::FindIndex(&a, isOne), 0);
  EXPECT_EQ(ArrayExtensions::FindLastIndexOf(&a, isOne), 2);
  EXPECT_EQ(ArrayExtensions::FindIndex(&b, 3), -1);
  EXPECT_FALSE(ArrayExtensions::Contains(&b, 3));
  EXPECT_TRUE(ArrayExtensions::Contains(&b, 2));

  int calls = 0;
  // The comma operator counts the call and then gives the comparison as the result. The 2 sits at
  // index 1 of {1, 2, 1}, so an early stop means exactly two calls.
  std::function<bool(const int&)> counting = [&](const int& x) { return ++calls, x == 2; };
  EXPECT_EQ(ArrayExtensions::FindIndex(&a, counting), 1);
  EXPECT_EQ(calls, 2);  // not called after the first hit

  std::vector<int> empty;
  // An empty std::function stands for a missing predicate. It raises an error only when there is
  // an element to test, so an empty array hides it.
  std::function<bool(const int&)> none;
  EXPECT_EQ(ArrayExtensions::FindIndex(&empty, none), -1);  // match not needed
  EXPECT_THROW(ArrayExtensions::FindIndex(&a, none), Engine::MissingObjectError);
  EXPECT_THROW(ArrayExtensions::FindIndex(static_cast<std::vector<int>*>(nullptr), isOne), Engine::MissingObjectError);
  // The value form reports an absent array with a different error type than the predicate form
  // above. The casts give the null pointer an element type for the template to deduce.
  EXPECT_THROW(ArrayExtensions::FindIndex(static_cast<std::vector<int>*>(nullptr), 1), Engine::ArgumentNullError);
  EXPECT_THROW(ArrayExtensions::FindLastIndexOf(static_cast<std::vector<int>*>(nullptr), isOne),
               Engine::MissingObjectError);
}

TEST(ArrayExtensions, FindAllForEachAndConvert) {
  std::vector<int> a{1, 2, 3};
  auto all = ArrayExtensions::FindAll<int>(&a, [](const int&) { return true; });
  EXPECT_EQ(all, a);
  EXPECT_NE(all.data(), a.data());  // a new array even when everything matches
  EXPECT_EQ(ArrayExtensions::FindAll<int>(&a, [](const int& x) { return x != 2; }), (std::vector<int>{1, 3}));
  EXPECT_THROW(ArrayExtensions::FindAll<int>(&a, {}), Engine::MissingObjectError);
  EXPECT_THROW(ArrayExtensions::FindAll<int>(nullptr, [](const int&) { return true; }), Engine::ArgumentNullError);

  std::vector<int> seen;
  ArrayExtensions::ForEach<int>(&a, [&](const int& x) { seen.push_back(x); });
  EXPECT_EQ(seen, a);
  std::vector<int> empty;
  ArrayExtensions::ForEach<int>(&empty, {});  // no call, no error
  EXPECT_THROW(ArrayExtensions::ForEach<int>(&a, {}), Engine::MissingObjectError);
  // Both arguments are missing here, and the error is the one for the array, so the array is
  // checked before the callback.
  EXPECT_THROW(ArrayExtensions::ForEach<int>(nullptr, {}), Engine::ArgumentNullError);

  EXPECT_EQ(ArrayExtensions::ConvertArrayToList(&a), a);
  EXPECT_THROW(ArrayExtensions::ConvertArrayToList<int>(nullptr), Engine::ArgumentNullError);
}

TEST(ArrayExtensions, InsertRemoveAtAndRemove) {
  Vec ab{"a", "b"};
  // An index equal to the size appends. The next call starts again from {"a", "b"}, which shows
  // that Insert returns a new array and leaves its source alone.
  EXPECT_EQ(ArrayExtensions::Insert(&ab, 2, std::string("c")), (Vec{"a", "b", "c"}));
  EXPECT_EQ(ArrayExtensions::Insert(&ab, 0, std::string("c")), (Vec{"c", "a", "b"}));
  // With two elements the valid indexes are 0 to 2, so 3 is the first one refused.
  EXPECT_THROW(ArrayExtensions::Insert(&ab, 3, std::string("c")), Engine::ArgumentError);
  EXPECT_THROW(ArrayExtensions::Insert(&ab, -1, std::string("c")), Engine::ArgumentOutOfRangeError);
  EXPECT_THROW(ArrayExtensions::Insert<std::string>(nullptr, 0, "c"), Engine::MissingObjectError);

  Vec abc{"a", "b", "c"};
  Vec one{"a"};
  EXPECT_EQ(ArrayExtensions::RemoveAt(&abc, 1), (Vec{"a", "c"}));
  EXPECT_TRUE(ArrayExtensions::RemoveAt(&one, 0).empty());
  struct Case {
    const Vec* array;
    int index;
  };
  // The first two cases sit just outside the one-element array on either side. The third pairs a
  // negative index with an absent array to fix which check comes first.
  for (Case c : {Case{&one, 1}, Case{&one, -1}, Case{nullptr, -1}}) {
    try {
      ArrayExtensions::RemoveAt(c.array, c.index);
      FAIL() << c.index;
    } catch (const Engine::ArgumentOutOfRangeError& e) {
      EXPECT_EQ(e.ParamName(), "index");  // -1 is refused before the absent array is touched
    }
  }
  // Index 0 passes the check for negative values, so the absent array is what fails.
  EXPECT_THROW(ArrayExtensions::RemoveAt<std::string>(nullptr, 0), Engine::MissingObjectError);

  auto aba = std::make_shared<Vec>(Vec{"a", "b", "a"});
  auto removed = ArrayExtensions::Remove(aba, std::string("a"));
  // Only the first match goes: {"a", "b", "a"} becomes {"b", "a"}.
  EXPECT_EQ(*removed, (Vec{"b", "a"}));
  EXPECT_NE(removed, aba);
  // Callers may compare the returned pointer with the one they passed in to learn whether anything
  // was removed. This is why Remove works on shared pointers while RemoveAt takes a plain one.
  EXPECT_EQ(ArrayExtensions::Remove(aba, std::string("z")), aba);  // the very array passed in
  EXPECT_THROW(ArrayExtensions::Remove(std::shared_ptr<Vec>(), std::string("a")), Engine::ArgumentNullError);
}

TEST(ArrayExtensions, SortInPlaceAndSurvivesAnInconsistentComparison) {
  std::vector<int> a{5, 3, 9, 1, 3};
  // The comparison returns a negative, zero or positive number, not a bool. Subtraction serves
  // here because the values are small; for large values of opposite sign it could overflow.
  ArrayExtensions::Sort<int>(&a, [](const int& x, const int& y) { return x - y; });
  EXPECT_EQ(a, (std::vector<int>{1, 3, 3, 5, 9}));
  std::vector<int> big(200);
  // 37 and 101 share no factor, so the values 0 to 100 come scattered and repeat after 101
  // elements. The repeats let the final comparison catch an element that was lost or doubled.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<int>((i * 37) % 101);
  std::vector<int> sortedCopy = big;
  std::sort(sortedCopy.begin(), sortedCopy.end());
  // Claiming both x < y and y < x breaks the ordering rule that std::sort demands, which would be
  // undefined behaviour there. Sort has to tolerate such a callback without leaving the array's
  // bounds.
  ArrayExtensions::Sort<int>(&big, [](const int&, const int&) { return -1; });  // always "less"
  // The order after an inconsistent comparison isn't specified, so both sides are sorted properly
  // and only their contents are compared.
  std::sort(big.begin(), big.end());
  EXPECT_EQ(big, sortedCopy);  // the same elements, nothing lost or duplicated
  EXPECT_THROW(ArrayExtensions::Sort<int>(nullptr, [](const int&, const int&) { return 0; }), Engine::ArgumentNullError);
  EXPECT_THROW(ArrayExtensions::Sort<int>(&a, {}), Engine::ArgumentNullError);
}

TEST(ArrayExtensions, ToDictionaryTakesPairsAndRefusesARepeatedKey) {
  // The first two numbers of each inner list become key and value. {3} and {} are too short and
  // are skipped, and the 6 in {4, 5, 6} is ignored.
  std::vector<std::vector<int>> lists{{1, 2}, {3}, {4, 5, 6}, {}};
  auto d = ArrayExtensions::ToDictionary(&lists);
  EXPECT_EQ(d, (std::unordered_map<int, int>{{1, 2}, {4, 5}}));
  std::vector<std::vector<int>> repeated{{1, 2}, {1, 3}};
  // Key 1 comes twice with different values; the helper raises an error instead of keeping the
  // first or the last.
  EXPECT_THROW(ArrayExtensions::ToDictionary(&repeated), Engine::ArgumentError);
  std::vector<std::vector<int>> empty;
  EXPECT_TRUE(ArrayExtensions::ToDictionary(&empty).empty());
  EXPECT_THROW(ArrayExtensions::ToDictionary<int>(nullptr), Engine::MissingObjectError);
}

TEST(ArrayExtensions, DictionaryWalksVisitEveryEntryInTheMapsOrder) {
  Dict d{{"a", 1}, {"b", 2}, {"c", 3}};
  // An unordered_map promises no particular order, but repeated walks over an unchanged map agree.
  // The expected order is therefore recorded from the map itself.
  std::vector<std::string> order;
  for (const auto& [k, v] : d) order.push_back(k);

  std::vector<std::string> keys;
  std::vector<int> values;
  ArrayExtensions::ForEach(&d, [&](const Dict::value_type& e) { keys.push_back(e.first); });
  EXPECT_EQ(keys, order);
  keys.clear();
  ArrayExtensions::ForEach(KeysOf(&d), [&](const std::string& k) { keys.push_back(k); });
  EXPECT_EQ(keys, order);
  ArrayExtensions::ForEach(ValuesOf(&d), [&](const int& v) { values.push_back(v); });
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[0], d[order[0]]);

  auto big = ArrayExtensions::FindAll(ValuesOf(&d), [](const int& v) { return v > 1; });
  EXPECT_EQ(big.size(), 2u);
  auto pairs = ArrayExtensions::FindAll(
      &d, [](const Dict::value_type& e) { return e.first == "b"; });
  EXPECT_EQ(pairs, (Pairs{{"b", 2}}));
  auto all = ArrayExtensions::ToKeyValuePairList(&d);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].first, order[0]);

  // A typed null pointer, so that the templates can deduce the map type.
  Dict* none = nullptr;
  EXPECT_THROW(ArrayExtensions::ToKeyValuePairList(none), Engine::MissingObjectError);
  EXPECT_THROW(ArrayExtensions::ForEach(ValuesOf(none), [](const int&) {}), Engine::MissingObjectError);
  EXPECT_THROW(ArrayExtensions::ForEach(KeysOf(&d), {}), Engine::MissingObjectError);
  Dict empty;
  // As with arrays, an empty callback goes unnoticed when there is nothing to visit.
  EXPECT_TRUE(ArrayExtensions::FindAll(ValuesOf(&empty), std::function<bool(const int&)>{}).empty());
}

TEST(ArrayExtensions, ChangingTheDictionaryDuringAWalkRaisesAtTheNextStep) {
  std::unordered_map<int, int> d{{1, 1}, {2, 2}, {3, 3}};
  int calls = 0;
  EXPECT_THROW(ArrayExtensions::ForEach(KeysOf(&d),
                                                  [&](const int&) {
                                                    ++calls;
                                                    // Adding an entry may rehash the map and invalidate
                                                    // the iterator of the walk, so the change has to be
                                                    // noticed before the iterator is used again.
                                                    d.emplace(100 + calls, 0);
                                                  }),
               Engine::InvalidOperationError);
  EXPECT_EQ(calls, 1);  // stopped at the next step

  std::unordered_map<int, int> r{{1, 1}, {2, 2}, {3, 3}};
  calls = 0;
  EXPECT_THROW(ArrayExtensions::ForEach(&r,
                                                  [&](const std::pair<const int, int>& e) {
                                                    ++calls;
                                                    // Erases an entry other than the one being visited,
                                                    // so the current element remains valid and only the
                                                    // change itself can end the walk.
                                                    r.erase(e.first == 1 ? 2 : 1);
                                                  }),
               Engine::InvalidOperationError);
  EXPECT_EQ(calls, 1);

  // The callback erases the sole entry, the one being visited. The error is still raised, although
  // no further entry is left to visit.
  std::unordered_map<int, int> last{{1, 1}};
  EXPECT_THROW(ArrayExtensions::ForEach(ValuesOf(&last), [&](const int&) { last.erase(1); }),
               Engine::InvalidOperationError);
}

}  // namespace
