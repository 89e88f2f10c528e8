/*
 * Tests the registry of models and systems that each context class keeps in one shared instance.
 * Objects go in under their run-time class and come out by exact class; a missing model gives null
 * and a logged error, while a missing system throws. The tests count on an unused registry at
 * their start, for example a first read that initialises exactly once, and they check messages
 * through the fixture's log. Classes of the same names from a second source file show that the
 * class itself is the key and not its name.
 */
#include "Scripts/Core/Base/BaseContext.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>

#include "Engine/Reflection/TypeBuilder.h"
#include "Tests/Scripts/Core/Base/BaseContextOtherFile.h"
#include "Tests/Support/EngineFixture.h"

namespace ContextTestTypes {

// Together with ScoreModel and SpecialScore this forms a chain of three model classes, used to
// show that a lookup by a base class does not find a derived object.
class IScore : public Game::Core::IModel {};
class ScoreModel : public IScore {
 public:
  int value = 0;
};
class SpecialScore : public ScoreModel {};
class PhysicsSystem : public Game::Core::ISystem {};
class AudioSystem : public Game::Core::ISystem {};

// A context that fills itself with one model and one system. The counter shows how often that has
// happened.
class GameContext : public Game::Core::BaseContext<GameContext> {
 public:
  int initialised = 0;
  // The view is fetched anew and counted by walking it, so the result is the registry's state at
  // the time of the call.
  size_t Models() const {
    auto all = AllModel();
    return static_cast<size_t>(std::distance(all.begin(), all.end()));
  }
  size_t Systems() const {
    auto all = AllSystem();
    return static_cast<size_t>(std::distance(all.begin(), all.end()));
  }

 protected:
  // Runs at the first Instance call and again at Init after Dispose. The registry must be empty by
  // then, or both registrations would be refused as duplicates.
  void OnInitialize() override {
    ++initialised;
    RegisterModel(std::make_shared<ScoreModel>());
    RegisterSystem(std::make_shared<PhysicsSystem>());
  }
};

// Registers nothing by itself, so the tests that use it decide what it holds.
class OtherContext : public Game::Core::BaseContext<OtherContext> {};

}  // namespace ContextTestTypes

// ScoreModel alone has an entry here. The messages for IScore and PhysicsSystem carry the class
// names without one.
ENGINE_TYPE(ContextTestTypes::ScoreModel, type.Interface<Game::Core::IModel>();)

