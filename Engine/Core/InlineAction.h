// Engine::InlineAction: a move-only parameterless action that keeps a small
// callable (up to kCapacity bytes, such as a lambda with a few captures or a
// std::function) inside itself and only a larger one on the heap. It can be
// empty ("missing"): a default one, one made from nullptr, from a null
// function pointer or from an empty std::function.
//
// Calling an empty action throws std::bad_function_call. Moving leaves the
// source empty. Threads: an action is used by one thread at a time.
#pragma once

#include <cstddef>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>

namespace Engine {

namespace Detail {
struct InlineActionOps {
  void (*invoke)(void* storage);
  void (*move)(void* dst, void* src) noexcept;  // constructs dst from src, then destroys src
  void (*destroy)(void* storage) noexcept;
};

// Stored in place (D fits and moves without throwing) or through a pointer.
template <class D>
inline constexpr bool kStoredInline = sizeof(D) <= 48 && alignof(D) <= alignof(std::max_align_t) &&
                                      std::is_nothrow_move_constructible_v<D>;

template <class D>
constexpr InlineActionOps kInlineOps{
    [](void* s) { (*std::launder(static_cast<D*>(s)))(); },
    [](void* dst, void* src) noexcept {
      D* from = std::launder(static_cast<D*>(src));
      ::new (dst) D(std::move(*from));
      from->~D();
    },
    [](void* s) noexcept { std::launder(static_cast<D*>(s))->~D(); }};

template <class D>
constexpr InlineActionOps kHeapOps{
    [](void* s) { (**static_cast<D**>(s))(); },
    [](void* dst, void* src) noexcept { *static_cast<D**>(dst) = *static_cast<D**>(src); },
    [](void* s) noexcept { delete *static_cast<D**>(s); }};
}  // namespace Detail

class InlineAction {
 public:
  static constexpr std::size_t kCapacity = 48;

  InlineAction() noexcept = default;
  InlineAction(std::nullptr_t) noexcept {}  // NOLINT: an empty action

  template <class F>
    requires(!std::is_same_v<std::decay_t<F>, InlineAction> && std::is_invocable_v<std::decay_t<F>&>)
  InlineAction(F&& f) {  // NOLINT: converts like std::function
    using D = std::decay_t<F>;
    if constexpr (std::is_pointer_v<D> || std::is_member_pointer_v<D> ||
                  std::is_same_v<D, std::function<void()>>) {
      if (!f) return;  // a null pointer or an empty std::function stays missing
    }
    static_assert(kCapacity == 48, "kStoredInline assumes 48 bytes");
    if constexpr (Detail::kStoredInline<D>) {
      ::new (static_cast<void*>(m_Storage)) D(std::forward<F>(f));
      m_Ops = &Detail::kInlineOps<D>;
    } else {
      *reinterpret_cast<D**>(m_Storage) = new D(std::forward<F>(f));
      m_Ops = &Detail::kHeapOps<D>;
    }
  }

  InlineAction(InlineAction&& other) noexcept : m_Ops(other.m_Ops) {
    if (m_Ops) {
      m_Ops->move(m_Storage, other.m_Storage);
      other.m_Ops = nullptr;
    }
  }
  InlineAction& operator=(InlineAction&& other) noexcept {
    if (this != &other) {
      Reset();
      if (other.m_Ops) {
        other.m_Ops->move(m_Storage, other.m_Storage);
        m_Ops = std::exchange(other.m_Ops, nullptr);
      }
    }
    return *this;
  }
  InlineAction& operator=(std::nullptr_t) noexcept {
    Reset();
    return *this;
  }
  InlineAction(const InlineAction&) = delete;             // move-only on purpose
  InlineAction& operator=(const InlineAction&) = delete;  // move-only on purpose
  ~InlineAction() { Reset(); }

  explicit operator bool() const noexcept { return m_Ops != nullptr; }
  void operator()() {
    if (!m_Ops) throw std::bad_function_call();
    m_Ops->invoke(m_Storage);
  }

 private:
  void Reset() noexcept {
    if (m_Ops) std::exchange(m_Ops, nullptr)->destroy(m_Storage);
  }

  alignas(std::max_align_t) unsigned char m_Storage[kCapacity];
  const Detail::InlineActionOps* m_Ops = nullptr;
};

}  // namespace Engine
