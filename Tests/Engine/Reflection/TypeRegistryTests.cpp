/*
 * Checks how the registry names types, relates them to each other, reaches their members and calls
 * their methods, first within the main program and then across dynamically loaded modules. TypeOf
 * looks a type up from C++ and FindByFullName from text, and both must lead to the same entry, so
 * identity is often checked by comparing addresses. The module tests open a library through
 * CodeModule and then look inside it with dlopen and dlsym, to prove that both sides share one
 * registry. Tests that need live objects use the engine fixture.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "Engine/Scene/Behaviour.h"
#include "Engine/Reflection/CodeModule.h"
#include "Engine/Assets/Documents.h"
#include "Engine/Assets/Texture2D.h"
#include "Engine/Reflection/TypeRegistry.h"
#include "Tests/Engine/Reflection/TestTypes.h"
#include "Tests/Modules/SharedTypes.h"
#include "Tests/Support/EngineFixture.h"

using namespace Engine;
using namespace DataTests;

TEST(TypeRegistry, NamesFollowNamespacesNestingAndGenericArity) {
  const TypeInfo* record = TypeOf<Record>();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->FullName(), "DataTests.Record");
  EXPECT_EQ(record->Name(), "Record");
  EXPECT_EQ(record->Namespace(), "DataTests");
  EXPECT_EQ(record->Id(), TypeId::FromFullName("DataTests.Record"));

  // A plus sign joins a nested type to its outer type, while the namespace stays that of the outer
  // type.
  const TypeInfo* inner = TypeOf<Outer::Inner>();
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->FullName(), "DataTests.Outer+Inner");
  EXPECT_EQ(inner->Name(), "Inner");
  EXPECT_EQ(inner->Namespace(), "DataTests");
  EXPECT_FALSE(inner->IsPublic());

  // The number after the backtick is the count of template parameters, so a definition is found by
  // text without choosing a T.
  const TypeInfo* box = TypeRegistry::FindByFullName("DataTests.Box`1");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->Name(), "Box`1");
  EXPECT_EQ(box->GenericArity(), 1);
  EXPECT_TRUE(box->IsGenericDefinition());

  // Names of types nobody registered still read the same way.
  EXPECT_EQ(TypeName<Box<Record>>(), "DataTests.Box`1[[DataTests.Record]]");
  EXPECT_EQ(ShortTypeName<Box<Record>>(), "Box`1");
  EXPECT_EQ(TypeName<Engine::Behaviour>(), "Engine.Behaviour");
}

TEST(TypeRegistry, AssignabilityFollowsBasesAndInterfaces) {
  const TypeInfo* behaviour = TypeOf<Behaviour>();
  const TypeInfo* component = TypeOf<Component>();
  const TypeInfo* iface = TypeOf<Interface>();
  const TypeInfo* impl = TypeOf<Implementation>();
  ASSERT_TRUE(behaviour && component && iface && impl);
  // The receiver is the target type: iface->IsAssignableFrom(*impl) asks whether an Implementation
  // can be used where an Interface is wanted. Swapping the two reverses the question, as the
  // Behaviour check below shows.
  EXPECT_TRUE(iface->IsAssignableFrom(*impl));
  EXPECT_TRUE(behaviour->IsAssignableFrom(*impl));  // base added by default
  EXPECT_TRUE(component->IsAssignableFrom(*impl));
  EXPECT_TRUE(impl->IsAssignableFrom(*impl));
  EXPECT_FALSE(impl->IsAssignableFrom(*behaviour));
  EXPECT_TRUE(iface->IsAbstract());
  EXPECT_TRUE(iface->IsInterface());
  EXPECT_TRUE(behaviour->IsAbstract());
  EXPECT_FALSE(impl->IsAbstract());
  EXPECT_TRUE(impl->CanAddComponent());
  EXPECT_FALSE(impl->CanCreate());  // components are added to scene objects
  EXPECT_TRUE(TypeOf<Record>()->CanCreate());
  EXPECT_TRUE(TypeOf<Mode>()->IsEnum());
  EXPECT_EQ(&TypeOf<Record>()->Module(), &CodeModule::Main());
}

TEST(TypeRegistry, FieldsAndPropertiesAreThoseOfTheExactTypeWithGettersAndSetters) {
  const TypeInfo* everything = TypeOf<Everything>();
  ASSERT_NE(everything, nullptr);
  EXPECT_EQ(everything->Fields().front().name, "i32");
  // A lookup covers only members declared on that exact type, so inherited ones must be asked for
  // on the base that declares them.
  EXPECT_EQ(everything->FindProperty("enabled"), nullptr);  // declared on Behaviour
  const TypeInfo::Member* enabled = TypeOf<Behaviour>()->FindProperty("enabled");
  ASSERT_NE(enabled, nullptr);
  EXPECT_TRUE(enabled->canWrite);

  Record r;
  const TypeInfo::Member* text = TypeOf<Record>()->FindField("text");
  // The std::string is spelled out because std::any stores the exact type it is given; a bare
  // literal would be held as const char*.
  text->set(&r, std::any(std::string("changed")));
  EXPECT_EQ(r.text, "changed");
  EXPECT_EQ(std::any_cast<std::string>(text->get(&r)), "changed");
  // The setter refuses a value of another type instead of converting it.
  EXPECT_THROW(text->set(&r, std::any(5)), InvalidCastError);

  const TypeInfo::Member* width = TypeOf<Texture2D>()->FindProperty("width");
  ASSERT_NE(width, nullptr);
  EXPECT_FALSE(width->canWrite);
}

class TypeRegistryScene : public TestSupport::EngineFixture {};

TEST_F(TypeRegistryScene, MethodsAreCalledByNameWithoutOrWithOneText) {
  auto go = GameObject::Create("A");
  auto counter = go->AddComponent<Counter>();
  EXPECT_TRUE(TypeRegistry::Invoke(*counter, "Poke"));
  std::string text = "hello";
  // The argument is passed as a pointer; leaving it out means a call without text, which is not
  // the same as a call with an empty text.
  EXPECT_TRUE(TypeRegistry::Invoke(*counter, "Say", &text));
  EXPECT_FALSE(TypeRegistry::Invoke(*counter, "Say"));  // no form without argument
  EXPECT_FALSE(TypeRegistry::Invoke(*counter, "Missing"));
  EXPECT_EQ(counter->pokes, 1);
  EXPECT_EQ(counter->lastText, "hello");

  // The delayed call is due after 0.5 seconds. The 20 steps of 0.05 seconds cover a full second,
  // so a count of exactly 2 also shows that the call does not repeat.
  counter->Invoke("Poke", 0.5f);
  Step(20, 0.05f);
  EXPECT_EQ(counter->pokes, 2);
  // An unknown name is refused when the call is scheduled, not when it falls due.
  EXPECT_THROW(counter->Invoke("Missing", 0.1f), ArgumentError);
}

TEST_F(TypeRegistryScene, CodeModuleTypesShareIdentityWithTheMainProgram) {
  const CodeModule& module = CodeModule::Open(ENGINE_TEST_MODULE);
  EXPECT_EQ(module.Name(), "TestModule");
  EXPECT_FALSE(module.IsMainProgram());

  const TypeInfo* plugin = TypeRegistry::FindByFullName("TestModule.Plugin");
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(&plugin->Module(), &module);
  EXPECT_EQ(plugin->Id(), TypeId::FromFullName("TestModule.Plugin"));
  // Only the module's own type is listed; PluginBase is registered by the main program and does
  // not count here.
  ASSERT_EQ(module.Types().size(), 1u);
  EXPECT_EQ(module.Types()[0], plugin);
  EXPECT_TRUE(TypeOf<TestShared::PluginBase>()->IsAssignableFrom(*plugin));
  EXPECT_TRUE(TypeOf<Behaviour>()->IsAssignableFrom(*plugin));

  // Seen from inside the module, the main program's type is the very same entry.
  void* handle = dlopen(ENGINE_TEST_MODULE, RTLD_NOW | RTLD_NOLOAD);
  // RTLD_NOLOAD gives a handle only to a library that is already loaded, so the symbols below
  // belong to the copy that CodeModule opened.
  ASSERT_NE(handle, nullptr);
  // dlsym returns an untyped address, so the cast must match the signature the module exports.
  auto sharedBase = reinterpret_cast<const TypeInfo* (*)()>(dlsym(handle, "TestModuleSharedBaseType"));
  auto ownModule = reinterpret_cast<const CodeModule* (*)()>(dlsym(handle, "TestModuleOwnModule"));
  ASSERT_TRUE(sharedBase && ownModule);
  // Comparing pointers proves more than comparing names: a second registration inside the module
  // would have an equal name but another address.
  EXPECT_EQ(sharedBase(), TypeOf<TestShared::PluginBase>());
  EXPECT_EQ(ownModule(), &module);
  EXPECT_EQ(&CodeModule::OfThisBinary(), &CodeModule::Main());

  // A document can use the module's component, fields of its bases included,
  // and the engine calls its methods by name.
  Ref<Scene> scene = Documents::LoadSceneFromText(R"({"document":"scene","objects":[
      {"id":1,"name":"P","components":[{"id":2,"type":"TestModule.Plugin",
        "fields":{"baseValue":5,"label":"from document","target":{"ref":1}}}]}]})",
                                                  "Plugins");
  // The search goes by the shared base because the plugin's own class is not declared here;
  // Describe and Invoke then reach the derived behaviour.
  auto base = SceneManager::FindFirst<TestShared::PluginBase>();
  ASSERT_TRUE(base);
  EXPECT_EQ(base->baseValue, 5);
  EXPECT_EQ(base->Describe(), "plugin:from document");
  std::string name = "renamed";
  EXPECT_TRUE(TypeRegistry::Invoke(*base, "Rename", &name));
  EXPECT_EQ(base->Describe(), "plugin:renamed");

  EXPECT_THROW(CodeModule::Open(ENGINE_TEST_MODULE), InvalidOperationError);  // registered once
}

TEST(TypeRegistry, AModuleWithAWrongStampIsRefusedBeforeItRegistersAnything) {
  try {
    // The refusal has to come before the module's entry runs, as the checks after the catch
    // confirm through the registry, the module list and the entry counter.
    CodeModule::Open(ENGINE_TEST_MODULE_BAD_STAMP);
    FAIL() << "the module was accepted";
  } catch (const InvalidOperationError& e) {
    EXPECT_NE(std::string(e.what()).find("protocol"), std::string::npos) << e.what();
  }
  EXPECT_EQ(TypeRegistry::FindByFullName("BadModule.Thing"), nullptr);
  for (const CodeModule* m : CodeModule::All()) EXPECT_NE(m->Name(), "BadModule");
  // Its entry was never called.
  void* handle = dlopen(ENGINE_TEST_MODULE_BAD_STAMP, RTLD_NOW);
  ASSERT_NE(handle, nullptr);
  // For a variable, dlsym returns its address, so the result is cast to a pointer and read.
  EXPECT_EQ(*static_cast<int*>(dlsym(handle, "g_BadModuleEntryCalls")), 0);
}
