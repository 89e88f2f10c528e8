/*
 * Exercises the scene-object helpers: copying components through reflection, searching and
 * clearing children, resetting transforms, creating objects, switching activation and sorting by
 * name. The small component types at the top are registered with reflection so that the copy tests
 * have properties, fields, a base class and a failing setter to work on. Much depends on whether
 * destruction is immediate or waits for the end of the frame, which the tests observe by looking
 * before and after a Step. The sorting tests set the process locale through environment variables
 * before they call the helpers.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "Engine/Core/Errors.h"
#include "Engine/Scene/GameObject.h"
#include "Engine/Scene/RectTransform.h"
#include "Engine/Scene/Transform.h"
#include "Engine/Reflection/TypeBuilder.h"
#include "Scripts/Core/Extensions/TransformExtensions.h"
#include "Scripts/Core/Utilities/Utility.h"
#include "Tests/Support/EngineFixture.h"
#include "Tests/Support/TempDir.h"

namespace ObjectsTestTypes {

// Holds a field that the derived types inherit but don't declare, so a copy limited to declared
// members leaves it alone.
class CopyBase : public Engine::Behaviour {
 public:
  int baseValue = 0;
};

class CopySource : public CopyBase {
 public:
  int count = 0;
  std::string label;
  int Speed() const { return m_Speed; }
  void SetSpeed(int v) { m_Speed = v; }
  int Broken() const { return 1; }
  // Fails on every write, so a copy that goes on afterwards must have swallowed the error.
  void SetBroken(int) { throw std::runtime_error("cannot be written"); }
  int Stamp() const { return m_Stamp; }
  void SetStamp(int v) { m_Stamp = v; }

 private:
  // Lets the registration below name the private m_Stamp.
  ENGINE_TYPE_ACCESS;
  int m_Speed = 0;   // reached through the property only
  int m_Stamp = 0;   // a property and a field over the same state
};

// Shares the base and a field named count with CopySource, so only the run-time type tells that a
// copy between them must be refused.
class OtherCopy : public CopyBase {
 public:
  int count = 0;
};

class DestroyCounter : public Engine::Behaviour {
 public:
  // Static, so the count outlives the components that raise it. Nothing here sets it back to 0,
  // and the expected 3 relies on a single test using this type.
  static inline int destroyed = 0;
 protected:
  void OnDestroy() override { ++destroyed; }
};

}  // namespace ObjectsTestTypes

// Reflection sees only what is registered here. In CopySource the failing Broken comes before
// Speed and Stamp, so their arrival proves that copying continued. m_Speed isn't listed as a field
// and can be copied only through its property, while m_Stamp is reachable both ways.
ENGINE_TYPE(ObjectsTestTypes::CopyBase, type.Base<Engine::Behaviour>().Field("baseValue", &Self::baseValue);)
ENGINE_TYPE(ObjectsTestTypes::CopySource,
  type.Base<ObjectsTestTypes::CopyBase>()
      .Property("Broken", &Self::Broken, &Self::SetBroken)
      .Property("Speed", &Self::Speed, &Self::SetSpeed)
      .Property("Stamp", &Self::Stamp, &Self::SetStamp)
      .Field("count", &Self::count)
      .Field("label", &Self::label)
      .Field("m_Stamp", &Self::m_Stamp, Engine::MemberFlags::Private);
)
ENGINE_TYPE(ObjectsTestTypes::OtherCopy, type.Base<ObjectsTestTypes::CopyBase>().Field("count", &Self::count);)

namespace {

using namespace ObjectsTestTypes;
using Engine::GameObject;
using Engine::Ref;
using Engine::Transform;
using Engine::Vector2;
using Engine::Vector3;
using Objects = Game::Core::Utility::Objects;
using UtilityObjects = TestSupport::EngineFixture;

// Lists the direct children in sibling order, which is what the hierarchy sort changes.
std::vector<std::string> ChildNames(const Ref<Transform>& t) {
  std::vector<std::string> names;
  for (auto& c : t->Children()) names.push_back(c->GetName());
  return names;
}

std::vector<std::string> Names(const std::vector<Ref<GameObject>>& gos) {
  std::vector<std::string> names;
  for (auto& g : gos) names.push_back(g->GetName());
  return names;
}

// --- copies ------------------------------------------------------------------

TEST_F(UtilityObjects, GetCopyOfCopiesDeclaredPropertiesThenFieldsAndSwallowsPropertyErrors) {
  auto source = GameObject::Create("src")->AddComponent<CopySource>();
  source->baseValue = 5;
  source->count = 3;
  source->label = "copied";
  source->SetSpeed(9);
  source->SetStamp(4);
  auto target = GameObject::Create("dst")->AddComponent<CopySource>();

  Ref<CopySource> result = Objects::GetCopyOf<CopySource>(target, source);
  // On success the helper returns the target itself, so the result can be used in place of it.
  ASSERT_EQ(result, target);
  EXPECT_EQ(target->count, 3);
  EXPECT_EQ(target->label, "copied");
  EXPECT_EQ(target->Speed(), 9);      // after the failing property
  EXPECT_EQ(target->Stamp(), 4);
  // The source holds 5 here. Only members declared on the run-time type are copied, so a component
  // with registered base fields needs them set separately.
  EXPECT_EQ(target->baseValue, 0);    // declared on the base: not copied
  EXPECT_EQ(target->GetName(), "dst");
}

TEST_F(UtilityObjects, GetCopyOfBetweenDifferentRunTimeTypesCopiesNothing) {
  auto source = GameObject::Create("src")->AddComponent<CopySource>();
  source->count = 3;
  auto other = GameObject::Create("dst")->AddComponent<OtherCopy>();
  other->count = 1;

  // Both fit the requested CopyBase, but their run-time types differ. The result is an empty
  // reference, and not even the field name they share is copied.
  EXPECT_FALSE(Objects::GetCopyOf<CopyBase>(other, source).IsPresent());
  EXPECT_EQ(other->count, 1);
}

TEST_F(UtilityObjects, AddComponentWithASubtypeTemplateLeavesADefaultComponent) {
  auto source = GameObject::Create("src")->AddComponent<CopySource>();
  source->baseValue = 8;
  auto go = GameObject::Create("dst");

  // The component is added before the copy is tried. The copy is refused because the template is a
  // CopySource and the new component a plain CopyBase, so the caller gets an empty reference while
  // the component stays on the object.
  EXPECT_FALSE(Objects::AddComponent<CopyBase>(go, source).IsPresent());
  auto added = go->GetComponents<CopyBase>();
  ASSERT_EQ(added.size(), 1u);
  const CopyBase& first = *added[0].Get();
  // typeid on a reference to a polymorphic object gives its run-time type, so a CopySource would
  // be told apart here.
  EXPECT_EQ(typeid(first), typeid(CopyBase));
  EXPECT_EQ(added[0]->baseValue, 0);

  auto same = GameObject::Create("same")->AddComponent<CopySource>();
  same->count = 6;
  // With equal types the copy succeeds, and the new component comes back with the template's
  // count.
  Ref<CopySource> copy = Objects::AddComponent<CopySource>(go, same);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->count, 6);
}

// --- children ------------------------------------------------------------------

TEST_F(UtilityObjects, ClearChildrenIsImmediateWhileTheExtensionWaitsForTheFrameEnd) {
  auto parent = GameObject::Create("parent")->GetTransform();
  for (const char* n : {"a", "b", "c"}) {
    auto child = GameObject::Create(n);
    child->AddComponent<DestroyCounter>();
    child->GetTransform()->SetParent(parent);
  }
  auto grandchild = GameObject::Create("g");
  // Has no counter of its own, so the count stays at 3 while its disappearance shows that whole
  // subtrees are destroyed.
  grandchild->GetTransform()->SetParent(parent->GetChild(0));
  Objects::ClearChildren(parent);
  EXPECT_EQ(parent->ChildCount(), 0);
  EXPECT_EQ(DestroyCounter::destroyed, 3);
  EXPECT_FALSE(grandchild);

  for (const char* n : {"d", "e"}) GameObject::Create(n)->GetTransform()->SetParent(parent);
  auto kept = parent->GetChild(0);
  Game::Core::TransformExtensions::ClearChildren(parent);
  // The extension only schedules the destruction. Until the Step the children still count, can be
  // found by name and test as alive, so code that refills the parent in the same frame would see
  // old and new children together.
  EXPECT_EQ(parent->ChildCount(), 2);
  EXPECT_TRUE(kept);
  EXPECT_EQ(Objects::SearchChild(parent, "e")->GetName(), "e");
  Step();
  EXPECT_EQ(parent->ChildCount(), 0);
  EXPECT_FALSE(kept);
}

TEST_F(UtilityObjects, SearchChildIsDepthFirstPreOrderFromTheTargetItself) {
  auto root = GameObject::Create("root")->GetTransform();
  auto a = GameObject::Create("a")->GetTransform();
  auto deep = GameObject::Create("x")->GetTransform();
  auto b = GameObject::Create("x")->GetTransform();
  a->SetParent(root);
  deep->SetParent(a);
  b->SetParent(root);

  EXPECT_EQ(Objects::SearchChild(root, "root"), root);
  // The walk finishes the subtree of "a" before it turns to the next child of the root. Both
  // candidates are called "x", so the reference shows which one was met first.
  EXPECT_EQ(Objects::SearchChild(root, "x"), deep);  // under the first child, before the second
  EXPECT_FALSE(Objects::SearchChild(root, "X").IsPresent());
  EXPECT_THROW(Objects::SearchChild(nullptr, "x"), Engine::MissingObjectError);
}

TEST_F(UtilityObjects, SearchChildsPartNameLooksAtAliveDirectChildrenOnly) {
  auto root = GameObject::Create("root")->GetTransform();
  for (const char* n : {"Item_1", "Other", "Item_2"}) GameObject::Create(n)->GetTransform()->SetParent(root);
  // Sits under "Other", one level too deep, so its matching name must not be found.
  GameObject::Create("Item_deep")->GetTransform()->SetParent(root->GetChild(1));
  auto inactive = GameObject::Create("Item_off");
  inactive->SetActive(false);
  inactive->GetTransform()->SetParent(root);

  auto items = Objects::SearchChildsPartName(root, "Item");
  EXPECT_EQ(items.size(), 3u);  // inactive children are alive too
  EXPECT_EQ(items[0]->GetName(), "Item_1");
  EXPECT_EQ(items[1]->GetName(), "Item_2");
  // An empty part matches any name, which gives the four direct children and still leaves out the
  // deeper one.
  EXPECT_EQ(Objects::SearchChildsPartName(root, "").size(), 4u);
  // Matching is case-sensitive.
  EXPECT_TRUE(Objects::SearchChildsPartName(root, "item").empty());
}

// --- transforms -----------------------------------------------------------------

TEST_F(UtilityObjects, ResetTransformResetsTheLocalPlacement) {
  auto t = GameObject::Create("t")->GetTransform();
  t->SetLocalPosition({1, 2, 3});
  t->SetLocalEulerAngles({10, 20, 30});
  t->SetLocalScale({2, 2, 2});
  Objects::ResetTransform(t);
  EXPECT_EQ(t->LocalPosition(), Vector3::Zero());
  EXPECT_EQ(t->LocalRotation(), Engine::Quaternion::Identity());
  EXPECT_EQ(t->LocalScale(), Vector3::One());
}

TEST_F(UtilityObjects, RectangleResetClearsOffsetsOnlyWhenStretchedOnBothAxes) {
  struct Case {
    Vector2 anchorMin, anchorMax;
    bool offsetsCleared;
  };
  // Stretched means that the anchors differ on an axis. The second case differs on x only and must
  // be treated like the point anchor, which keeps the size.
  const Case cases[] = {
      {{0, 0}, {1, 1}, true},           // stretched on both axes
      {{0, 0}, {1, 0}, false},          // stretched on x only
      {{0.5f, 0.5f}, {0.5f, 0.5f}, false},  // anchored to a point
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.anchorMin << "-" << c.anchorMax);
    auto rect = GameObject::CreateUI("ui")->GetRectTransform();
    rect->SetAnchorMin(c.anchorMin);
    rect->SetAnchorMax(c.anchorMax);
    rect->SetOffsetMin({5, 5});
    // The rectangle's size delta is -3 - 5 = -8 on each axis, and its anchored position is the
    // middle of the offsets, (5 - 3) / 2 = 1.
    rect->SetOffsetMax({-3, -3});  // asymmetric: the anchored position is (1, 1)
    ASSERT_EQ(rect->AnchoredPosition(), Vector2(1, 1));
    rect->SetLocalScale({3, 3, 3});
    Game::Core::TransformExtensions::Reset(rect);
    EXPECT_EQ(rect->AnchoredPosition(), Vector2::Zero());
    EXPECT_EQ(rect->LocalScale(), Vector3::One());
    if (c.offsetsCleared) {
      EXPECT_EQ(rect->OffsetMin(), Vector2::Zero());
      EXPECT_EQ(rect->OffsetMax(), Vector2::Zero());
    } else {
      EXPECT_EQ(rect->SizeDelta(), Vector2(-8, -8));  // the rectangle itself is kept
      // Moving the anchored position from 1 to 0 shifts both offsets by -1, so 5 becomes 4 while
      // the size delta stays at -8.
      EXPECT_EQ(rect->OffsetMin(), Vector2(4, 4));
    }
  }
}

// --- creation and layers ----------------------------------------------------------

TEST_F(UtilityObjects, InstantiateByNameAttachesResetsAndTakesTheLayer) {
  auto parent = GameObject::Create("parent");
  parent->SetLayer(5);
  parent->GetTransform()->SetPosition({10, 0, 0});
  auto child = Objects::InstantiateGameObject(parent, "child");
  EXPECT_EQ(child->GetName(), "child");
  EXPECT_EQ(child->GetTransform()->GetParent(), parent->GetTransform());
  // The parent stands at x = 10, so a local position of zero means the child was placed on the
  // parent and not left at the world origin.
  EXPECT_EQ(child->GetTransform()->LocalPosition(), Vector3::Zero());
  EXPECT_EQ(child->Layer(), 5);

  // Without a parent the new object becomes a root and has layer 0.
  auto loose = Objects::InstantiateGameObject(nullptr, "loose");
  EXPECT_FALSE(loose->GetTransform()->GetParent().IsPresent());
  EXPECT_EQ(loose->Layer(), 0);
}

TEST_F(UtilityObjects, InstantiateCopyGivesTheLayerToTheCopyOnly) {
  auto original = GameObject::Create("tmpl");
  original->GetTransform()->SetLocalPosition({4, 4, 4});
  auto inner = GameObject::Create("inner");
  inner->SetLayer(2);
  inner->GetTransform()->SetParent(original->GetTransform());
  auto parent = GameObject::Create("parent");
  parent->SetLayer(7);

  auto copy = Objects::InstantiateGameObject(parent, original);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->GetTransform()->GetParent(), parent->GetTransform());
  EXPECT_EQ(copy->GetTransform()->LocalPosition(), Vector3::Zero());
  EXPECT_EQ(copy->Layer(), 7);
  // Only the top of the copy takes the parent's layer 7; the nested object keeps its 2. Moving a
  // whole subtree needs SetLayerRecursively.
  EXPECT_EQ(copy->GetTransform()->GetChild(0)->GetGameObject()->Layer(), 2);

  auto unparented = Objects::InstantiateGameObject(nullptr, original);
  // With no parent given, the copy keeps the original's placement instead of being reset.
  EXPECT_EQ(unparented->GetTransform()->LocalPosition(), Vector3(4, 4, 4));
}

TEST_F(UtilityObjects, SetLayerRecursivelyReachesInactiveDescendants) {
  auto root = GameObject::Create("root");
  auto off = GameObject::Create("off");
  off->SetActive(false);
  off->GetTransform()->SetParent(root->GetTransform());
  auto deep = GameObject::Create("deep");
  deep->GetTransform()->SetParent(off->GetTransform());
  Objects::SetLayerRecursively(root, 9);
  EXPECT_EQ(root->Layer(), 9);
  EXPECT_EQ(off->Layer(), 9);
  EXPECT_EQ(deep->Layer(), 9);

  Engine::DestroyImmediate(root);
  // A destroyed object and a null one are both ignored without an error.
  EXPECT_NO_THROW(Objects::SetLayerRecursively(root, 1));
  EXPECT_NO_THROW(Objects::SetLayerRecursively(nullptr, 1));
}

// --- activation ---------------------------------------------------------------------

TEST_F(UtilityObjects, TabSwitchDeactivatesAliveElementsBeforeAnythingElse) {
  std::vector<Ref<GameObject>> tabs{GameObject::Create("a"), GameObject::Create("b"), GameObject::Create("c")};
  Engine::DestroyImmediate(tabs[1]);  // skipped, not an error
  int calls = 0;

  // Elements are switched off first, then the callback runs, and only then is the chosen element
  // looked up and switched on. The checks below depend on this order.
  EXPECT_EQ(Objects::SetObjectArrayOneActive(tabs, 2, [&] { ++calls; }), tabs[2]);
  EXPECT_FALSE(tabs[0]->IsActiveSelf());
  EXPECT_TRUE(tabs[2]->IsActiveSelf());

  // Index -1 means no selection: everything is switched off, the callback still runs and an empty
  // reference comes back.
  EXPECT_FALSE(Objects::SetObjectArrayOneActive(tabs, -1, [&] { ++calls; }).IsPresent());
  EXPECT_FALSE(tabs[2]->IsActiveSelf());
  EXPECT_EQ(calls, 2);

  tabs[0]->SetActive(true);
  // Index 3 is one past the end. The error comes only after the elements were switched off and the
  // callback ran, so a caller who catches it is left with no active tab.
  EXPECT_THROW(Objects::SetObjectArrayOneActive(tabs, 3, [&] { ++calls; }), Engine::ArgumentOutOfRangeError);
  EXPECT_FALSE(tabs[0]->IsActiveSelf());
  EXPECT_EQ(calls, 3);
  EXPECT_THROW(Objects::SetObjectArrayOneActive(tabs, 1), Engine::MissingObjectError);  // a destroyed tab
}

TEST_F(UtilityObjects, ActiveFlagHelpersAndIdentity) {
  auto a = GameObject::Create("a");
  auto b = GameObject::Create("b");
  Objects::SetObjectArrayActive({a, b}, false);
  EXPECT_FALSE(a->IsActiveSelf());
  Objects::SetObjectActiveToggle(a);
  EXPECT_TRUE(a->IsActiveSelf());
  // Two separate references to one object compare as equal, since the object counts and not the
  // reference.
  EXPECT_TRUE(Objects::CompareGameObject(a, Ref<GameObject>(a)));
  EXPECT_FALSE(Objects::CompareGameObject(a, b));
  EXPECT_THROW(Objects::CompareGameObject(a, nullptr), Engine::MissingObjectError);
}

// --- ordering by name -----------------------------------------------------------------

// Builds the environment's locale "en_US.UTF-8" in a temporary folder and
// points the process at it, so ordering follows a real culture's rules.
bool UseEnglishLocale(const TestSupport::TempDir& dir) {
  // The quotes keep a folder path with spaces in one piece, and the redirection keeps the tool's
  // messages out of the test output.
  const std::string command = "localedef -i en_US -f UTF-8 '" + (dir / "en_US.UTF-8").string() + "' >/dev/null 2>&1";
  // Returns before the environment is touched, so a failed build leaves the locale settings as
  // they were.
  if (std::system(command.c_str()) != 0) return false;
  // LOCPATH tells glibc where to look for compiled locales, and LC_ALL overrides the other locale
  // variables. Both are set for the whole process.
  setenv("LOCPATH", dir.Path().c_str(), 1);
  setenv("LC_ALL", "en_US.UTF-8", 1);
  return true;
}

TEST_F(UtilityObjects, SortingFollowsTheCurrentLocaleNotTheBytes) {
  TestSupport::TempDir dir;
  // Skips instead of failing, because the tool or its source data may not be installed on the
  // machine.
  if (!UseEnglishLocale(dir)) GTEST_SKIP() << "localedef cannot build en_US.UTF-8 here";

  std::vector<Ref<GameObject>> gos{GameObject::Create("banana"), GameObject::Create("Cherry"), GameObject::Create("apple")};
  Objects::SortGameObjectArray(gos);
  EXPECT_EQ(Names(gos), (std::vector<std::string>{"apple", "banana", "Cherry"}));  // bytes would put "Cherry" first

  auto parent = GameObject::Create("parent")->GetTransform();
  parent->SetPosition({1, 0, 0});
  for (const char* n : {"zeta", "Alpha", "beta"}) {
    auto child = GameObject::Create(n)->GetTransform();
    child->SetParent(parent);
    // Sets a world position whose x is the code of the first letter, so each child can be
    // recognised by its place after sorting. The parent is off the origin, so local and world
    // values differ.
    child->SetPosition({static_cast<float>(n[0]), 2, 0});
  }
  Objects::SortHierarchyObjectChildByName(parent);
  EXPECT_EQ(ChildNames(parent), (std::vector<std::string>{"Alpha", "beta", "zeta"}));
  // After sorting, index 1 is "beta", so x must still be the code of 'b'. Reordering siblings may
  // change their index but not where they stand.
  EXPECT_EQ(parent->GetChild(1)->Position(), Vector3(static_cast<float>('b'), 2, 0));  // world placement kept
}

TEST_F(UtilityObjects, AnUnavailableLocaleFallsBackToTheClassicOrder) {
  // Names a locale that can't be loaded. The helpers have to carry on instead of passing the
  // failure to the caller.
  setenv("LC_ALL", "xx_XX.NOPE", 1);
  std::vector<Ref<GameObject>> gos{GameObject::Create("b"), GameObject::Create("a"), GameObject::Create("B")};
  EXPECT_NO_THROW(Objects::SortGameObjectArray(gos));
  // The classic order compares character codes, so the capital "B" (66) comes before "a" (97) and
  // "b" (98).
  EXPECT_EQ(Names(gos), (std::vector<std::string>{"B", "a", "b"}));
  auto root = GameObject::Create("root")->GetTransform();
  GameObject::Create("Item")->GetTransform()->SetParent(root);
  // The name search must work under the same unusable locale. The part "te" lies inside "Item", so
  // a match needn't be at the start of the name.
  EXPECT_EQ(Objects::SearchChildsPartName(root, "te").size(), 1u);
}

}  // namespace
