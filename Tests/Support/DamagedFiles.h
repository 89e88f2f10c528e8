// Damage that a file's stamp does not show, for the tests of the trust
// policy of the verified cache (Platform/Packages/VerifiedCache.h).
#pragma once

#include <filesystem>
#include <string>

namespace TestSupport {

// Flips one byte in the middle of `path` in place and puts its access and
// modification times back, as `touch -r` from a copy does: the size and the
// modification time stay, only the change time moves.
void DamageKeepingSizeAndTimes(const std::filesystem::path& path);

// Makes the cache index `index` (a ".verified" file) remember the file at
// `path`, as it lies now, as matching `sha256`: the state bit rot leaves,
// where the bytes changed and nothing of the stamp did.
void RememberAsVerified(const std::filesystem::path& index, const std::filesystem::path& path, const std::string& sha256);

}  // namespace TestSupport
