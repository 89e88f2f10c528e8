// Engine::ObjectPool<T>: a stack of reusable elements (usually Refs to
// scene objects or components) with caller-supplied operations.
//
//   create     makes a new element when the pool holds none (required)
//   onTake     runs on every element handed out by Take (also a new one)
//   onReturn   runs on every element given back by Return
//   onDestroy  runs on an element the pool lets go: one returned while
//              maxSize elements are held, and every held one on Clear
//
// Take hands out the most recently returned element still held (last in,
// first out), else a new one from `create`. Return runs onReturn, then keeps
// the element when fewer than maxSize are held, else runs onDestroy on it.
// `defaultCapacity` only reserves room; it is not a limit.
//
// Collection check: with `collectionCheck`, returning an element the pool
// already holds throws InvalidOperationError and changes nothing (checked
// before onReturn runs). A scan of the held elements while few are held, a
// hash set of them (for hashable T) once many are.
//
// Counts: CountAll is the number of elements made by `create` and not yet
// let go through onDestroy; CountInactive the number held; CountActive the
// difference (handed out). Elements handed out are not tracked otherwise.
// A creation that produced nothing (a null Ref or pointer, for element types
// that compare with nullptr) is not counted: it made no element; onTake
// still runs on it, so the caller's operations can report it.
//
// Re-entrancy: the operations may call back into the pool. Take removes the
// element before onTake runs; Return checks before onReturn and stores
// after it; Clear first detaches every held element, then runs onDestroy on
// each, so an element returned from inside a Clear is kept by the emptied
// pool. Exceptions from the operations reach the caller; the element being
// taken is then already out of the pool (basic guarantee).
//
// Threads: not synchronised; use one pool from one thread (the main thread
// for engine objects).
#pragma once

#include <cstddef>
#include <functional>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Engine/Core/Errors.h"

namespace Engine {

template <class T>
class ObjectPool {
 public:
  using Create = std::function<T()>;
  using Operation = std::function<void(const T&)>;

  static constexpr int kDefaultCapacity = 10;
  static constexpr int kDefaultMaxSize = 10000;

  // Throws ArgumentNullError("create") without a create operation and
  // ArgumentOutOfRangeError for a negative capacity or a maxSize below 1.
  explicit ObjectPool(Create create, Operation onTake = {}, Operation onReturn = {}, Operation onDestroy = {},
                      bool collectionCheck = true, int defaultCapacity = kDefaultCapacity,
                      int maxSize = kDefaultMaxSize)
      : m_Create(std::move(create)),
        m_OnTake(std::move(onTake)),
        m_OnReturn(std::move(onReturn)),
        m_OnDestroy(std::move(onDestroy)),
        m_CollectionCheck(collectionCheck),
        m_MaxSize(maxSize) {
    if (!m_Create) throw ArgumentNullError("create");
    if (defaultCapacity < 0) throw ArgumentOutOfRangeError("defaultCapacity", "The capacity must not be negative.");
    if (maxSize < 1) throw ArgumentOutOfRangeError("maxSize", "The maximum size must be at least 1.");
    m_Held.reserve(static_cast<size_t>(defaultCapacity));
  }

  ObjectPool(const ObjectPool&) = delete;             // deleted on purpose: the operations capture their owner
  ObjectPool& operator=(const ObjectPool&) = delete;  // deleted on purpose

  // The most recently returned element, or a new one; onTake runs on it.
  T Take() {
    T element;
    if (m_Held.empty()) {
      element = m_Create();
      if (!IsNothing(element)) ++m_CountAll;
    } else {
      element = std::move(m_Held.back());
      m_Held.pop_back();
      if constexpr (kHashable) {
        if (m_UseSet) m_HeldSet.erase(element);
        if (m_UseSet && m_Held.size() < kSetBelow) {
          m_HeldSet.clear();
          m_UseSet = false;
        }
      }
    }
    if (m_OnTake) m_OnTake(element);
    return element;
  }

  // Gives `element` back (see the header comment).
  void Return(T element) {
    if (m_CollectionCheck && Holds(element)) throw InvalidOperationError("The element is already in the pool.");
    if (m_OnReturn) m_OnReturn(element);
    if (static_cast<int>(m_Held.size()) < m_MaxSize) {
      if constexpr (kHashable) {
        if (m_CollectionCheck && !m_UseSet && m_Held.size() >= kSetFrom) {
          m_HeldSet.insert(m_Held.begin(), m_Held.end());
          m_UseSet = true;
        }
        if (m_UseSet) m_HeldSet.insert(element);
      }
      m_Held.push_back(std::move(element));
    } else {
      --m_CountAll;
      if (m_OnDestroy) m_OnDestroy(element);
    }
  }

  // Lets every held element go through onDestroy and forgets them.
  void Clear() {
    std::vector<T> held = std::move(m_Held);
    m_Held.clear();
    if constexpr (kHashable) m_HeldSet.clear();
    m_UseSet = false;
    m_CountAll -= static_cast<int>(held.size());
    for (const T& element : held)
      if (m_OnDestroy) m_OnDestroy(element);
  }

  int CountAll() const noexcept { return m_CountAll; }
  int CountInactive() const noexcept { return static_cast<int>(m_Held.size()); }
  int CountActive() const noexcept { return m_CountAll - CountInactive(); }
  int MaxSize() const noexcept { return m_MaxSize; }

 private:
  static constexpr bool kHashable = requires(const T& t) {
    { std::hash<T>{}(t) } -> std::convertible_to<size_t>;
  };

  static bool IsNothing(const T& element) noexcept {
    if constexpr (requires { { element == nullptr } -> std::convertible_to<bool>; }) {
      return static_cast<bool>(element == nullptr);
    } else {
      return false;
    }
  }

  bool Holds(const T& element) const {
    if constexpr (kHashable) {
      if (m_UseSet) return m_HeldSet.count(element) != 0;
    }
    for (const T& held : m_Held)
      if (held == element) return true;
    return false;
  }

  struct NoSet {
    void clear() {}
  };
  static constexpr size_t kSetFrom = 32;   // held elements from which the set is kept
  static constexpr size_t kSetBelow = 16;  // and below which it is dropped again

  Create m_Create;
  Operation m_OnTake;
  Operation m_OnReturn;
  Operation m_OnDestroy;
  bool m_CollectionCheck;
  int m_MaxSize;
  int m_CountAll = 0;
  std::vector<T> m_Held;  // the top of the stack is the back
  std::conditional_t<kHashable, std::unordered_set<T>, NoSet> m_HeldSet;  // mirrors m_Held while m_UseSet
  bool m_UseSet = false;
};

}  // namespace Engine
