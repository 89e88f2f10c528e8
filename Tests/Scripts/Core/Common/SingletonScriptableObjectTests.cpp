/*
 * Checks where a data asset singleton gets its instance from: the path in a SingletonFilePath
 * member, declared or inherited, else the type's short name, else a new instance with default
 * field values. Each test registers assets under resource paths and then compares the reference
 * from Instance() with the registered one, so identity is checked and not only content.
 * Registration has to come before the first read, because a found instance is returned again for
 * as long as it lives.
 */
#include "Scripts/Core/Common/SingletonScriptableObject.h"

#include <gtest/gtest.h>

#include "Engine/Assets/DataAsset.h"
#include "Engine/Assets/Resources.h"
#include "Engine/Reflection/TypeBuilder.h"
#include "Tests/Support/EngineFixture.h"

namespace DataSingletonTypes {

class Table : public Game::Core::SingletonScriptableObject<Table> {
 public:
  // The nonzero default lets a test tell a freshly created instance (3) from the registered ones
  // (10 and 20).
  int rows = 3;
};

class EmptyPath : public Game::Core::SingletonScriptableObject<EmptyPath> {
 public:
  static inline const Game::Core::SingletonFilePathAttribute SingletonFilePath{""};
  int rows = 0;
};

class WithPath : public Game::Core::SingletonScriptableObject<WithPath> {
 public:
  static inline const Game::Core::SingletonFilePathAttribute SingletonFilePath{"Configs/Custom"};
  int rows = 0;
};

// The attribute is declared on a base class and inherited.
class PathBase : public Engine::DataAsset {
 public:
  static inline const Game::Core::SingletonFilePathAttribute SingletonFilePath{"Configs/Shared"};
  int rows = 0;
};
class Inherits : public PathBase {};

}  // namespace DataSingletonTypes

namespace {

using namespace DataSingletonTypes;
using Engine::Ref;
using Engine::Resources;
using Game::Core::SingletonScriptableObject;
using DataSingletons = TestSupport::EngineFixture;

template <class T>
Ref<T> Registered(const std::string& path, int rows) {
  Ref<T> asset = Engine::DataAsset::Create<T>();
  asset->rows = rows;
  Resources::Register(path, asset);
  return asset;
}

TEST_F(DataSingletons, MissingResourceGivesOneEmptyInstanceWithDefaults) {
  Ref<Table> first = Table::Instance();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->rows, 3);
  EXPECT_EQ(Table::Instance(), first);
  // Falling back to a new instance is a normal outcome, so it must leave no log entry at any of
  // these three levels.
  EXPECT_EQ(Logs().Count(Engine::LogLevel::Info) + Logs().Count(Engine::LogLevel::Warning) +
                Logs().Count(Engine::LogLevel::Error),
            0u);
}

TEST_F(DataSingletons, LoadsByShortNameWhenTheAttributeIsMissingOrEmpty) {
  Ref<Table> table = Registered<Table>("Table", 10);
  Ref<EmptyPath> empty = Registered<EmptyPath>("EmptyPath", 11);
  EXPECT_EQ(Table::Instance(), table);
  EXPECT_EQ(EmptyPath::Instance(), empty);
}

TEST_F(DataSingletons, LoadsFromTheDeclaredOrInheritedPath) {
  Registered<WithPath>("WithPath", 1);  // the short name is not used
  Ref<WithPath> custom = Registered<WithPath>("Configs/Custom", 2);
  Ref<Inherits> shared = Registered<Inherits>("Configs/Shared", 3);
  EXPECT_EQ(WithPath::Instance(), custom);
  EXPECT_EQ(SingletonScriptableObject<Inherits>::Instance(), shared);
}

TEST_F(DataSingletons, DestroyedAssetIsLoadedAgainOnTheNextRead) {
  Ref<Table> first = Registered<Table>("Table", 10);
  ASSERT_EQ(Table::Instance(), first);
  // The singleton still refers to the destroyed asset here. The next read has to notice that and
  // load again, which gives the asset with 20 rows.
  Engine::DestroyImmediate(first);
  Ref<Table> replacement = Registered<Table>("Table", 20);
  Ref<Table> second = Table::Instance();
  EXPECT_EQ(second, replacement);
  EXPECT_EQ(second->rows, 20);
}

}  // namespace
