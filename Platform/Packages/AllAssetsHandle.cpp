/*
 * Returns the key's hold to a still living package at most once, then empties and invalidates the
 * handle.
 */
#include "Platform/Packages/AllAssetsHandle.h"

#include "Platform/Packages/ResourcePackage.h"

namespace Platform::Packages {

void AllAssetsHandle::Release() {
  if (!IsValid()) return;
  if (m_Holds)
    if (auto package = m_Package.lock()) package->ReleaseHold(m_Key);
  m_Holds = false;
  m_Assets.clear();
  MarkReleased();
}

}  // namespace Platform::Packages
