// Game::Core::IContext: the contract of a registry of models and systems:
// one object per class. The typed operations are templates over the virtual
// ones, which take the class as a key (Detail::ClassKeyOf).
//
//   ctx.RegisterModel(std::make_shared<PlayerModel>());
//   std::shared_ptr<PlayerModel> m = ctx.GetModel<PlayerModel>();
//
// Objects are held by shared pointer; the registry neither creates nor
// disposes them. See BaseContext<T> for the behaviour.
#pragma once

#include <concepts>
#include <memory>
#include <typeinfo>

#include "Scripts/Core/Base/ClassKey.h"
#include "Scripts/Core/Base/IModel.h"
#include "Scripts/Core/Base/ISystem.h"

namespace Game::Core {

class IContext {
 public:
  virtual ~IContext() = default;

  template <std::derived_from<IModel> T>
  std::shared_ptr<T> GetModel() {
    return std::dynamic_pointer_cast<T>(GetModel(Detail::ClassKeyOf(typeid(T))));
  }
  template <std::derived_from<IModel> T>
  void RegisterModel(std::shared_ptr<T> model) {
    RegisterModel(std::shared_ptr<IModel>(std::move(model)));
  }
  template <std::derived_from<ISystem> T>
  std::shared_ptr<T> GetSystem() {
    return std::dynamic_pointer_cast<T>(GetSystem(Detail::ClassKeyOf(typeid(T))));
  }
  template <std::derived_from<ISystem> T>
  void RegisterSystem(std::shared_ptr<T> system) {
    RegisterSystem(std::shared_ptr<ISystem>(std::move(system)));
  }

  // The model registered under exactly `key`'s class, or null.
  virtual std::shared_ptr<IModel> GetModel(const Detail::ClassKey& key) = 0;
  // Registers `model` under its run-time class.
  virtual void RegisterModel(std::shared_ptr<IModel> model) = 0;
  // The system registered under exactly `key`'s class; throws when missing.
  virtual std::shared_ptr<ISystem> GetSystem(const Detail::ClassKey& key) = 0;
  // Registers `system` under its run-time class.
  virtual void RegisterSystem(std::shared_ptr<ISystem> system) = 0;
};

}  // namespace Game::Core
