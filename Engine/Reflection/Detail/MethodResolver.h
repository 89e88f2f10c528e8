// The hook through which the engine calls a method by name (Behaviour::Invoke
// and messages addressed by method name). The type registry installs the
// resolver; without one no method can be found.
#pragma once

#include <functional>
#include <string>

namespace Engine {
class Object;
namespace Detail {

// Answers a callable bound to `target` for the method `name` taking no
// argument, or an empty function when the type has none.
using MethodResolver = std::function<std::function<void()>(Object& target, const std::string& name)>;

void SetMethodResolver(MethodResolver resolver);
std::function<void()> ResolveMethod(Object& target, const std::string& name);

}  // namespace Detail
}  // namespace Engine
