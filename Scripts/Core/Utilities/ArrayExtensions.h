// Game::Core::ArrayExtensions: generic helpers over arrays (std::vector), a
// list of lists (a vector of vectors) and dictionaries (std::unordered_map)
// with their key and value views. The first argument is the collection.
//
// An absent collection is a null pointer and an absent callback an empty
// std::function; each operation raises the error its line names (from
// Engine/Errors.h): ArgumentNullError or ArgumentOutOfRangeError naming the
// parameter, ArgumentError, or MissingObjectError for using an absent array,
// dictionary, view or callback. An operation that raises returns nothing; the
// callbacks it already called stay called. Elements compare with ==.
//
// Dictionary operations: adding or removing an entry from inside the
// callback makes the next step of the enumeration raise
// InvalidOperationError "Collection was modified; enumeration operation may
// not execute." and the operation stops there. The walk goes over a copy of
// the keys taken at the start and looks each entry up again, so no change can
// leave it on a dangling entry; a change is seen as a different entry count
// or bucket count, or a next entry that is gone (one callback that removes an
// entry already visited and adds another in its place is not seen).
//
// Threads: the caller's; the caller keeps the collections unchanged by other
// threads for the duration of a call. Nothing here keeps state.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Engine/Core/Errors.h"

namespace Game::Core {

namespace ArrayDetail {
[[noreturn]] void ThrowMissing(const char* what);
[[noreturn]] void ThrowModified();
}  // namespace ArrayDetail

// The key or value view of a dictionary (the map may be absent: null).
template <class T, class S>
struct DictionaryKeys {
  const std::unordered_map<T, S>* dictionary = nullptr;
};
template <class T, class S>
struct DictionaryValues {
  const std::unordered_map<T, S>* dictionary = nullptr;
};
template <class T, class S>
DictionaryKeys<T, S> KeysOf(const std::unordered_map<T, S>* dictionary) {
  return {dictionary};
}
template <class T, class S>
DictionaryValues<T, S> ValuesOf(const std::unordered_map<T, S>* dictionary) {
  return {dictionary};
}

class ArrayExtensions {
 public:
  ArrayExtensions() = delete;  // a static group

  // `length` elements holding `defaultValue`. length < 0: ArgumentOutOfRangeError
  // naming "length" ("Length must be non-negative.").
  template <class T>
  static std::vector<T> CreateArray(int length, const T& defaultValue = T()) {
    if (length < 0) throw Engine::ArgumentOutOfRangeError("length", "Length must be non-negative.");
    return std::vector<T>(static_cast<std::size_t>(length), defaultValue);
  }

  // A shallow copy. Absent: ArgumentNullError "sourceArray".
  template <class T>
  static std::vector<T> CopyArray(const std::vector<T>* sourceArray) {
    if (!sourceArray) throw Engine::ArgumentNullError("sourceArray");
    return *sourceArray;
  }

  // The first index of an element equal to `value`, or -1. Absent: ArgumentNullError "array".
  template <class T>
  static int FindIndex(const std::vector<T>* array, const T& value) {
    if (!array) throw Engine::ArgumentNullError("array");
    for (std::size_t i = 0; i < array->size(); ++i)
      if ((*array)[i] == value) return static_cast<int>(i);
    return -1;
  }

  // The first index whose element satisfies `match`, or -1 (`match` is not
  // called after the first hit). Absent array, or absent `match` with a
  // non-empty array: MissingObjectError.
  template <class T>
  static int FindIndex(const std::vector<T>* array, const std::type_identity_t<std::function<bool(const T&)>>& match) {
    if (!array) ArrayDetail::ThrowMissing("array");
    for (std::size_t i = 0; i < array->size(); ++i) {
      if (!match) ArrayDetail::ThrowMissing("match");
      if (match((*array)[i])) return static_cast<int>(i);
    }
    return -1;
  }

  // FindIndex(array, value) >= 0.
  template <class T>
  static bool Contains(const std::vector<T>* array, const T& value) {
    return FindIndex(array, value) >= 0;
  }

  // The elements as a new list. Absent: ArgumentNullError "array".
  template <class T>
  static std::vector<T> ConvertArrayToList(const std::vector<T>* array) {
    if (!array) throw Engine::ArgumentNullError("array");
    return *array;
  }

