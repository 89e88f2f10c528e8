// Game::Core::SingletonFilePathAttribute: names the path in the built-in
// resources from which SingletonScriptableObject<T> loads T.
//
// The attribute is a public static data member named SingletonFilePath of the
// data-asset class:
//
//   class LevelTable : public Game::Core::SingletonScriptableObject<LevelTable> {
//    public:
//     static inline const Game::Core::SingletonFilePathAttribute SingletonFilePath{"Tables/Levels"};
//   };
//
// C++ name lookup finds a static member through the class hierarchy, so a
// derived class inherits its base's attribute and may declare its own in its
// place; a class can declare the member only once, and only classes have
// members. (A static member rather than registry metadata: the lookup is
// resolved at compile time, needs no registration and follows inheritance
// exactly as the language does.)
#pragma once

#include <string>
#include <type_traits>
#include <utility>

namespace Game::Core {

class SingletonFilePathAttribute {
 public:
  explicit SingletonFilePathAttribute(std::string path) : m_Path(std::move(path)) {}

  // The resource path as given; an empty path means "use the short name".
  const std::string& Path() const noexcept { return m_Path; }

 private:
  std::string m_Path;
};

// True when T declares or inherits a SingletonFilePath attribute.
template <class T>
concept HasSingletonFilePath = requires {
  { T::SingletonFilePath } -> std::convertible_to<const SingletonFilePathAttribute&>;
};

}  // namespace Game::Core
