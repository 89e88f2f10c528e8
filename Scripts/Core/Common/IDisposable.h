// Game::Core::IDisposable: the disposal contract: one operation that lets an
// object give up what it holds (a pooled instance goes back to its pool, a
// tracked instance is destroyed, a pool empties itself).
#pragma once

namespace Game::Core {

class IDisposable {
 public:
  virtual ~IDisposable() = default;
  virtual void Dispose() = 0;
};

}  // namespace Game::Core
