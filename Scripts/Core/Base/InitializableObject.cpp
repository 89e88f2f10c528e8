/*
 * Gives components the guarded life cycle by composition: public calls go to the carrier, whose
 * checks decide whether the owner's hook runs. The flag lives in the carrier alone, so
 * SetInitialized and both Dispose forms act on the same state.
 */
#include "Scripts/Core/Base/InitializableObject.h"

#include "Engine/Core/Object.h"
#include "Engine/Reflection/TypeBuilder.h"
#include "Engine/Scene/GameObject.h"

namespace Game::Core {

// The carrier: runs Initializable's checks and forwards the hooks to its owner.
class InitializableObject::InitializableDelagate final : public Initializable {
 public:
  explicit InitializableDelagate(InitializableObject& owner) : m_Owner(owner) {}

 protected:
  void OnInitialize() override { m_Owner.OnInitialize(); }
  void OnDispose() override { m_Owner.OnDispose(); }

 private:
  InitializableObject& m_Owner;
};

InitializableObject::InitializableObject() : m_Delegate(std::make_unique<InitializableDelagate>(*this)) {}
InitializableObject::~InitializableObject() = default;

bool InitializableObject::Initialized() const { return m_Delegate->Initialized(); }
void InitializableObject::SetInitialized(bool value) { m_Delegate->SetInitialized(value); }
void InitializableObject::Init() { m_Delegate->Init(); }
void InitializableObject::Dispose() { m_Delegate->Dispose(); }

void InitializableObject::Dispose(bool destroyGo) {
  // Tested here as well so that a repeated call stays silent, where the carrier would warn, and
  // never reaches the destruction below.
  if (!m_Delegate->Initialized()) return;
  m_Delegate->Dispose();
  if (destroyGo) Engine::Destroy(GetGameObject().Get());
}

}  // namespace Game::Core

ENGINE_TYPE(Game::Core::InitializableObject,
            type.Base<Engine::Behaviour>().Interface<Game::Core::IInitializable>().Abstract();)
