// Game::Core::IPool<T>: a pool of reusable reference elements: Get hands
// one out, Release takes it back, Clear lets the held ones go, Dispose ends
// the pool.
#pragma once

#include "Scripts/Core/Common/IDisposable.h"

namespace Game::Core {

template <class T>
class IPool : public IDisposable {
 public:
  virtual void Clear() = 0;
  virtual T Get() = 0;
  virtual void Release(T element) = 0;
};

}  // namespace Game::Core
