// What BaseContextOtherFile.cpp offers the registry tests: its own classes
// LocalModel, LocalSystem and LocalContext (in its unnamed namespace), which
// share their names with classes of the tests' file.
#pragma once

#include <string>

#include "Scripts/Core/Base/IContext.h"

namespace ContextTestTypes::OtherFile {

// Registers that file's LocalModel and LocalSystem in `context`.
void RegisterLocalClasses(Game::Core::IContext& context);
// "<model's file>, <system's file>" as that file's classes find them.
std::string LocalClassesFound(Game::Core::IContext& context);
// That file's LocalContext::Instance().
std::string LocalContextFrom();
const void* LocalContextAddress();

}  // namespace ContextTestTypes::OtherFile
