// The demo game's use of the channel SDK: SdkDemo goes through the facade as
// a game's start-up does - initialise, log in, pay for an item, read the
// distinct id - and logs what it saw. Without a native side the facade runs
// the simulation. The login's access token is never written to the log.
#include <memory>
#include <string>

#include "Engine/Core/Log.h"
#include "Engine/Core/Object.h"
#include "Engine/Reflection/TypeBuilder.h"
#include "Engine/Scene/Behaviour.h"
#include "Scripts/NativeSdk/SdkManager.h"

#ifndef DEMO_CODE_VERSION
#define DEMO_CODE_VERSION 1
#endif

namespace Demo {

class SdkDemo : public Engine::Behaviour {
 protected:
  void OnStart() override {
    auto self = Engine::RefOf(this);
    auto sdk = NativeSdk::SdkManager::Instance();
    sdk->InitSdk([self](const NativeSdk::OptionalText&) {
      if (self) self->LogIn();
    }, [self](const NativeSdk::OptionalText& error) {
      if (self) self->Fail("initialising", error);
    });
  }

 private:
  void LogIn() {
    auto self = Engine::RefOf(this);
    NativeSdk::SdkManager::Instance()->Login([self](const NativeSdk::OptionalText&) {
      if (self) self->Pay();
    }, [self](const NativeSdk::OptionalText& error) {
      if (self) self->Fail("logging in", error);
    });
  }

  void Pay() {
    auto sdk = NativeSdk::SdkManager::Instance();
    const auto& user = sdk->UserData();
    m_Account = user && user->user_id ? *user->user_id : std::string("(none)");
    NativeSdk::PaymentInfo payment;
    payment.productId = DEMO_CODE_VERSION >= 2 ? "gems_120" : "gems_60";
    payment.productName = DEMO_CODE_VERSION >= 2 ? "120 gems" : "60 gems";
    payment.price = DEMO_CODE_VERSION >= 2 ? 12 : 6;
    payment.totalPrice = payment.price;
    payment.orderId = "demo-order-1";
    payment.roleId = m_Account;
    m_Item = *payment.productName;
    m_Price = payment.price;
    auto self = Engine::RefOf(this);
    sdk->Pay(payment, [self](const NativeSdk::OptionalText&) {
      if (self) self->ReadDistinctId();
    }, [self](const NativeSdk::OptionalText& error) {
      if (self) self->Fail("paying", error);
    });
  }

  void ReadDistinctId() {
    auto self = Engine::RefOf(this);
    NativeSdk::SdkManager::Instance()->GetDistinctId([self](const NativeSdk::OptionalText& id) {
      if (!self) return;
      Engine::Log::Info("[DemoGame] Sdk: initialised, logged in as account " + self->m_Account +
                        " (token withheld), paid " + std::to_string(self->m_Price) + " for " + self->m_Item +
                        ", distinct id " + id.value_or("(none)") + ".");
    });
  }

  void Fail(const std::string& step, const NativeSdk::OptionalText& error) {
    Engine::Log::Info("[DemoGame] Sdk: failed while " + step + ": " + error.value_or("no reason given") + ".");
  }

  std::string m_Account;
  std::string m_Item;
  int m_Price = 0;
};

}  // namespace Demo

ENGINE_TYPE(Demo::SdkDemo)
