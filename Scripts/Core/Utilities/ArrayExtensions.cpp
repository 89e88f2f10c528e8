/*
 * Raises the errors that the header's templates share for absent arguments and dictionaries
 * changed mid-walk, keeping the message text out of every instantiation.
 */
#include "Scripts/Core/Utilities/ArrayExtensions.h"

#include "Engine/Reflection/TypeBuilder.h"

namespace Game::Core::ArrayDetail {

void ThrowMissing(const char* what) {
  // `what` must not be null, as it is appended as a C string; "func" ends the message with "'func'
  // is absent."
  throw Engine::MissingObjectError(std::string("Object reference not set to an instance of an object: '") + what +
                                   "' is absent.");
}

void ThrowModified() {
  throw Engine::InvalidOperationError("Collection was modified; enumeration operation may not execute.");
}

}  // namespace Game::Core::ArrayDetail

ENGINE_TYPE(Game::Core::ArrayExtensions, type.Abstract();)
