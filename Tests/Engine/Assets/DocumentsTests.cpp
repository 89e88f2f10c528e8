/*
 * Loads scenes, data assets and templates from inline JSON and compares the live objects with what
 * the text says. Scenes and data assets are also written back to text and read again. Live objects
 * and templates are copied with Instantiate, where the checks follow references into or out of the
 * copy. Faulty input has to throw FormatError, whose message is matched by substring, and has to
 * leave the loaded scenes as they were. Counter::s_Creates, a static count reset before each test,
 * shows whether creation hooks ran.
 */
#include <gtest/gtest.h>

#include "Engine/Assets/Documents.h"
#include "Engine/Assets/Instantiate.h"
#include "Engine/Assets/Resources.h"
#include "Engine/Scene/SceneManager.h"
#include "Engine/Assets/TextAsset.h"
#include "Tests/Engine/Reflection/TestTypes.h"
#include "Tests/Support/EngineFixture.h"
#include "Tests/Support/TempDir.h"

using namespace Engine;
using namespace DataTests;

namespace {

// Must stay in step with ExpectEverything, which checks these values. Component 2 refers to object
// 3 before that object is listed, so loading it needs forward references. The i64 value is 2^53 +
// 1, which a double cannot hold: a reader going through double would yield 9007199254740992. The
// enum appears both by name ("Host") and by number (2).
const char* kEverythingScene = R"({"document":"scene","objects":[
  {"id":1,"name":"Root","layer":3,"transform":{"position":{"x":1,"y":2,"z":3},"rotation":{"x":0,"y":0,"z":0.70710677,"w":0.70710677},"scale":{"x":2,"y":2,"z":2}},
   "components":[{"id":2,"type":"DataTests.Everything","enabled":false,"fields":{
     "i32":-42,"i64":9007199254740993,"u8":255,"f":0.1,"d":0.1,"b":true,"s":"héllo","opt":null,"mode":"Host",
     "v2":{"x":1.5,"y":-2},"v3":{"x":1,"y":2,"z":3},"q":{"x":0,"y":1,"z":0,"w":0},"c":{"r":1,"g":0.5,"b":0.25,"a":0.125},
     "list":[1,2.5],"records":[{"Name":"n","Enabled":true,"Mode":2,"Count":3}],"shared":{"Name":"s"},
     "object":{"ref":3},"transform":{"ref":3},"component":{"ref":2},"transforms":[{"ref":1},{"ref":3}],
     "text":{"asset":"Notes/readme"}}}]},
  {"id":3,"name":"Child","parent":1,"active":false,"components":[{"id":4,"type":"DataTests.Counter","fields":{"value":9}}]},
  {"id":5,"name":"Panel","ui":true,"transform":{"anchorMin":{"x":0,"y":0},"anchorMax":{"x":1,"y":1},"sizeDelta":{"x":10,"y":20}}}
]})";

// Gives each test a running engine whose resource folder holds one text file, found under the key
// "Notes/readme", without its extension.
class DocumentFiles : public TestSupport::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    m_Dir.Write("Res/Notes/readme.txt", "read me");
    Resources::SetFolder(m_Dir / "Res");
    // The counter is static and outlives a test, so without this reset a count would include
    // creations from earlier tests in the same process.
    Counter::s_Creates = 0;
  }
  // A member of the fixture, so the folder object is destroyed only after TearDown has run.
  TestSupport::TempDir m_Dir;
};

