// Game::Core::BaseContext<T>: a process-wide registry of models and systems,
// one lazily created instance per registry class. A registry class names
// itself:
//
//   class GameContext : public BaseContext<GameContext> {
//    protected:
//     void OnInitialize() override { RegisterModel(std::make_shared<PlayerModel>()); }
//   };
//   GameContext::Instance().GetModel<PlayerModel>();
//
// Instance(): the first read creates a T with its parameterless constructor,
// keeps it for the process and calls its Init (so T's OnInitialize runs);
// later reads return the same object. The slot is shared by every module (a
// table in the framework keyed by T's ClassKey); the instance is never reset.
//
// Registration is keyed by the object's run-time (most derived) class, not by
// the type it was passed as; lookup by exactly the class named. Classes are
// told apart as ClassKey does: the same class is one key in the program and
// in every module, and two classes of one name in unnamed namespaces (of two
// source files, or of the program and a module) are two keys.
//   - RegisterModel of a class already registered: error log "Model <short
//     name> already registered."; the first stays. Systems alike ("System
//     <short name> already registered.").
//   - GetModel of a class not registered: error log "Model not found: <short
//     name>" and a null result.
//   - GetSystem of a class not registered: throws std::runtime_error "System
//     <short name> not found.".
//   - A null model or system: Engine::ArgumentNullError naming "model" or
//     "system"; nothing is registered.
// Dispose() empties both maps (the objects are not told) and leaves the
// registry not initialised but still the Instance(); a later Init runs
// OnInitialize again. AllModel() and AllSystem() are live views of the maps'
// values (they follow later registrations and clearing; map order).
//
// Threads: no operation takes a lock (the slot table's own guard aside); use
// from one thread at a time.
#pragma once

#include <cstddef>
#include <iterator>
#include <memory>
#include <type_traits>
#include <unordered_map>

#include "Scripts/Core/Base/ClassKey.h"
#include "Scripts/Core/Base/IContext.h"
#include "Scripts/Core/Base/Initializable.h"

namespace Game::Core {

namespace Detail {

// The non-template part of every registry.
// A live view of a map's values (what AllModel and AllSystem give). Written
// out because clang 14 cannot check the standard library's range views.
template <class Map>
class MapValues {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = typename Map::mapped_type;
    using difference_type = std::ptrdiff_t;
    using pointer = const value_type*;
    using reference = const value_type&;

    iterator() = default;
    explicit iterator(typename Map::const_iterator at) : m_At(at) {}
    reference operator*() const { return m_At->second; }
    pointer operator->() const { return &m_At->second; }
    iterator& operator++() {
      ++m_At;
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      ++m_At;
      return before;
    }
    friend bool operator==(const iterator& a, const iterator& b) { return a.m_At == b.m_At; }

   private:
    typename Map::const_iterator m_At;
  };

  explicit MapValues(const Map& map) noexcept : m_Map(&map) {}
  iterator begin() const { return iterator(m_Map->begin()); }
  iterator end() const { return iterator(m_Map->end()); }
  size_t size() const noexcept { return m_Map->size(); }
  bool empty() const noexcept { return m_Map->empty(); }

 private:
  const Map* m_Map;
};

class ContextMaps : public Initializable, public IContext {
 public:
  using IContext::GetModel;
  using IContext::GetSystem;
  using IContext::RegisterModel;
  using IContext::RegisterSystem;

  std::shared_ptr<IModel> GetModel(const ClassKey& key) final;
  void RegisterModel(std::shared_ptr<IModel> model) final;
  std::shared_ptr<ISystem> GetSystem(const ClassKey& key) final;
  void RegisterSystem(std::shared_ptr<ISystem> system) final;

 protected:
  ContextMaps() = default;
  void OnDispose() override;

  auto AllModel() const { return MapValues(m_Models); }
  auto AllSystem() const { return MapValues(m_Systems); }

 private:
  std::unordered_map<ClassIdentity, std::shared_ptr<IModel>, ClassIdentityHash> m_Models;
  std::unordered_map<ClassIdentity, std::shared_ptr<ISystem>, ClassIdentityHash> m_Systems;
};

// The process-wide slot of the registry class `key` (null until set).
void*& ContextSlot(const ClassKey& key);

}  // namespace Detail

template <class T>
class BaseContext : public Detail::ContextMaps {
 public:
  BaseContext() = default;

  static T& Instance()
    requires std::is_default_constructible_v<T>
  {
    static_assert(std::is_base_of_v<BaseContext<T>, T>, "a registry class R derives from BaseContext<R>");
    void*& slot = Detail::ContextSlot(Detail::ClassKeyOf(typeid(T)));
    if (slot == nullptr) {
      T* created = new T();  // kept for the process on purpose
      slot = created;
      created->Init();
    }
    return *static_cast<T*>(slot);
  }

 protected:
  using Detail::ContextMaps::AllModel;
  using Detail::ContextMaps::AllSystem;
};

}  // namespace Game::Core
