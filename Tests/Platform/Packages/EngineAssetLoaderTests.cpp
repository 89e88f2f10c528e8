// The engine asset kinds through a package in editor simulation: text,
// templates, data assets (with a reference into the built-in resources),
// textures and scenes, and files that do not read.
#include <gtest/gtest.h>

#include "Engine/Assets/DataAsset.h"
#include "Engine/Assets/Resources.h"
#include "Engine/Scene/SceneManager.h"
#include "Engine/Assets/TextAsset.h"
#include "Engine/Assets/Texture2D.h"
#include "Engine/Reflection/TypeBuilder.h"
#include "Engine/Scene/Behaviour.h"
#include "Platform/Packages/PackageManager.h"
#include "Platform/Packages/ResourcePackage.h"
#include "Tests/Platform/Packages/PackageTestHelpers.h"
#include "Tests/Support/EngineFixture.h"

namespace LoaderTests {
// A data asset with one reference, which the test document points at a built-in resource instead
// of a package file.
class Notes : public Engine::DataAsset {
 public:
  Engine::Ref<Engine::TextAsset> text;
};
// A component for the scene tests: `frame` takes a reference to another object, `angle` a number
// that one document gives as text.
class Hinge : public Engine::Behaviour {
 public:
  Engine::Ref<Engine::Transform> frame;
  float angle = 0;
};
}  // namespace LoaderTests
// Documents refer to these types with a dot, as "LoaderTests.Notes", and to their fields by the
// names registered here.
ENGINE_TYPE(LoaderTests::Notes, type.Base<Engine::DataAsset>().Field("text", &Self::text);)
ENGINE_TYPE(LoaderTests::Hinge, type.Field("frame", &Self::frame).Field("angle", &Self::angle);)

using namespace Platform::Packages;
using namespace PackagesTest;

namespace {

// 1x1 opaque white PNG.
const std::string kPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52"
    "\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06\x00\x00\x00\x1f\x15\xc4"
    "\x89\x00\x00\x00\x0b\x49\x44\x41\x54\x78\x9c\x63\xf8\x0f\x04\x00"
    "\x09\xfb\x03\xfd\xfb\x5e\x6b\x2b\x00\x00\x00\x00\x49\x45\x4e\x44"
    "\xae\x42\x60\x82",
    68);

// Runs a package directly over a temporary content folder, with no build or download. The folder
// holds one readable file of each kind and three that fail only when they are loaded.
class EngineAssetLoaderTest : public TestSupport::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    WriteFile(content / "Note.txt", "note");
    // "Lid" names object 1 as its parent, so an instance of this template has exactly one child.
    WriteFile(content / "Box.template", R"({"document":"template","objects":[{"id":1,"name":"Box"},{"id":2,"name":"Lid","parent":1}]})");
    // "Builtin" is no file of this folder; it is the resource registered further down.
    WriteFile(content / "Notes.data", R"({"document":"asset","type":"LoaderTests.Notes","fields":{"text":{"asset":"Builtin"}}})");
    WriteFile(content / "White.png", kPng);
    WriteFile(content / "Room.scene", R"({"document":"scene","objects":[{"id":1,"name":"Floor"}]})");
    // The broken files: a type nobody registered, bytes that are no image, and an object whose
    // parent 7 does not exist.
    WriteFile(content / "BadData.data", R"({"document":"asset","type":"No.Such.Type"})");
    WriteFile(content / "BadImage.png", "not a png");
    WriteFile(content / "BadScene.scene", R"({"document":"scene","objects":[{"id":1,"parent":7}]})");
    Engine::Resources::Register("Builtin", Engine::MakeObject<Engine::TextAsset>("built in"));
    PackageManager::Initialize();
    package = PackageManager::CreatePackage("Main");
    Ready();
  }
  // (Re)initialises the package over the content folder as it is now.
  void Ready() {
    // The order matters: initialise, ask for the version, then make that version's manifest the
    // active one. Assets can be found by key only after the last step.
    InitializeParameters p;
    p.playMode = PlayMode::EditorSimulate;
    p.contentFolder = content.Path();
    ASSERT_EQ(Pump(package->InitializeAsync(p)).Status(), OperationStatus::Succeeded);
    auto version = package->RequestPackageVersionAsync();
    Pump(version);
    ASSERT_EQ(Pump(package->UpdatePackageManifestAsync(version->PackageVersion())).Status(), OperationStatus::Succeeded);
  }
  void TearDown() override {
    // Undoes SetUp in reverse: the packages go before the engine they load objects into.
    PackageManager::Shutdown();
    EngineFixture::TearDown();
  }
  TempFolder content;
  std::shared_ptr<ResourcePackage> package;
};

}  // namespace