// Shared by the first load and the reload of the written text, so both are held to the same
// values. A failing ASSERT here returns from this helper only; the calling test carries on with
// its next line.
void ExpectEverything(const Ref<Scene>& scene) {
  // The document lists three objects, but Child names object 1 as its parent, which leaves Root
  // and Panel as roots.
  ASSERT_EQ(scene->RootCount(), 2);
  Ref<GameObject> root = scene->RootObjects()[0];
  EXPECT_EQ(root->GetName(), "Root");
  EXPECT_EQ(root->Layer(), 3);
  EXPECT_EQ(root->GetTransform()->LocalPosition(), Vector3(1, 2, 3));
  EXPECT_EQ(root->GetTransform()->LocalScale(), Vector3(2, 2, 2));
  // Compared with gtest's tolerance of 4 ULPs, while the position and scale above have to match
  // exactly.
  EXPECT_FLOAT_EQ(root->GetTransform()->LocalRotation().z, 0.70710677f);
  auto e = root->GetComponent<Everything>();
  ASSERT_TRUE(e);
  EXPECT_FALSE(e->IsEnabled());
  EXPECT_EQ(e->i32, -42);
  EXPECT_EQ(e->i64, 9007199254740993);
  EXPECT_EQ(e->u8, 255);
  // The same JSON number 0.1 feeds a float and a double field. Each has to equal the literal of
  // its own type exactly, so a double that was narrowed to float on the way would fail the next
  // check.
  EXPECT_EQ(e->f, 0.1f);
  EXPECT_EQ(e->d, 0.1);
  EXPECT_TRUE(e->b);
  EXPECT_EQ(e->s, "héllo");
  // A JSON null leaves the optional empty.
  EXPECT_FALSE(e->opt.has_value());
  EXPECT_EQ(e->mode, Mode::Host);
  EXPECT_EQ(e->v2, Vector2(1.5f, -2));
  EXPECT_EQ(e->v3, Vector3(1, 2, 3));
  EXPECT_EQ(e->q.y, 1.0f);
  EXPECT_EQ(e->c.a, 0.125f);
  // The JSON list mixes a whole number and a fraction; both are accepted as float elements.
  EXPECT_EQ(e->list, (std::vector<float>{1, 2.5f}));
  ASSERT_EQ(e->records.size(), 1u);
  // The document gives this Mode as the number 2, unlike the field "mode", which uses the name;
  // both arrive at Host.
  EXPECT_EQ(e->records[0].Mode, Mode::Host);
  ASSERT_TRUE(e->shared);
  EXPECT_EQ(e->shared->Name, "s");
  Ref<GameObject> child = root->GetTransform()->GetChild(0)->GetGameObject();
  // Fields "object" and "transform" both hold {"ref":3}. The type of the field decides what the id
  // yields: the GameObject itself here, its Transform on the next line.
  EXPECT_EQ(e->object, child);
  EXPECT_EQ(e->transform, child->GetTransform());
  // The component refers to itself by its own id, 2, so the reference has to resolve to the very
  // component being filled.
  EXPECT_EQ(e->component, e);
  ASSERT_EQ(e->transforms.size(), 2u);
  EXPECT_EQ(e->transforms[0], root->GetTransform());
  ASSERT_TRUE(e->text);
  EXPECT_EQ(e->text->Text(), "read me");
  // IsActiveSelf is false, yet the component is still found and its field is filled: inactive
  // objects are loaded in full, only without the creation hook.
  EXPECT_FALSE(child->IsActiveSelf());
  EXPECT_EQ(child->GetComponent<Counter>()->value, 9);
  Ref<GameObject> panel = scene->RootObjects()[1];
  // "ui": true is what gives Panel a RectTransform; the anchor and size members of its "transform"
  // are read into it.
  ASSERT_TRUE(panel->GetRectTransform());
  EXPECT_EQ(panel->GetRectTransform()->AnchorMax(), Vector2(1, 1));
  EXPECT_EQ(panel->GetRectTransform()->SizeDelta(), Vector2(10, 20));
}

}  // namespace

TEST_F(DocumentFiles, SceneDocumentsRoundTripEveryFieldKind) {
  Ref<Scene> first = Engine::Documents::LoadSceneFromText(kEverythingScene, "First");
  ExpectEverything(first);
  EXPECT_EQ(SceneManager::ActiveScene(), first);
  EXPECT_EQ(Counter::s_Creates, 0);  // its object is inactive

  // Has to be written while the first scene is still loaded, because the next load replaces it.
  const std::string written = Engine::Documents::WriteScene(*first);
  Ref<Scene> second = Engine::Documents::LoadSceneFromText(written, "Second");
  EXPECT_FALSE(first->IsLoaded());  // single mode replaced it
  ExpectEverything(second);
  // Writing the reloaded scene has to give the identical text. This catches values that drift a
  // little with each pass, and output whose order is not stable.
  EXPECT_EQ(Engine::Documents::WriteScene(*second), written);
}