  // The elements for which `func` is true, in order (always a new array).
  // Absent array: ArgumentNullError "array"; absent `func` with a non-empty
  // array: MissingObjectError.
  template <class T>
  static std::vector<T> FindAll(const std::vector<T>* array, const std::type_identity_t<std::function<bool(const T&)>>& func) {
    if (!array) throw Engine::ArgumentNullError("array");
    std::vector<T> result;
    for (const T& item : *array) {
      if (!func) ArrayDetail::ThrowMissing("func");
      if (func(item)) result.push_back(item);
    }
    return result;
  }

  // The last index whose element satisfies `match`, scanning down, or -1.
  // Absent array (or absent `match` with a non-empty array): MissingObjectError.
  template <class T>
  static int FindLastIndexOf(const std::vector<T>* array, const std::type_identity_t<std::function<bool(const T&)>>& match) {
    if (!array) ArrayDetail::ThrowMissing("array");
    for (std::size_t i = array->size(); i > 0; --i) {
      if (!match) ArrayDetail::ThrowMissing("match");
      if (match((*array)[i - 1])) return static_cast<int>(i - 1);
    }
    return -1;
  }

  // A new array with `item` at `index` (index == size appends). index < 0:
  // ArgumentOutOfRangeError "index"; index > size: ArgumentError; absent
  // array: MissingObjectError.
  template <class T>
  static std::vector<T> Insert(const std::vector<T>* array, int index, const T& item) {
    if (index < 0) throw Engine::ArgumentOutOfRangeError("index");
    if (!array) ArrayDetail::ThrowMissing("array");
    auto at = static_cast<std::size_t>(index);
    if (at > array->size()) throw Engine::ArgumentError("Index was outside the bounds of the array.");
    std::vector<T> result;
    result.reserve(array->size() + 1);
    result.insert(result.end(), array->begin(), array->begin() + static_cast<std::ptrdiff_t>(at));
    result.push_back(item);
    result.insert(result.end(), array->begin() + static_cast<std::ptrdiff_t>(at), array->end());
    return result;
  }

  // Without the element at `index`, as a new array. index < 0 (tested first,
  // also for an absent array) or index >= size: ArgumentOutOfRangeError
  // naming "index"; absent array: MissingObjectError.
  template <class T>
  static std::vector<T> RemoveAt(const std::vector<T>* array, int index) {
    if (index < 0) throw Engine::ArgumentOutOfRangeError("index");
    if (!array) ArrayDetail::ThrowMissing("array");
    auto at = static_cast<std::size_t>(index);
    if (at >= array->size()) throw Engine::ArgumentOutOfRangeError("index");
    std::vector<T> result;
    result.reserve(array->size() - 1);
    result.insert(result.end(), array->begin(), array->begin() + static_cast<std::ptrdiff_t>(at));
    result.insert(result.end(), array->begin() + static_cast<std::ptrdiff_t>(at) + 1, array->end());
    return result;
  }

  // A new array without the first element equal to `item`; when there is
  // none, the very array handle passed in. Absent: ArgumentNullError "array".
  template <class T>
  static std::shared_ptr<std::vector<T>> Remove(const std::shared_ptr<std::vector<T>>& array, const T& item) {
    if (!array) throw Engine::ArgumentNullError("array");
    int index = FindIndex(array.get(), item);
    if (index < 0) return array;
    return std::make_shared<std::vector<T>>(RemoveAt(array.get(), index));
  }

  // Sorts in place, ascending by `comparison` (< 0: first before second).
  // Absent array or comparison: ArgumentNullError ("array", "comparison").
  // The order of equal elements is not specified. A comparison that is not
  // consistent leaves some order of the same elements, never a broken array.
  template <class T>
  static void Sort(std::vector<T>* array, const std::type_identity_t<std::function<int(const T&, const T&)>>& comparison) {
    if (!array) throw Engine::ArgumentNullError("array");
    if (!comparison) throw Engine::ArgumentNullError("comparison");
    // A merge sort stays within the array whatever the comparison answers.
    std::stable_sort(array->begin(), array->end(),
                     [&](const T& a, const T& b) { return comparison(a, b) < 0; });
  }