TEST_F(EngineAssetLoaderTest, EachKindLoadsAsItsEngineType) {
  // The key is the file name without its extension, and the loaded object takes it as its name.
  auto text = package->LoadAssetAsync<Engine::TextAsset>("Note");
  ASSERT_EQ(Pump(text).Status(), OperationStatus::Succeeded) << text->Error();
  EXPECT_EQ(text->AssetObjectAs<Engine::TextAsset>()->Text(), "note");
  EXPECT_EQ(text->AssetObject()->GetName(), "Note");

  auto notes = package->LoadAssetAsync<LoaderTests::Notes>("Notes");
  ASSERT_EQ(Pump(notes).Status(), OperationStatus::Succeeded) << notes->Error();
  // Goes through the reference: the text comes from the registered resource, which shows that it
  // was resolved during the load.
  EXPECT_EQ(notes->AssetObjectAs<LoaderTests::Notes>()->text->Text(), "built in");

  auto white = package->LoadAssetAsync<Engine::Texture2D>("White");
  ASSERT_EQ(Pump(white).Status(), OperationStatus::Succeeded) << white->Error();
  EXPECT_EQ(white->AssetObjectAs<Engine::Texture2D>()->GetPixel(0, 0), (std::array<uint8_t, 4>{255, 255, 255, 255}));

  // Loaded without naming a type; the handle can still instantiate it because the asset is a
  // template.
  auto box = package->LoadAssetAsync("Box");
  ASSERT_EQ(Pump(box).Status(), OperationStatus::Succeeded) << box->Error();
  auto parent = Engine::GameObject::Create("Shelf");
  auto instance = box->InstantiateSync(parent->GetTransform());
  ASSERT_TRUE(instance);
  EXPECT_EQ(instance->GetName(), "Box(Clone)");
  EXPECT_EQ(instance->GetTransform()->GetParent(), parent->GetTransform());
  EXPECT_EQ(instance->GetTransform()->ChildCount(), 1);
  EXPECT_FALSE(text->InstantiateSync());  // a text asset has no template

  auto room = package->LoadSceneAsync("Room");
  ASSERT_EQ(Pump(room).Status(), OperationStatus::Succeeded) << room->Error();
  EXPECT_EQ(room->SceneObject()->Name(), "Room");
  // No load mode is passed, and the loaded scene becomes the active one.
  EXPECT_EQ(Engine::SceneManager::ActiveScene(), room->SceneObject());
  EXPECT_EQ(room->SceneObject()->RootObjects().at(0)->GetName(), "Floor");
}

