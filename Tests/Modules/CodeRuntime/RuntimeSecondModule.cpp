// A second, independent code module for the code runtime tests.
#include "Engine/Scene/Behaviour.h"
#include "Engine/Reflection/TypeBuilder.h"

namespace RuntimeSecond {

class Marker : public Engine::Behaviour {};

}  // namespace RuntimeSecond

ENGINE_TYPE(RuntimeSecond::Marker, )