// Covers three consequences of a repeated "objects" member: the last list wins, objects of the
// earlier list vanish with their children, and a bad value in the earlier list is ignored. The id
// 1 occurs in both lists without counting as used twice.
TEST_F(DocumentFiles, SceneDocumentsTakeTheirMembersInAnyOrderAndARepeatedObjectsListByItsLastValue) {
  Ref<Scene> scene = Engine::Documents::LoadSceneFromText(R"({"objects":[{"id":1,"name":"Dropped"}],"objects":[
      {"id":1,"name":"A","components":[{"id":2,"type":"DataTests.Everything","fields":{"component":{"ref":4}}}]},
      {"id":3,"name":"B","parent":1,"components":[{"id":4,"type":"DataTests.Everything"}]}],"document":"scene"})",
                                                          "Order");
  // Only A is a root: Dropped belonged to the first list, and B sits under A.
  ASSERT_EQ(scene->RootCount(), 1);
  Ref<GameObject> a = scene->RootObjects()[0];
  EXPECT_EQ(a->GetName(), "A");
  Ref<GameObject> b = a->GetTransform()->GetChild(0)->GetGameObject();
  // A's field names component 4, which belongs to an object listed after A.
  EXPECT_EQ(a->GetComponent<Everything>()->component, b->GetComponent<Everything>());

  // The objects of a replaced list go, children with their parents.
  Ref<Scene> hierarchy = Engine::Documents::LoadSceneFromText(
      R"({"objects":[{"id":1,"name":"P"},{"id":2,"name":"C","parent":1},{"id":3,"name":"D","parent":2}],)"
      R"("objects":[{"id":1,"name":"Kept"}],"document":"scene"})",
      "Hierarchy");
  // The replaced list was a chain P > C > D. Removing only P, or only direct children, would leave
  // strays that show up as extra roots here.
  ASSERT_EQ(hierarchy->RootCount(), 1);
  EXPECT_EQ(hierarchy->RootObjects()[0]->GetName(), "Kept");
  // Kept reuses id 1, the id that C named as its parent, and still must not inherit C as a child.
  EXPECT_EQ(hierarchy->RootObjects()[0]->GetTransform()->ChildCount(), 0);

  // A fault in a list that a later one replaces is no fault of the document.
  Ref<Scene> replaced = Engine::Documents::LoadSceneFromText(R"({"document":"scene","objects":[
      {"id":1,"name":"Dropped","components":[{"id":2,"type":"DataTests.Counter","fields":{"value":"x"}}]}],
      "objects":[{"id":1,"name":"Kept"}]})",
                                                             "Replaced");
  // The text "x" for Counter's whole-number field is an error in a list that counts, as the
  // malformed cases below show; here its list has been replaced.
  ASSERT_EQ(replaced->RootCount(), 1);
  EXPECT_EQ(replaced->RootObjects()[0]->GetName(), "Kept");
}

TEST_F(DocumentFiles, ASceneWhoseAssetDoesNotReadFailsAndLogsTheAssetsErrorOnce) {
  // A lone brace is unfinished JSON, so the file exists under the key "Notes/broken" but cannot be
  // read.
  m_Dir.Write("Res/Notes/broken.asset", "{");
  try {
    Engine::Documents::LoadSceneFromText(R"({"document":"scene","objects":[{"id":1,"name":"A","components":[
        {"id":2,"type":"DataTests.Everything","fields":{"text":{"asset":"Notes/broken"}}}]}]})",
                                         "Broken", LoadSceneMode::Additive, "test.scene");
    // Reached only if the load returns instead of throwing, which would otherwise let the test
    // pass unnoticed.
    ADD_FAILURE() << "accepted";
  } catch (const FormatError& e) {
    // The exception speaks from the scene's side, naming the field and the asset type it wanted.
    // The asset file's own error goes to the log, checked below.
    EXPECT_NE(std::string(e.what()).find("field 'text': no asset of type Engine.TextAsset"), std::string::npos) << e.what();
  }
  // Exactly one entry: none would hide why the asset failed, and two would mean the same failed
  // read was reported again.
  EXPECT_EQ(Logs().Count(LogLevel::Error, "broken.asset"), 1u);
}

