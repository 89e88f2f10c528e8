// Engine::Documents: scenes, object templates and data assets as JSON
// documents read and written through the type registry. The format is
// described in Engine/Assets/DOCUMENTS.md.
//
// Reading checks the whole document: a text that is not JSON, an unknown
// member, type or field, a value of the wrong kind, or a reference to an id
// or asset that does not exist throws FormatError naming the source, the
// object, the component and the field (a JSON error: its line and column; a
// scene loaded from its text: also the line where the object's text starts,
// as "<source>: line N: object ...").
// Nothing partial is left behind: a failed scene load leaves no new scene
// (and, in single mode, the scenes that were loaded stay loaded); a failed
// instantiation leaves no object and runs no lifecycle hook.
//
// Threads: the scene loads, instantiation and ReadDataAsset (its
// {"asset": key} values load from Resources) run on the main thread;
// ReadTemplate touches no scene and may run on a loader thread; CheckForm
// touches no engine state.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "Engine/Assets/DataAsset.h"
#include "Engine/Scene/GameObject.h"
#include "Engine/Assets/ObjectTemplate.h"
#include "Engine/Math/Quaternion.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Scene/SceneManager.h"
#include "Engine/Math/Vector3.h"

namespace Engine {

class Documents {
 public:
  // Loads the scene document `file` as a scene named after the file (without
  // extension). The scene is built object by object while its text is
  // parsed, in one parse, so the text's whole JSON tree is never held; that
  // parse also names the error (DOCUMENTS.md says which of several faults).
  // It is built beside the loaded scenes; single mode then makes it the
  // active scene and unloads the others (their objects are destroyed after
  // the new scene's objects were created). Throws FormatError as described
  // above. Scenes from packages load through LoadSceneFromText too.
  static Ref<Scene> LoadScene(const std::filesystem::path& file, LoadSceneMode mode = LoadSceneMode::Single);
  static Ref<Scene> LoadSceneFromText(std::string_view text, const std::string& sceneName,
                                      LoadSceneMode mode = LoadSceneMode::Single,
                                      const std::string& source = "<scene text>",
                                      LocalPhysicsMode physics = LocalPhysicsMode::None);

  // Reads a template document and keeps its parsed form, since every
  // instantiation builds from it; its values are read when it is
  // instantiated. Reading may run on a loader thread.
  static Ref<ObjectTemplate> ReadTemplate(std::string_view text, std::string name,
                                          const std::string& source = "<template text>");
  // Reads a data asset document into a new instance of its type.
  static Ref<DataAsset> ReadDataAsset(std::string_view text, std::string name,
                                      const std::string& source = "<asset text>");

  // Checks a document without the type registry, as a publishing tool can
  // that does not load the game's code modules, where the component and
  // data asset types live: the JSON text, the document object, each object
  // (id, name, active, layer, parent, transform members and values), each
  // component entry (id, a text type, enabled, an object of fields), a
  // template's one root, and that every {"ref": id} in the fields names an
  // id of the document. Types, field names, field values and asset keys are
  // not checked. Throws FormatError as the readers do.
  enum class DocumentKind { Scene, Template, DataAsset };
  static void CheckForm(std::string_view text, DocumentKind kind, const std::string& source);

  // Writes documents. References to objects outside what is written must be
  // resources (Resources::PathOf); others throw FormatError.
  static std::string WriteScene(const Scene& scene);
  static std::string WriteTemplate(const GameObject& root);
  static std::string WriteDataAsset(const DataAsset& asset);

  // Builds one instance of `tmpl` in `scene` (the active scene when null),
  // under `parent` (local placement from the document) and, when
  // `placement` is given, at that world position and rotation. The root is
  // named like the template's root with "(Clone)" appended. Throws as above.
  struct Placement {
    Vector3 position;
    Quaternion rotation;
  };
  static Ref<GameObject> Instantiate(const ObjectTemplate& tmpl, Scene* scene, const Ref<Transform>& parent,
                                     const Placement* placement);
};

}  // namespace Engine
