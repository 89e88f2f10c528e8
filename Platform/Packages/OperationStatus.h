// OperationStatus: the state of a package operation or handle. Succeeded
// and Failed are final.
#pragma once

namespace Platform::Packages {

enum class OperationStatus { None, Processing, Succeeded, Failed };

}  // namespace Platform::Packages