// Code that recursed once per nesting level would need 300000 stack frames here and could crash
// the whole test process instead of failing one test.
TEST_F(DocumentFiles, ADeeplyNestedFieldValueFailsWithoutExhaustingTheStack) {
  // A reference to a later object at the bottom makes the load look through
  // the whole value and keep a copy of it until that object exists.
  const std::string deep = std::string(300000, '[') + R"({"ref":3})" + std::string(300000, ']');
  const std::string text = R"({"document":"scene","objects":[{"id":1,"name":"A","components":[{"id":2,"type":"DataTests.Everything","fields":{"list":)" +
                           deep + R"(}}]},{"id":3,"name":"B"}]})";
  try {
    Engine::Documents::LoadSceneFromText(text, "Deep", LoadSceneMode::Additive, "deep.scene");
    ADD_FAILURE() << "accepted";
  } catch (const FormatError& e) {
    // The outermost bracket is the value of the field "list" itself. The second bracket is its
    // element 0, where a float is expected, so the error stops at 'list[0]' and does not descend
    // further.
    EXPECT_NE(std::string(e.what()).find("field 'list[0]': expected a number, found a list"), std::string::npos) << e.what();
  }
  // The load was additive, so a half-built scene would have stayed beside the others under this
  // name.
  EXPECT_FALSE(SceneManager::GetSceneByName("Deep"));
}

TEST_F(DocumentFiles, SceneFilesLoadAsScenesNamedAfterTheFile) {
  const auto file = m_Dir.Write("Scenes/Level1.scene", R"({"document":"scene","objects":[{"id":1,"name":"Only"}]})");
  Ref<Scene> scene = Engine::Documents::LoadScene(file);
  // The scene name is the file name without folder and extension: "Scenes/Level1.scene" gives
  // "Level1".
  EXPECT_EQ(scene->Name(), "Level1");
  ASSERT_EQ(scene->RootCount(), 1);
  EXPECT_EQ(scene->RootObjects()[0]->GetName(), "Only");
  try {
    Engine::Documents::LoadScene(m_Dir / "Scenes/Missing.scene");
    ADD_FAILURE() << "a missing file loaded";
  } catch (const FormatError& e) {
    EXPECT_NE(std::string(e.what()).find("Missing.scene: cannot read the file"), std::string::npos) << e.what();
  }
  // The failed load of the missing file must not have unloaded the scene loaded before it.
  EXPECT_TRUE(scene->IsLoaded());
}

TEST_F(DocumentFiles, DataAssetsReadIntoTheirTypeAndWriteBack) {
  const std::string text = R"({"document":"asset","type":"DataTests.Settings","fields":{
      "version":"2.0","entries":[{"Name":"dev","Mode":"Offline"}],"notes":{"asset":"Notes/readme"}}})";
  Ref<DataAsset> asset = Engine::Documents::ReadDataAsset(text, "Settings");
  // ReadDataAsset returns the base type; the concrete type comes from the "type" member, so the
  // cast succeeds only if that name was resolved to Settings.
  auto settings = asset.As<Settings>();
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->GetName(), "Settings");
  EXPECT_EQ(settings->version, "2.0");
  ASSERT_EQ(settings->entries.size(), 1u);
  EXPECT_EQ(settings->entries[0].Mode, Mode::Offline);
  EXPECT_EQ(settings->notes->Text(), "read me");
  // The asset is written and read again under another name. The entry and the asset reference both
  // have to survive as text.
  Ref<DataAsset> again = Engine::Documents::ReadDataAsset(Engine::Documents::WriteDataAsset(*settings), "Again");
  EXPECT_EQ(again.As<Settings>()->entries[0].Name, "dev");
  EXPECT_EQ(again.As<Settings>()->notes, settings->notes);  // the same resource
}

