// The second source file of the registry tests: classes of the same names as
// classes in BaseContextTests.cpp, each in this file's unnamed namespace, so
// they are other classes. The tests reach them through the functions below.
#include <memory>
#include <string>

#include "Scripts/Core/Base/BaseContext.h"
#include "Tests/Scripts/Core/Base/BaseContextOtherFile.h"

namespace {

class LocalModel : public Game::Core::IModel {
 public:
  std::string from = "other file";
};
class LocalSystem : public Game::Core::ISystem {
 public:
  std::string from = "other file";
};
class LocalContext : public Game::Core::BaseContext<LocalContext> {
 public:
  std::string from = "other file";
};

}  // namespace

namespace ContextTestTypes::OtherFile {

void RegisterLocalClasses(Game::Core::IContext& context) {
  context.RegisterModel(std::make_shared<LocalModel>());
  context.RegisterSystem(std::make_shared<LocalSystem>());
}

std::string LocalClassesFound(Game::Core::IContext& context) {
  auto model = context.GetModel<LocalModel>();
  auto system = context.GetSystem<LocalSystem>();
  return (model ? model->from : std::string("no model")) + ", " + (system ? system->from : std::string("no system"));
}

std::string LocalContextFrom() { return LocalContext::Instance().from; }
const void* LocalContextAddress() { return &LocalContext::Instance(); }

}  // namespace ContextTestTypes::OtherFile
