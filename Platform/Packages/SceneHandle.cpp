/*
 * Builds the loaded scene from its text once that has been read, then activates or unloads it
 * through the scene manager.
 */
#include "Platform/Packages/SceneHandle.h"

#include <stdexcept>

#include "Engine/Core/Log.h"
#include "Platform/Packages/AssetLoaders.h"
#include "Platform/Packages/Detail/LoadFailure.h"
#include "Platform/Packages/PackageManager.h"

namespace Platform::Packages {

void SceneHandle::Update() {
  // Does nothing until the text has been read and the suspend flag is cleared.
  if (IsDone() || !m_Read || m_Suspended) return;
  const std::string text = std::move(m_Text);
  m_Text.clear();
  auto loader = AssetLoaders::Scenes();
  try {
    // Thrown inside the try, so a missing loader fails the handle the same way as a text that does
    // not build.
    if (!loader) throw std::runtime_error("no scene loader is registered");
    m_Scene = loader->Load(m_Key, text, m_Mode, m_Physics);
  } catch (const std::exception& e) {
    return Detail::FailLoad(m_Key, m_File, *this, "The scene '" + m_Key + "' failed to build: " + e.what());
  }
  Succeed();
}

void SceneHandle::ActivateScene() {
  if (!m_Scene || !m_Scene->IsLoaded()) {
    Engine::Log::Warning("[Packages] The scene '" + m_Key + "' is not loaded and cannot be activated.");
    return;
  }
  Engine::SceneManager::SetActiveScene(m_Scene);
}

std::shared_ptr<AsyncOperation> SceneHandle::UnloadAsync() {
  struct Operation : AsyncOperation {};
  auto op = std::make_shared<Operation>();
  PackageManager::Track(op);
  // The posted task holds copies, not the handle, so it does not depend on the handle's lifetime.
  // A null scene makes the operation fail.
  auto scene = m_Scene;
  std::string key = m_Key;
  PackageManager::Post([op, scene, key] {
    if (scene && Engine::SceneManager::Unload(scene)) op->Succeed();
    else op->Fail("The scene '" + key + "' is not loaded.");
  });
  return op;
}

}  // namespace Platform::Packages