// A template is read once and then instantiated twice, so references inside it cannot point at
// fixed objects: each copy needs its own.
TEST_F(DocumentFiles, TemplatesInstantiateWithReferencesIntoTheCopy) {
  Ref<ObjectTemplate> tmpl = Engine::Documents::ReadTemplate(R"({"document":"template","objects":[
      {"id":1,"name":"Enemy","components":[{"id":2,"type":"DataTests.Everything","fields":{"object":{"ref":3},"component":{"ref":2}}}]},
      {"id":3,"name":"Weapon","parent":1,"transform":{"position":{"x":0,"y":1,"z":0}},
       "components":[{"id":4,"type":"DataTests.Counter"}]}]})",
                                                             "Enemy");
  auto parent = GameObject::Create("Parent");
  // The parent is moved off the origin so that the world positions below reveal whether the copy
  // really hangs under it.
  parent->GetTransform()->SetPosition({10, 0, 0});
  Ref<GameObject> a = Instantiate(tmpl, parent->GetTransform());
  Ref<GameObject> b = Instantiate(tmpl, Vector3(0, 0, 5), Quaternion());
  EXPECT_EQ(a->GetName(), "Enemy(Clone)");
  EXPECT_EQ(a->GetTransform()->GetParent(), parent->GetTransform());
  EXPECT_EQ(b->GetTransform()->Position(), Vector3(0, 0, 5));
  // One Counter per copy gives 2. A higher number would mean that reading the template had itself
  // run a creation hook.
  EXPECT_EQ(Counter::s_Creates, 2);
  for (const auto& copy : {a, b}) {
    auto e = copy->GetComponent<Everything>();
    EXPECT_EQ(e->component, e);
    // Id 3 in the template has to become the Weapon of this copy; a reference shared between the
    // copies would fail for at least one of them.
    EXPECT_EQ(e->object, copy->GetTransform()->GetChild(0)->GetGameObject());
  }
  // Weapon's local (0,1,0) under an Enemy with no offset of its own, below the parent at (10,0,0),
  // gives (10,1,0).
  EXPECT_EQ(a->GetTransform()->GetChild(0)->Position(), Vector3(10, 1, 0));
}

// The source here is a live hierarchy, not a document. References to objects inside it must move
// to the copy, and references to objects outside must stay.
TEST_F(DocumentFiles, InstantiateCopiesAHierarchyAndRepointsInternalReferences) {
  auto root = GameObject::Create("Root");
  auto child = GameObject::Create("Child");
  child->GetTransform()->SetParent(root->GetTransform());
  child->SetLayer(4);
  auto outside = GameObject::Create("Outside");
  auto e = root->AddComponent<Everything>();
  e->s = "copied";
  e->records = {Entry{"r", true, Mode::Host, 1}};
  e->shared = std::make_shared<Entry>();
  e->object = child;
  e->transform = outside->GetTransform();
  e->component = e;
  // Mixes an inside and an outside target in one list, so the choice has to be made per element
  // and not per field.
  e->transforms = {child->GetTransform(), outside->GetTransform()};
  e->notSerialized = 5;
  auto counter = child->AddComponent<Counter>();
  counter->value = 11;
  counter->SetEnabled(false);

  Ref<GameObject> copy = Instantiate(root, Vector3(1, 1, 1), Quaternion());
  auto ce = copy->GetComponent<Everything>();
  Ref<GameObject> copiedChild = copy->GetTransform()->GetChild(0)->GetGameObject();
  EXPECT_EQ(copy->GetName(), "Root(Clone)");
  EXPECT_EQ(copiedChild->GetName(), "Child");
  EXPECT_EQ(copiedChild->Layer(), 4);
  EXPECT_EQ(ce->s, "copied");
  EXPECT_EQ(ce->records[0].Name, "r");
  // The shared pointer is not shared across copies: a change to the record through one component
  // must not show in the other.
  EXPECT_NE(ce->shared, e->shared);  // a record of its own
  EXPECT_EQ(ce->object, copiedChild);
  EXPECT_EQ(ce->component, ce);
  EXPECT_EQ(ce->transform, outside->GetTransform());  // outside the copy: kept
  EXPECT_EQ(ce->transforms[0], copiedChild->GetTransform());
  EXPECT_EQ(ce->transforms[1], outside->GetTransform());
  // The source held 5. The copy has the value of a fresh component, because only serialized fields
  // are carried over.
  EXPECT_EQ(ce->notSerialized, 0);
  EXPECT_EQ(copiedChild->GetComponent<Counter>()->value, 11);
  EXPECT_FALSE(copiedChild->GetComponent<Counter>()->IsEnabled());
  EXPECT_EQ(copy->GetTransform()->Position(), Vector3(1, 1, 1));

  // Instantiating a component copies the object it sits on and returns the matching component of
  // that copy, hence a different GameObject below.
  Ref<Counter> viaComponent = Instantiate(counter);
  EXPECT_EQ(viaComponent->value, 11);
  EXPECT_NE(viaComponent->GetGameObject(), child);
}

