/*
 * Runs the UI components on scene objects and reads their results back through the public
 * accessors. The tests cover lookup by path, the clamping of values, button listeners, and what
 * survives copying an object or passing it through a document. The fixture supplies the engine
 * around each test, and its helper builds parent and child trees. Two tests go through document
 * text, one for a template and one for a whole scene, so they also depend on the reflected type
 * names and field names used there.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "Engine/Assets/Documents.h"
#include "Engine/Assets/Instantiate.h"
#include "Engine/Scene/GameObject.h"
#include "Engine/Scene/SceneManager.h"
#include "Engine/Reflection/TypeRegistry.h"
#include "Engine/UI/AlphaGroup.h"
#include "Engine/UI/Button.h"
#include "Engine/UI/Label.h"
#include "Engine/UI/Slider.h"
#include "Engine/UI/Visual.h"
#include "Tests/Support/EngineFixture.h"

using namespace Engine;
using namespace Engine::UI;

namespace {

class Widgets : public TestSupport::EngineFixture {
 public:
  // A UI child of `parent` named `name`.
  static Ref<GameObject> Child(const Ref<GameObject>& parent, const std::string& name) {
    auto go = GameObject::CreateUI(name);
    go->GetTransform()->SetParent(parent->GetTransform(), false);
    return go;
  }
};

// Paths are relative to the transform that is searched and leave out its own name:
// "Progress/TxtTips" starts below the view, and "Menus/BtnConfirm" is looked up from the window
// found just before.
TEST_F(Widgets, AreFoundByPathUnderAView) {
  auto view = GameObject::CreateUI("View");
  auto progress = Child(view, "Progress");
  Child(progress, "TxtTips")->AddComponent<Label>()->SetText("tips");
  Child(progress, "SliderValue")->AddComponent<Slider>();
  auto tips = Child(view, "Tips");
  auto menus = Child(Child(tips, "Window"), "Menus");
  Child(menus, "BtnConfirm")->AddComponent<Button>();
  tips->SetActive(false);  // hidden windows are found too

  const Ref<Transform> root = view->GetTransform();
  ASSERT_TRUE(root->Find("Progress/TxtTips"));
  EXPECT_EQ(root->Find("Progress/TxtTips")->GetComponent<Label>()->Text(), "tips");
  EXPECT_TRUE(root->Find("Progress/SliderValue")->GetComponent<Slider>());
  Ref<Transform> window = root->Find("Tips/Window");
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->Find("Menus/BtnConfirm")->GetComponent<Button>());
  // A path whose last part does not exist gives an empty reference, even though its parent
  // "Progress" does exist.
  EXPECT_FALSE(root->Find("Progress/Missing"));
  EXPECT_TRUE(view->GetRectTransform().IsPresent());
}

TEST_F(Widgets, SliderAndAlphaGroupClampToZeroThroughOne) {
  auto go = GameObject::CreateUI("w");
  auto slider = go->AddComponent<Slider>();
  auto group = go->AddComponent<AlphaGroup>();
  // The defaults differ, 0 for the slider and 1 for the alpha group, and must be read before the
  // loop overwrites both.
  EXPECT_EQ(slider->Value(), 0.0f);
  EXPECT_EQ(group->Alpha(), 1.0f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Pairs of input and expected value, shared by both components: 1.7 reads back as 1 and -1 as 0.
  // The infinities go to the end on their side, and NaN, which compares false with every bound,
  // must come out as 0.
  const std::pair<float, float> cases[] = {{0.5f, 0.5f}, {1.7f, 1.0f}, {-1.0f, 0.0f}, {1.0f, 1.0f},
                                           {0.0f, 0.0f}, {nan, 0.0f},  {inf, 1.0f},   {-inf, 0.0f}};
  for (auto [in, out] : cases) {
    slider->SetValue(in);
    group->SetAlpha(in);
    EXPECT_EQ(slider->Value(), out) << in;
    EXPECT_EQ(group->Alpha(), out) << in;
  }
}

// What a label shows reaches a copy of its object and a template written
// from it; a label made without a colour is drawn white with no text. A
// label is found as the Visual it is.
TEST_F(Widgets, ALabelShowsItsTextAndColourInCopiesAndWrittenTemplates) {
  static_assert(std::is_base_of_v<Visual, Label>);
  auto label = GameObject::CreateUI("Tips")->AddComponent<Label>();
  label->SetText("正在初始化资源系统...");
  label->SetColor(Color(1.0f, 0.5f, 0.0f, 0.25f));
  // The lookup by base type must give this same label, not merely some visual.
  EXPECT_EQ(label->GetComponent<Visual>(), label);

  // Two routes to a second label: a direct copy, and a round trip through a written template. The
  // colour's parts are exact in binary floating point, so they can be compared for equality
  // afterwards.
  const Ref<Label> copied = Instantiate(label);
  const Ref<Label> fromTemplate =
      Instantiate(Documents::ReadTemplate(Documents::WriteTemplate(*label->GetGameObject()), "Tips"))
          ->GetComponent<Label>();
  for (const Ref<Label>& shown : {copied, fromTemplate}) {
    ASSERT_TRUE(shown);
    // Without this check, handing back the original label would satisfy the text and colour checks
    // below.
    EXPECT_NE(shown, label);
    EXPECT_EQ(shown->Text(), "正在初始化资源系统...");
    EXPECT_EQ(shown->GetColor(), Color(1.0f, 0.5f, 0.0f, 0.25f));
  }

  // The "fields" object is empty, so what is read afterwards comes from the label's own defaults.
  auto plain = Instantiate(Documents::ReadTemplate(R"({"document":"template","objects":[
      {"id":1,"name":"Plain","ui":true,"components":[{"id":2,"type":"Engine.UI.Label","fields":{}}]}]})",
                                                   "Plain"))
                   ->GetComponent<Label>();
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->Text(), "");
  EXPECT_EQ(plain->GetColor(), Color::White());
}

TEST_F(Widgets, ButtonListenersAreAddedRemovedAndInvokedInOrder) {
  auto button = GameObject::CreateUI("b")->AddComponent<Button>();
  // The listeners hold a reference to this local, so the button may only be clicked while the test
  // body runs.
  std::vector<std::string> calls;
  EventHandle first = button->Clicked().Add([&] { calls.push_back("first"); });
  button->Clicked().Add([&] { calls.push_back("second"); });
  EXPECT_TRUE(button->Click());
  EXPECT_TRUE(button->Clicked().Remove(first));
  // A handle works once: removing it again reports false and leaves the other listener in place.
  EXPECT_FALSE(button->Clicked().Remove(first));
  button->Clicked().Invoke();
  // The click adds "first" and "second"; the direct invoke, after the removal, adds only the last
  // "second".
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "second", "second"}));
  // An empty callback is refused when it is added, not when the button is clicked.
  EXPECT_THROW(button->Clicked().Add(nullptr), ArgumentNullError);
}

TEST_F(Widgets, ClickDoesNothingOnAButtonThatCannotBeUsed) {
  auto go = GameObject::CreateUI("b");
  auto button = go->AddComponent<Button>();
  int clicks = 0;
  button->Clicked().Add([&] { ++clicks; });
  struct Case {
    const char* name;
    bool interactable, enabled, active;
    int expected;
  };
  // The first row is the control; each other row turns off just one of the three conditions, so a
  // click that gets through points to that condition.
  const Case cases[] = {
      {"usable", true, true, true, 1},
      {"not interactable", false, true, true, 0},
      {"disabled", true, false, true, 0},
      {"inactive object", true, true, false, 0},
  };
  for (const auto& c : cases) {
    clicks = 0;
    // All three states are set for every row because the button is reused and would otherwise keep
    // the previous row's setting.
    button->SetInteractable(c.interactable);
    button->SetEnabled(c.enabled);
    go->SetActive(c.active);
    EXPECT_EQ(button->Click(), c.expected == 1) << c.name;
    EXPECT_EQ(clicks, c.expected) << c.name;
  }
  // Invoking the listeners directly ignores the button's state.
  button->Clicked().Invoke();
  // The last row left the count at 0 and the object inactive, so this 1 comes from the direct
  // invoke alone.
  EXPECT_EQ(clicks, 1);
}

TEST_F(Widgets, ListenersChangedDuringAClickCountFromTheRightMoment) {
  auto button = GameObject::CreateUI("b")->AddComponent<Button>();
  std::vector<std::string> calls;
  // Declared before the first listener, which captures it by reference, and filled in only once
  // the second one is added. The handle is therefore valid by the time a click reads it.
  EventHandle second;
  button->Clicked().Add([&] {
    calls.push_back("first");
    button->Clicked().Remove(second);                             // not called any more, also now
    button->Clicked().Add([&] { calls.push_back("added"); });  // called from the next click
  });
  second = button->Clicked().Add([&] { calls.push_back("second"); });
  button->Click();
  EXPECT_EQ(calls, (std::vector<std::string>{"first"}));
  calls.clear();
  button->Click();
  // The first listener runs again and adds another "added" listener, which has to wait for a third
  // click, so the word appears once here and not twice.
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "added"}));
}

TEST_F(Widgets, AreRegisteredSoDocumentsCreateThem) {
  for (const char* name : {"Engine.UI.Label", "Engine.UI.Slider", "Engine.UI.Button", "Engine.UI.AlphaGroup"}) {
    const TypeInfo* t = TypeRegistry::FindByFullName(name);
    ASSERT_NE(t, nullptr) << name;
    EXPECT_TRUE(t->IsComponent()) << name;
    EXPECT_TRUE(TypeOf<Behaviour>()->IsAssignableFrom(*t)) << name;
  }
  // An abstract base is registered for lookups and assignability, while the documents name
  // concrete types.
  EXPECT_TRUE(TypeOf<Visual>()->IsAbstract());
  EXPECT_TRUE(TypeOf<Visual>()->IsAssignableFrom(*TypeOf<Label>()));

  // Objects and components share one run of ids, and "parent" refers to an object's id: 4 and 6
  // sit under 2, which sits under 1.
  Documents::LoadSceneFromText(R"({"document":"scene","objects":[
      {"id":1,"name":"View","ui":true},
      {"id":2,"name":"Progress","ui":true,"parent":1,"components":[
        {"id":3,"type":"Engine.UI.AlphaGroup","fields":{"alpha":0.25}}]},
      {"id":4,"name":"TxtTips","ui":true,"parent":2,"components":[
        {"id":5,"type":"Engine.UI.Label","fields":{"text":"hello","color":{"r":1,"g":0,"b":0,"a":1}}}]},
      {"id":6,"name":"SliderValue","ui":true,"parent":2,"components":[
        {"id":7,"type":"Engine.UI.Slider","fields":{"value":1.5}}]},
      {"id":8,"name":"BtnConfirm","ui":true,"parent":1,"components":[
        {"id":9,"type":"Engine.UI.Button","fields":{"interactable":false}}]}]})",
                               "Launcher");
  // The scene's one alpha group is on "Progress", so its parent is the view.
  auto view = SceneManager::FindFirst<AlphaGroup>()->GetTransform()->GetParent();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->Find("Progress")->GetComponent<AlphaGroup>()->Alpha(), 0.25f);
  auto label = view->Find("Progress/TxtTips")->GetComponent<Label>();
  EXPECT_EQ(label->Text(), "hello");
  EXPECT_EQ(label->GetColor(), Color::Red());
  // The document says 1.5, so the range also holds for values that arrive through loading and not
  // through the setter.
  EXPECT_EQ(view->Find("Progress/SliderValue")->GetComponent<Slider>()->Value(), 1.0f);  // clamped
  auto button = view->Find("BtnConfirm")->GetComponent<Button>();
  EXPECT_FALSE(button->IsInteractable());
  EXPECT_FALSE(button->Click());
}

}  // namespace
