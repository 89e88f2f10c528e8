// Platform::CodeRuntime::MetadataMode: how a supplementary metadata image
// must relate to the ahead-of-time compiled module it supplements. Each mode
// accepts the images made for it (the kind recorded in the image, FORMAT.md).
#pragma once

#include <cstdint>

namespace Platform::CodeRuntime {

enum class MetadataMode : int32_t {
  // The image describes exactly the compiled module.
  Exact = 0,
  // The image may describe more than the compiled module holds (a superset);
  // the launcher loads its images in this mode.
  Superset = 1,
};

}  // namespace Platform::CodeRuntime