namespace {

// Classes of the same names live in BaseContextOtherFile.cpp's unnamed
// namespace: other classes, which the registry keeps apart.
class LocalModel : public Game::Core::IModel {
 public:
  // Tells which of the two classes named LocalModel a lookup has returned.
  std::string from = "this file";
};
class LocalSystem : public Game::Core::ISystem {
 public:
  std::string from = "this file";
};
class LocalContext : public Game::Core::BaseContext<LocalContext> {
 public:
  std::string from = "this file";
};

using namespace ContextTestTypes;
using Engine::LogLevel;
using Contexts = TestSupport::EngineFixture;

TEST_F(Contexts, FirstInstanceReadCreatesAndInitialisesOneRegistryPerClass) {
  GameContext& ctx = GameContext::Instance();
  EXPECT_EQ(&GameContext::Instance(), &ctx);
  EXPECT_EQ(ctx.initialised, 1);
  EXPECT_TRUE(ctx.Initialized());
  EXPECT_NE(ctx.GetModel<ScoreModel>(), nullptr);
  EXPECT_NE(ctx.GetSystem<PhysicsSystem>(), nullptr);
  // Another registry class has its own, empty instance.
  EXPECT_EQ(OtherContext::Instance().GetModel<ScoreModel>(), nullptr);
  EXPECT_NE(static_cast<void*>(&OtherContext::Instance()), static_cast<void*>(&ctx));
}

TEST_F(Contexts, RegistrationIsByRunTimeClassAndLookupByExactClass) {
  OtherContext& ctx = OtherContext::Instance();
  // The pointer's type is IScore but the object is a SpecialScore, and the object's class becomes
  // the key.
  std::shared_ptr<IScore> asInterface = std::make_shared<SpecialScore>();
  ctx.RegisterModel(asInterface);
  EXPECT_EQ(ctx.GetModel<SpecialScore>(), asInterface);
  // Empties the log so that the errors checked below come from the lookups and not from the
  // registration.
  Logs().Clear();
  EXPECT_EQ(ctx.GetModel<IScore>(), nullptr);
  EXPECT_TRUE(Logs().Contains(LogLevel::Error, "Model not found: IScore"));
  EXPECT_EQ(ctx.GetModel<ScoreModel>(), nullptr);  // a base class is not the class
  EXPECT_TRUE(Logs().Contains(LogLevel::Error, "Model not found: ScoreModel"));
}

TEST_F(Contexts, SecondRegistrationOfAClassIsAnErrorAndTheFirstStays) {
  OtherContext& ctx = OtherContext::Instance();
  auto first = std::make_shared<ScoreModel>();
  ctx.RegisterModel(first);
  // A different object of the same class: the class is taken, so it is dropped with one error and
  // no exception.
  ctx.RegisterModel(std::make_shared<ScoreModel>());
  EXPECT_EQ(Logs().Count(LogLevel::Error, "Model ScoreModel already registered."), 1u);
  EXPECT_EQ(ctx.GetModel<ScoreModel>(), first);

  auto physics = std::make_shared<PhysicsSystem>();
  ctx.RegisterSystem(physics);
  ctx.RegisterSystem(std::make_shared<PhysicsSystem>());
  EXPECT_EQ(Logs().Count(LogLevel::Error, "System PhysicsSystem already registered."), 1u);
  EXPECT_EQ(ctx.GetSystem<PhysicsSystem>(), physics);
}

TEST_F(Contexts, MissingSystemThrowsAndNullRegistrationsAreRefused) {
  OtherContext& ctx = OtherContext::Instance();
  // Caught by hand because the message is compared as well. FAIL reports the case where nothing is
  // thrown.
  try {
    ctx.GetSystem<AudioSystem>();
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "System AudioSystem not found.");
  }
  // A null pointer has no object whose run-time class could serve as the key, so it is refused by
  // an exception and not just logged.
  EXPECT_THROW(ctx.RegisterModel(std::shared_ptr<ScoreModel>()), Engine::ArgumentNullError);
  EXPECT_THROW(ctx.RegisterSystem(std::shared_ptr<AudioSystem>()), Engine::ArgumentNullError);
}

TEST_F(Contexts, DisposeEmptiesTheSameRegistryAndInitRegistersAgain) {
  GameContext& ctx = GameContext::Instance();
  EXPECT_EQ(ctx.Models(), 1u);
  EXPECT_EQ(ctx.Systems(), 1u);
  ctx.Dispose();
  // Dispose empties the registry but keeps the object, so references such as ctx stay usable.
  EXPECT_EQ(&GameContext::Instance(), &ctx);
  EXPECT_FALSE(ctx.Initialized());
  EXPECT_EQ(ctx.Models(), 0u);  // the live views follow the clearing
  EXPECT_EQ(ctx.Systems(), 0u);
  ctx.Init();
  // The counter belongs to the object and is not reset by Dispose, so it goes from 1 to 2.
  EXPECT_EQ(ctx.initialised, 2);
  EXPECT_EQ(ctx.Models(), 1u);
}

TEST_F(Contexts, SameNamedClassesOfTwoSourceFilesAreTwoClasses) {
  OtherContext& ctx = OtherContext::Instance();
  auto mine = std::make_shared<LocalModel>();
  auto mySystem = std::make_shared<LocalSystem>();
  ctx.RegisterModel(mine);
  ctx.RegisterSystem(mySystem);
  // The other file's classes are not registered yet: this file's are not theirs.
  EXPECT_THROW(OtherFile::LocalClassesFound(ctx), std::runtime_error);

  OtherFile::RegisterLocalClasses(ctx);
  // A registry keyed by name would have taken the second LocalModel and LocalSystem for duplicates
  // and logged this.
  EXPECT_FALSE(Logs().Contains(LogLevel::Error, "already registered."));
  EXPECT_EQ(OtherFile::LocalClassesFound(ctx), "other file, other file");
  EXPECT_EQ(ctx.GetModel<LocalModel>(), mine);
  EXPECT_EQ(ctx.GetSystem<LocalSystem>(), mySystem);

  // Each file's registry class has its own instance.
  EXPECT_EQ(LocalContext::Instance().from, "this file");
  EXPECT_EQ(OtherFile::LocalContextFrom(), "other file");
  // Compared as plain addresses, since the other file's LocalContext cannot be named here.
  EXPECT_NE(OtherFile::LocalContextAddress(), static_cast<const void*>(&LocalContext::Instance()));
}

}  // namespace