// Each text is loaded in Single mode, which on success would replace the scene holding "Existing".
// A load that tore down the old scene before finishing its checks would therefore be noticed.
TEST_F(DocumentFiles, MalformedDocumentsFailClearlyAndBuildNothing) {
  // The expected text is a part of the message, so a case can pin down just the piece it is about.
  struct Case {
    const char* text;
    const char* expected;
  };
  // A parent has to be listed before its child, so "parent":2 fails when object 2 comes next.
  // Reference fields are looser and may look ahead; they fail only when the id is nowhere in the
  // document, as with {"ref":9}.
  const Case cases[] = {
      {R"({"document":"scene","objects":[)", "test.scene: not valid JSON"},
      {R"({"document":"template","objects":[]})", "expected \"document\": \"scene\""},
      {R"({"document":"scene","objects":[{"name":"A"}]})", "the object 'A' has no id"},
      {R"({"document":"scene","objects":[{"id":1,"name":"A","colour":1}]})", "object 'A' (id 1), member 'colour': unknown member"},
      {R"({"document":"scene","objects":[{"id":1,"name":"A"},{"id":1,"name":"B"}]})", "the id 1 is used twice"},
      {R"({"document":"scene","objects":[{"id":1,"name":"A","parent":2},{"id":2}]})", "the parent 2 is not an object listed before"},
      {R"({"document":"scene","objects":[{"id":1,"name":"A","components":[{"id":2,"type":"Game.Missing"}]}]})",
       "object 'A' (id 1), member 'components[0]': unknown type 'Game.Missing'"},
      {R"({"document":"scene","objects":[{"id":1,"name":"A","components":[{"id":2,"type":"DataTests.Record"}]}]})",
       "is not a component"},
      {R"({"document":"scene","objects":[{"id":1,"name":"A","components":[{"id":2,"type":"DataTests.Counter","fields":{"nope":1}}]}]})",
       "object 'A' (id 1), component 'DataTests.Counter' (id 2), field 'nope': the type 'DataTests.Counter' has no serialized field 'nope'"},
      {R"({"document":"scene","objects":[{"id":1,"name":"A","components":[{"id":2,"type":"DataTests.Counter","fields":{"value":"x"}}]}]})",
       "object 'A' (id 1), component 'DataTests.Counter' (id 2), field 'value': expected a whole number, found a text"},
      {R"({"document":"scene","objects":[{"id":1,"name":"A","components":[{"id":2,"type":"DataTests.Everything","fields":{"records":[{"Mode":"Cloud"}]}}]}]})",
       "field 'records[0].Mode': 'Cloud' is not a value of DataTests.Mode"},
      {R"({"document":"scene","objects":[{"id":1,"name":"A","components":[{"id":2,"type":"DataTests.Everything","fields":{"object":{"ref":9}}}]}]})",
       "field 'object': the id 9 is not an object or component of this document"},
      {R"({"document":"scene","objects":[{"id":1,"name":"A","components":[{"id":2,"type":"DataTests.Everything","fields":{"component":{"ref":1}}}]}]})",
       "field 'component': expected a reference to DataTests.Everything, found Engine.GameObject"},
      {R"({"document":"scene","objects":[{"id":1,"name":"A","components":[{"id":2,"type":"DataTests.Everything","fields":{"text":{"asset":"Notes/none"}}}]}]})",
       "field 'text': no asset of type Engine.TextAsset is found under the key 'Notes/none'"},
      {R"({"document":"scene","objects":[{"id":1,"name":"A","transform":{"position":{"x":"1"}}}]})",
       "object 'A' (id 1), member 'transform.position.x': expected a number, found a text"},
      {R"({"document":"scene","objects":[{"id":1,"name":"A","components":[{"id":2,"type":"DataTests.Counter","enabled":"no"}]}]})",
       "expected a boolean, found a text"},
      // A document with several faults reports the one its checks meet
      // first: JSON before members, the document object before its objects,
      // every check before any field value, field values in document order.
      {R"({"document":"scene","objects":[{"id":1,"name":"A","colour":1}])", "test.scene: not valid JSON"},
      {R"({"objects":[{"id":1,"name":"A"}],"document":"template"})", "expected \"document\": \"scene\", found \"template\""},
      {R"({"objects":[{"id":1,"name":"A","colour":1}],"extra":1,"document":"scene"})", "test.scene: unknown member 'extra'"},
      {R"({"document":"scene","objects":[{"id":1,"name":"A","components":[{"id":2,"type":"DataTests.Counter","fields":{"value":"x"}}]},
          {"id":3,"name":"B","colour":1}]})",
       "object 'B' (id 3), member 'colour': unknown member"},
      {R"({"document":"scene","objects":[{"id":1,"name":"A","components":[{"id":2,"type":"DataTests.Everything","fields":{"object":{"ref":9}}}]},
          {"id":3,"name":"B","components":[{"id":4,"type":"DataTests.Counter","fields":{"value":"x"}}]}]})",
       "object 'A' (id 1), component 'DataTests.Everything' (id 2), field 'object': the id 9 is not an object"},
      // The objects after a failed value are still made: a field listed
      // before the fault that refers to one of them reads without a fault.
      {R"({"document":"scene","objects":[{"id":1,"name":"A","components":[{"id":2,"type":"DataTests.Everything","fields":{"object":{"ref":5}}}]},
          {"id":3,"name":"B","components":[{"id":4,"type":"DataTests.Counter","fields":{"value":"x"}}]},{"id":5,"name":"C"}]})",
       "object 'B' (id 3), component 'DataTests.Counter' (id 4), field 'value': expected a whole number"},
      // The error names the line where the object's text starts, also for a
      // field that waited for later objects.
      {"{\"document\":\"scene\",\"objects\":[\n{\"id\":1,\"name\":\"A\"},\n{\"id\":2,\"name\":\"B\",\"colour\":1}]}",
       "test.scene: line 3: object 'B' (id 2), member 'colour': unknown member"},
      {"{\"document\":\"scene\",\"objects\":[\n\n{\"id\":1,\"name\":\"A\",\"components\":[{\"id\":2,\"type\":\"DataTests.Everything\",\n"
       "\"fields\":{\"object\":{\"ref\":9}}}]}]}",
       "test.scene: line 3: object 'A' (id 1), component 'DataTests.Everything' (id 2), field 'object': the id 9"},
  };
  auto keep = GameObject::Create("Existing");
  for (const Case& c : cases) {
    // Taken anew for each case, so a scene leaked by one case is reported against that case alone.
    const int before = SceneManager::LoadedSceneCount();
    try {
      // The last argument is the source name that messages begin with, as in "test.scene: not
      // valid JSON".
      Engine::Documents::LoadSceneFromText(c.text, "Broken", LoadSceneMode::Single, "test.scene");
      ADD_FAILURE() << "accepted " << c.text;
    } catch (const FormatError& e) {
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << c.text << "\n -> " << e.what();
    }
    EXPECT_EQ(SceneManager::LoadedSceneCount(), before) << c.text;
    EXPECT_FALSE(SceneManager::GetSceneByName("Broken")) << c.text;
    EXPECT_TRUE(IsAlive(keep)) << c.text;  // the loaded scene stays
  }
  // Several cases contain Counter components, and none of them may have run its creation hook.
  EXPECT_EQ(Counter::s_Creates, 0);

  // A template whose values are wrong leaves no object behind and runs no hook.
  Ref<ObjectTemplate> bad = Engine::Documents::ReadTemplate(R"({"document":"template","objects":[
      {"id":1,"name":"T","components":[{"id":2,"type":"DataTests.Counter"}]},
      {"id":3,"name":"U","parent":1,"components":[{"id":4,"type":"DataTests.Counter","fields":{"value":true}}]}]})",
                                                            "T", "t.template");
  const auto roots = SceneManager::ActiveScene()->RootCount();
  // Reading the template succeeded: the wrong value, true for a whole-number field, is reported
  // only when a copy is made.
  EXPECT_THROW(Instantiate(bad), FormatError);
  EXPECT_EQ(SceneManager::ActiveScene()->RootCount(), roots);
  // The Counter on T is valid and comes before the faulty one on U, so hooks must wait until all
  // values of the copy have been read.
  EXPECT_EQ(Counter::s_Creates, 0);
}
