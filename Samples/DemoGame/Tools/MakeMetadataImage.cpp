// Writes the demo content's supplementary metadata image for the program's
// compiled module "Framework" (superset kind, FORMAT.md of the code runtime).
//   demo_metadata_image OUT
#include <cstdio>
#include <fstream>
#include <string>

#include "Platform/CodeRuntime/MetadataImage.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: demo_metadata_image OUT\n");
    return 2;
  }
  Platform::CodeRuntime::MetadataImage image;
  image.moduleName = "Framework";
  image.kind = Platform::CodeRuntime::MetadataMode::Superset;
  const std::string payload = "DemoGame: generic instantiations the game code uses from Framework";
  image.payload.assign(payload.begin(), payload.end());
  auto bytes = image.Write();
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return out ? 0 : 1;
}