  // Calls `func` with each element in order. Absent array: ArgumentNullError
  // "array"; absent `func` with a non-empty array: MissingObjectError.
  template <class T>
  static void ForEach(const std::vector<T>* array, const std::type_identity_t<std::function<void(const T&)>>& func) {
    if (!array) throw Engine::ArgumentNullError("array");
    for (const T& item : *array) {
      if (!func) ArrayDetail::ThrowMissing("func");
      func(item);
    }
  }

  // Element 0 -> element 1 of each inner list with two or more elements
  // (shorter ones skipped, later elements ignored). A repeated key:
  // ArgumentError; absent outer list: MissingObjectError.
  template <class T>
  static std::unordered_map<T, T> ToDictionary(const std::vector<std::vector<T>>* array) {
    if (!array) ArrayDetail::ThrowMissing("array");
    std::unordered_map<T, T> result;
    for (const std::vector<T>& pair : *array) {
      if (pair.size() < 2) continue;
      if (!result.emplace(pair[0], pair[1]).second)
        throw Engine::ArgumentError("An item with the same key has already been added.");
    }
    return result;
  }

  // Calls `func` with each key-value pair, in the dictionary's order.
  template <class T, class S>
  static void ForEach(const std::unordered_map<T, S>* array, const std::type_identity_t<std::function<void(const std::pair<const T, S>&)>>& func) {
    Walk(array, [&](const std::pair<const T, S>& entry) {
      if (!func) ArrayDetail::ThrowMissing("func");
      func(entry);
    });
  }
  // Calls `func` with each value.
  template <class T, class S>
  static void ForEach(DictionaryValues<T, S> value, const std::type_identity_t<std::function<void(const S&)>>& func) {
    Walk(value.dictionary, [&](const std::pair<const T, S>& entry) {
      if (!func) ArrayDetail::ThrowMissing("func");
      func(entry.second);
    });
  }
  // Calls `func` with each key.
  template <class T, class S>
  static void ForEach(DictionaryKeys<T, S> value, const std::type_identity_t<std::function<void(const T&)>>& func) {
    Walk(value.dictionary, [&](const std::pair<const T, S>& entry) {
      if (!func) ArrayDetail::ThrowMissing("func");
      func(entry.first);
    });
  }
  // The values for which `func` is true.
  template <class T, class S>
  static std::vector<S> FindAll(DictionaryValues<T, S> value, const std::type_identity_t<std::function<bool(const S&)>>& func) {
    std::vector<S> result;
    Walk(value.dictionary, [&](const std::pair<const T, S>& entry) {
      if (!func) ArrayDetail::ThrowMissing("func");
      if (func(entry.second)) result.push_back(entry.second);
    });
    return result;
  }
  // The pairs for which `func` is true.
  template <class T, class S>
  static std::vector<std::pair<T, S>> FindAll(const std::unordered_map<T, S>* array,
                                              const std::type_identity_t<std::function<bool(const std::pair<const T, S>&)>>& func) {
    std::vector<std::pair<T, S>> result;
    Walk(array, [&](const std::pair<const T, S>& entry) {
      if (!func) ArrayDetail::ThrowMissing("func");
      if (func(entry)) result.emplace_back(entry.first, entry.second);
    });
    return result;
  }
  // Every pair, in the dictionary's order.
  template <class T, class S>
  static std::vector<std::pair<T, S>> ToKeyValuePairList(const std::unordered_map<T, S>* array) {
    if (!array) ArrayDetail::ThrowMissing("array");
    return std::vector<std::pair<T, S>>(array->begin(), array->end());
  }

 private:
  // Visits each entry in the dictionary's order; a dictionary that gained or
  // lost entries since the walk began raises before the next step.
  template <class T, class S, class F>
  static void Walk(const std::unordered_map<T, S>* dictionary, F&& visit) {
    if (!dictionary) ArrayDetail::ThrowMissing("array");
    std::vector<T> keys;
    keys.reserve(dictionary->size());
    for (const auto& entry : *dictionary) keys.push_back(entry.first);
    const std::size_t size = dictionary->size();
    const std::size_t buckets = dictionary->bucket_count();
    for (const T& key : keys) {
      if (dictionary->size() != size || dictionary->bucket_count() != buckets) ArrayDetail::ThrowModified();
      auto it = dictionary->find(key);
      if (it == dictionary->end()) ArrayDetail::ThrowModified();
      visit(*it);
    }
    if (dictionary->size() != size) ArrayDetail::ThrowModified();
  }
};

}  // namespace Game::Core
