#include "Scripts/NativeSdk/INativeSdk.h"

#include "Engine/Json/JsonWriter.h"

namespace NativeSdk {

// Writes every value as a JSON string, so a value of 5 stays quoted; an empty map gives an empty
// object.
std::string PropertiesToJson(const PropertyMap& data) {
  Engine::JsonWriter json;
  json.BeginObject();
  for (const auto& [key, value] : data) {
    json.Key(key);
    json.String(value);
  }
  json.EndObject();
  return json.Take();
}

}  // namespace NativeSdk
