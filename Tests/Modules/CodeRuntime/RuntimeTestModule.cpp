// A code module for the code runtime tests: a behaviour with a field and a
// method, and a plain record, registered into the module's own registry module.
#include <string>

#include "Engine/Scene/Behaviour.h"
#include "Engine/Reflection/TypeBuilder.h"

namespace RuntimeTest {

class Counter : public Engine::Behaviour {
 public:
  int count = 0;
  std::string label = "counter";
  void Bump() { ++count; }
};

struct Settings {
  int level = 3;
};

}  // namespace RuntimeTest

ENGINE_TYPE(RuntimeTest::Counter, type.Field("count", &Self::count).Field("label", &Self::label).Method("Bump", &Self::Bump);)
ENGINE_TYPE(RuntimeTest::Settings, type.Field("level", &Self::level);)
