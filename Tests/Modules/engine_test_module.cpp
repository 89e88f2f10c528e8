// A code module for the tests: registers a component type derived from a
// main-program type, and answers what the registry looks like from inside.
#include "Engine/Reflection/CodeModule.h"
#include "Engine/Reflection/TypeBuilder.h"
#include "Engine/Scene/GameObject.h"
#include "Tests/Modules/SharedTypes.h"

ENGINE_CODE_MODULE("TestModule")

namespace TestModule {

class Plugin : public TestShared::PluginBase {
 public:
  std::string label = "plugin";
  int calls = 0;
  Engine::Ref<Engine::Transform> target;
  std::string Describe() const override { return "plugin:" + label; }
  void Poke() { ++calls; }
  void Rename(const std::string& text) { label = text; }
};

}  // namespace TestModule

using Engine::Ref;

ENGINE_TYPE(TestModule::Plugin,
  type.Base<TestShared::PluginBase>()
      .Field("label", &Self::label)
      .Field("target", &Self::target)
      .Method("Poke", &Self::Poke)
      .Method("Rename", &Self::Rename);
)

extern "C" [[gnu::visibility("default")]] const Engine::TypeInfo* TestModuleSharedBaseType() {
  return Engine::TypeOf<TestShared::PluginBase>();
}
extern "C" [[gnu::visibility("default")]] const Engine::CodeModule* TestModuleOwnModule() {
  return &Engine::CodeModule::OfThisBinary();
}
