/*
 * Loads one scene after another to show that the component carries its own object and its listed
 * targets over, while an unlisted object goes with its scene.
 */
#include "Scripts/Core/Utilities/DontDestroy.h"

#include <gtest/gtest.h>

#include "Engine/Scene/GameObject.h"
#include "Engine/Scene/SceneManager.h"
#include "Engine/Reflection/TypeRegistry.h"
#include "Tests/Support/EngineFixture.h"

namespace {

using Engine::GameObject;
using Engine::SceneManager;
using Game::Core::DontDestroy;
using DontDestroys = TestSupport::EngineFixture;

TEST_F(DontDestroys, KeepsItsObjectAndItsTargetsAcrossSceneLoads) {
  // Gives the objects below a scene of their own, which the second load then replaces.
  SceneManager::Load({"First", {}});
  auto holder = GameObject::Create("holder");
  holder->SetActive(false);  // fill the targets before the creation step runs
  auto keeper = holder->AddComponent<DontDestroy>();
  auto target = GameObject::Create("target");
  // The control: were it to survive as well, the test would prove nothing about the component.
  auto left = GameObject::Create("left");
  keeper->m_Targets = {target};
  holder->SetActive(true);

  SceneManager::Load({"Second", {}});
  EXPECT_TRUE(holder);
  EXPECT_TRUE(target);
  EXPECT_FALSE(left);
  EXPECT_EQ(Engine::TypeName<DontDestroy>(), "Game.Core.DontDestroy");
}

}  // namespace
