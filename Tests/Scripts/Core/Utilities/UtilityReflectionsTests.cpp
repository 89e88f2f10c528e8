/*
 * Checks type lookup by assignability and by short name, using a small family of weapon types that
 * this code registers with the engine. The registrations run at namespace scope, so both tests
 * query the same registry and their results depend on which types are listed here and in what
 * order. The first test asks for implementations of an interface, an abstract class and a concrete
 * class; the second resolves names within a module and within the calling code's module.
 */
#include "Scripts/Core/Utilities/UtilityReflections.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "Engine/Reflection/TypeBuilder.h"
#include "Engine/Reflection/TypeRegistry.h"

namespace ReflectionTestTypes {

class IWeapon {
 public:
  virtual ~IWeapon() = default;
};
class WeaponBase : public IWeapon {
 public:
  virtual int Damage() const = 0;
};
// Reaches IWeapon only through WeaponBase, so finding it among the interface's implementations
// shows that indirect relations count.
class Sword : public WeaponBase {
 public:
  int Damage() const override { return 3; }
};
class Bow : public IWeapon {};
class HiddenAxe : public IWeapon {};  // registered as not public
template <class T>
class Quiver {};
namespace Other {
// Does not derive from IWeapon, so it adds nothing to the implementation lists and matters only
// for the name lookup.
class Sword {};  // the same short name, registered later
}

}  // namespace ReflectionTestTypes

// Swapping the two Sword registrations would change which one the lookup by short name is expected
// to return.
ENGINE_TYPE(ReflectionTestTypes::IWeapon, type.AsInterface();)
ENGINE_TYPE(ReflectionTestTypes::WeaponBase, type.Interface<ReflectionTestTypes::IWeapon>();)
ENGINE_TYPE(ReflectionTestTypes::Sword, type.Base<ReflectionTestTypes::WeaponBase>();)
ENGINE_TYPE(ReflectionTestTypes::Bow, type.Interface<ReflectionTestTypes::IWeapon>();)
ENGINE_TYPE(ReflectionTestTypes::HiddenAxe, type.NotPublic().Interface<ReflectionTestTypes::IWeapon>();)
ENGINE_GENERIC_TYPE(ReflectionTestTypes::Quiver, 1, )
ENGINE_TYPE(ReflectionTestTypes::Other::Sword, )

namespace {

using Game::Core::Utility;
using namespace ReflectionTestTypes;

bool Has(const std::vector<const Engine::TypeInfo*>& list, const Engine::TypeInfo* t) {
  return std::find(list.begin(), list.end(), t) != list.end();
}

TEST(UtilityReflections, ImplementationsArePublicConcreteAssignableTypesAndCached) {
  const auto& ofInterface = Utility::Reflections::GetImplementationsOf(Engine::TypeOf<IWeapon>());
  EXPECT_TRUE(Has(ofInterface, Engine::TypeOf<Sword>()));
  EXPECT_TRUE(Has(ofInterface, Engine::TypeOf<Bow>()));
  EXPECT_FALSE(Has(ofInterface, Engine::TypeOf<IWeapon>()));     // an interface
  EXPECT_FALSE(Has(ofInterface, Engine::TypeOf<WeaponBase>()));  // abstract
  EXPECT_FALSE(Has(ofInterface, Engine::TypeOf<HiddenAxe>()));   // not public
  // The exact count also catches unexpected extras; another public concrete weapon registered here
  // would raise it.
  EXPECT_EQ(ofInterface.size(), 2u);
  // Compares addresses, not contents: a repeated query must hand back the very same list object.
  EXPECT_EQ(&Utility::Reflections::GetImplementationsOf(Engine::TypeOf<IWeapon>()), &ofInterface);

  const auto& ofAbstract = Utility::Reflections::GetImplementationsOf(Engine::TypeOf<WeaponBase>());
  EXPECT_EQ(ofAbstract, (std::vector<const Engine::TypeInfo*>{Engine::TypeOf<Sword>()}));
  const auto& ofConcrete = Utility::Reflections::GetImplementationsOf(Engine::TypeOf<Bow>());
  EXPECT_EQ(ofConcrete, (std::vector<const Engine::TypeInfo*>{Engine::TypeOf<Bow>()}));  // the class itself

  // The overload taking a module must give the same types in the same order, since vector equality
  // is ordered.
  auto inMain = Utility::Reflections::GetImplementationsOf(&Engine::CodeModule::Main(), Engine::TypeOf<IWeapon>());
  EXPECT_EQ(inMain, ofInterface);
  EXPECT_THROW(Utility::Reflections::GetImplementationsOf(nullptr), Engine::ArgumentNullError);
}

TEST(UtilityReflections, TypeByNameUsesShortNamesWithArityAndTheFirstOfAName) {
  const Engine::CodeModule* main = &Engine::CodeModule::Main();
  EXPECT_EQ(Utility::Reflections::GetTypeByName(main, "HiddenAxe"), Engine::TypeOf<HiddenAxe>());  // all types
  // The name ends in a backtick and the number of type parameters, here 1. Without that suffix the
  // lookup gives null.
  const Engine::TypeInfo* quiver = Utility::Reflections::GetTypeByName(main, "Quiver`1");
  ASSERT_NE(quiver, nullptr);
  EXPECT_TRUE(quiver->IsGenericDefinition());
  EXPECT_EQ(Utility::Reflections::GetTypeByName(main, "Quiver"), nullptr);
  EXPECT_EQ(Utility::Reflections::GetTypeByName(main, "ReflectionTestTypes.Bow"), nullptr);
  EXPECT_EQ(Utility::Reflections::GetTypeByName(main, "bow"), nullptr);  // case-sensitive
  // Two types named Sword: the one registered first wins.
  EXPECT_EQ(Utility::Reflections::GetTypeByName(main, "Sword"), Engine::TypeOf<Sword>());
  // The calling code here is the main program.
  EXPECT_EQ(Utility::Reflections::GetTypeByName("Bow"), Engine::TypeOf<Bow>());
  EXPECT_THROW(Utility::Reflections::GetTypeByName(std::nullopt), Engine::ArgumentNullError);
}

}  // namespace