// Each failed load is logged once, on the package's one error path: one
// error line with the key, the package file and the reason the handle
// carries. A key the package does not have is the one warning instead.
TEST_F(EngineAssetLoaderTest, FilesThatDoNotReadFailTheirLoadNamingTheKeyAndAreLoggedOnce) {
  // Three checks together prove "once": one error starts with this key and file, an error carries
  // the handle's own reason, and there is no other error. Clearing the log afterwards lets the
  // next key count from zero.
  auto expectLogged = [&](const std::string& key, const AsyncOperation& op) {
    const std::string line =
        "[Packages] The load of '" + key + "' (file '" + package->ActiveManifest()->FindAsset(key)->file + "') failed: ";
    EXPECT_EQ(Logs().Count(Engine::LogLevel::Error, line), 1u) << key;
    EXPECT_TRUE(Logs().Contains(Engine::LogLevel::Error, line + op.Error())) << op.Error();
    EXPECT_EQ(Logs().Count(Engine::LogLevel::Error), 1u) << key;
    Logs().Clear();
  };
  for (const std::string key : {"BadData", "BadImage"}) {
    auto handle = package->LoadAssetAsync(key);
    EXPECT_EQ(Pump(handle).Status(), OperationStatus::Failed) << key;
    EXPECT_NE(handle->Error().find(key), std::string::npos) << handle->Error();
    expectLogged(key, *handle);
  }
  auto scene = package->LoadSceneAsync("BadScene", Engine::LoadSceneMode::Additive);
  EXPECT_EQ(Pump(scene).Status(), OperationStatus::Failed);
  EXPECT_NE(scene->Error().find("BadScene"), std::string::npos) << scene->Error();
  // An additive load that fails leaves no half-built scene behind.
  EXPECT_EQ(Engine::SceneManager::LoadedSceneCount(), 0);
  expectLogged("BadScene", *scene);

  // Not in the manifest, so there is no file to name and `expectLogged` does not apply. The log
  // was cleared just before, so the counts cover this load alone.
  auto missing = package->LoadAssetAsync("Nowhere");
  EXPECT_EQ(Pump(missing).Status(), OperationStatus::Failed);
  EXPECT_EQ(Logs().Count(Engine::LogLevel::Warning, "'Nowhere'"), 1u);
  EXPECT_EQ(Logs().Count(Engine::LogLevel::Error), 0u);
}

// A scene from a package is built by the same builder as a scene file, on
// the main thread while its text is parsed: its error names the object and
// the field, and a field that refers to a later object reads it.
TEST_F(EngineAssetLoaderTest, ASceneFromThePackageIsBuiltAsItsTextIsParsed) {
  // Door comes first and refers to id 3, which is defined after it, so the reference can be filled
  // in only once Frame exists.
  WriteFile(content / "Linked.scene", R"({"document":"scene","objects":[
      {"id":1,"name":"Door","components":[{"id":2,"type":"LoaderTests.Hinge","fields":{"frame":{"ref":3}}}]},
      {"id":3,"name":"Frame"}]})");
  WriteFile(content / "Wrong.scene", R"({"document":"scene","objects":[
      {"id":1,"name":"Door","components":[{"id":2,"type":"LoaderTests.Hinge","fields":{"frame":{"ref":1},"angle":"wide"}}]}]})");
  // The two scenes were written after SetUp made its manifest active, so the package has to be
  // initialised again to find them.
  Ready();
  auto linked = package->LoadSceneAsync("Linked", Engine::LoadSceneMode::Additive);
  ASSERT_EQ(Pump(linked).Status(), OperationStatus::Succeeded) << linked->Error();
  auto door = linked->SceneObject()->RootObjects().at(0);
  // The document refers to an object by id, and the field, typed as a Transform, receives that
  // object's transform.
  EXPECT_EQ(door->GetComponent<LoaderTests::Hinge>()->frame, linked->SceneObject()->RootObjects().at(1)->GetTransform());

  // Single mode would replace the loaded scenes. As the build fails, "Linked" has to stay loaded,
  // alone, as the last check shows.
  auto wrong = package->LoadSceneAsync("Wrong", Engine::LoadSceneMode::Single);
  ASSERT_EQ(Pump(wrong).Status(), OperationStatus::Failed);
  EXPECT_NE(wrong->Error().find("The scene 'Wrong' failed to build: Wrong.scene: line 2: object 'Door' (id 1), component "
                                "'LoaderTests.Hinge' (id 2), field 'angle': expected a number, found a text"),
            std::string::npos)
      << wrong->Error();
  EXPECT_EQ(Engine::SceneManager::LoadedScenes(), std::vector<Engine::Ref<Engine::Scene>>{linked->SceneObject()});
}
