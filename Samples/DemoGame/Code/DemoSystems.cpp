// The demo game's use of the framework: each component below sits in the
// scene "Game", uses one part of the framework the way a game does and logs
// one line "[DemoGame] <Part>: <what it saw>".
//
//   CallQueueDemo    a worker thread hands its result to the main thread
//   TimersDemo       a timer and a repeat ticker owned by its scene object
//   RegistryDemo     a model and a system found by type in DemoContext
//   Player           raises score messages that the Scoreboard listens to
//   Scoreboard       one-shot and persistent handlers of those messages
//   PoolsDemo        coins taken from a pool, returned and taken again
//   ConditionsDemo   a condition from compact texts opens the bonus level
//   HeaderDemo       a network message header written and read back
//
// Code version 2 plays a different round: other scores, a longer ticker,
// another header session, and the bonus level opens.
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Engine/Core/Log.h"
#include "Engine/Core/Object.h"
#include "Engine/Core/ThreadId.h"
#include "Engine/Reflection/TypeBuilder.h"
#include "Engine/Scene/Behaviour.h"
#include "Engine/Scene/GameObject.h"
#include "Scripts/Core/Assets/Pooling/AssetPoolObjects.h"
#include "Scripts/Core/Base/BaseContext.h"
#include "Scripts/Core/Common/SingletonObject.h"
#include "Scripts/Core/Common/SyncContext.h"
#include "Scripts/Core/Events/EventManager.h"
#include "Scripts/Core/Networks/Sproto/Package.h"
#include "Scripts/Core/Timer/TimerExtensions.h"
#include "Scripts/Kits/ConditionKit/Config/StringConditionConfig.h"
#include "Scripts/Kits/ConditionKit/Core/Conditions/CompositeCondition.h"
#include "Scripts/Kits/ConditionKit/Core/Interfaces/ICondition.h"
#include "Scripts/Kits/ConditionKit/Core/Interfaces/IConditionFactory.h"
#include "DemoMessages.h"

#ifndef DEMO_CODE_VERSION
#define DEMO_CODE_VERSION 1
#endif

namespace Demo {

namespace {

constexpr bool kVersion2 = DEMO_CODE_VERSION >= 2;

void Say(const std::string& part, const std::string& text) { Engine::Log::Info("[DemoGame] " + part + ": " + text); }

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string out;
  char digits[4];
  for (uint8_t b : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", b);
    if (!out.empty()) out += ' ';
    out += digits;
  }
  return out;
}

}  // namespace

//----------------------------------------------------------------------------
// CallQueue
//----------------------------------------------------------------------------

class CallQueueDemo : public Engine::Behaviour {
 protected:
  void OnStart() override {
    // The queue's component records the main thread when it is made, here.
    Game::Core::SingletonObject<Game::Core::SyncContext>::Instance();
    const int32_t mainThread = Engine::CurrentThreadId();
    m_Worker = std::thread([mainThread] {
      int sum = 0;
      for (int i = 1; i <= 100; ++i) sum += i;
      const bool workerIsMain = Engine::CurrentThreadId() == mainThread;
      Game::Core::SyncContext::Call<int>(
          [workerIsMain](int result) {
            const bool onMain = Engine::CurrentThreadId() == Game::Core::SyncContext::MainThreadId();
            Say("CallQueue", "the worker thread" + std::string(workerIsMain ? " (the main thread!)" : "") +
                                 " summed 1..100 to " + std::to_string(result) + "; the result ran on " +
                                 (onMain ? "the main thread." : "another thread."));
          },
          sum);
    });
  }
  void OnDestroy() override { JoinWorker(); }

 public:
  // Also when the scene goes without a destroy step: a joinable thread must
  // not be destroyed.
  ~CallQueueDemo() override { JoinWorker(); }

 private:
  void JoinWorker() {
    if (m_Worker.joinable()) m_Worker.join();
  }

  std::thread m_Worker;
};

//----------------------------------------------------------------------------
// Timers
//----------------------------------------------------------------------------

class TimersDemo : public Engine::Behaviour {
 protected:
  void OnStart() override {
    auto self = Engine::RefOf<Engine::Object>(this);
    TimerExtensions::RegisterTimer(self, 0.2f, [this] { ++m_TimerFired; });
    const int repeats = kVersion2 ? 5 : 3;
    TimerExtensions::RegisterTimer(
        self, 0.15f, repeats, [this](int left) { m_Counts.push_back(left); },
        [this] {
          std::string counts;
          for (int c : m_Counts) counts += (counts.empty() ? "" : ", ") + std::to_string(c);
          const std::string fired = m_TimerFired == 0   ? "not fired yet"
                                    : m_TimerFired == 1 ? "fired once"
                                                        : "fired " + std::to_string(m_TimerFired) + " times";
          Say("Timers", "the ticker counted " + counts + " and completed; the 0.2 s timer had " + fired + ".");
        });
  }

 private:
  std::vector<int> m_Counts;
  int m_TimerFired = 0;
};

//----------------------------------------------------------------------------
// Registry
//----------------------------------------------------------------------------

class PlayerModel : public Game::Core::IModel {
 public:
  std::string name = "Ada";
  int level = kVersion2 ? 3 : 1;
};

class ScoreSystem : public Game::Core::ISystem {
 public:
  int Bonus(int level) const { return level * 10; }
};

class DemoContext : public Game::Core::BaseContext<DemoContext> {
 protected:
  void OnInitialize() override {
    RegisterModel(std::make_shared<PlayerModel>());
    RegisterSystem(std::make_shared<ScoreSystem>());
  }
};

class RegistryDemo : public Engine::Behaviour {
 protected:
  void OnStart() override {
    auto player = DemoContext::Instance().GetModel<PlayerModel>();
    auto scores = DemoContext::Instance().GetSystem<ScoreSystem>();
    if (!player || !scores) {
      Say("Registry", "DemoContext lost its model or system.");
      return;
    }
    Say("Registry", "DemoContext found PlayerModel (" + player->name + ", level " + std::to_string(player->level) +
                        ") and ScoreSystem (level bonus " + std::to_string(scores->Bonus(player->level)) +
                        ") by type.");
  }
};

//----------------------------------------------------------------------------
// Events
//----------------------------------------------------------------------------

// Listens for the player's scores: a one-shot handler takes the first, a
// persistent one (it survives a non-forced clear of the bus) adds them all
// and reports at the round's last score. It also greets the game's start.
class Scoreboard : public Engine::Behaviour {
 protected:
  void OnStart() override {
    using Game::Core::Events::EventManager;
    auto self = Engine::RefOf(this);
    EventManager::Listen<Scoreboard, GameStarted>(self, [](const GameStarted& message) {
      Engine::Log::Info("[DemoGame] Scoreboard ready for content " + message.contentVersion + ".");
    });
    EventManager::Listen<Scoreboard, ScoreMessage>(
        self, [this](const ScoreMessage& message) { m_First = message.points; }, /*once=*/true);
    EventManager::Listen<Scoreboard, ScoreMessage>(
        self,
        [this](const ScoreMessage& message) {
          ++m_Heard;
          m_Total += message.points;
          if (!message.last) return;
          Say("Events", "the scoreboard heard " + std::to_string(m_Heard) + " scores from the player, total " +
                            std::to_string(m_Total) + "; its one-shot handler took only the first (" +
                            (m_First ? std::to_string(*m_First) : std::string("none")) + ").");
        },
        /*once=*/false, /*excludeInactive=*/false, /*persistent=*/true);
  }

 private:
  std::optional<int> m_First;
  int m_Heard = 0;
  int m_Total = 0;
};

constexpr int kScores1[] = {10, 20};
constexpr int kScores2[] = {15, 25, 40};

// Raises the round's scores on the bus, one per frame from the second frame
// on (every listener has started by then).
class Player : public Engine::Behaviour {
 protected:
  void Update() override {
    const int* scores = kVersion2 ? kScores2 : kScores1;
    const int count = kVersion2 ? 3 : 2;
    if (++m_Frame < 2 || m_Next >= count) return;
    ScoreMessage message{scores[m_Next], m_Next + 1 == count};
    ++m_Next;
    Game::Core::Events::EventManager::Raise(message);
  }

 private:
  int m_Frame = 0;
  int m_Next = 0;
};

//----------------------------------------------------------------------------
// Pools
//----------------------------------------------------------------------------

class PoolsDemo : public Engine::Behaviour {
 public:
  std::string key = "Coin";
  int count = 3;

 protected:
  void OnStart() override {
    auto pools = Game::Core::SingletonObject<Game::Core::AssetPoolObjects>::Instance();
    pools->CreatePool(key, [self = Engine::RefOf(this)] {
      if (self) self->m_Ready = true;
    });
  }
  // The template's callback may run inside CreatePool, before the pool is
  // registered: the coins are taken in the frame after it.
  void Update() override {
    if (!m_Ready || m_Done) return;
    m_Done = true;
    auto pools = Game::Core::SingletonObject<Game::Core::AssetPoolObjects>::Instance();
    std::vector<Engine::Ref<Game::Core::AssetPoolReference>> taken = Take(*pools);
    std::set<const Engine::Object*> first;
    for (const auto& coin : taken) first.insert(coin.Get());
    for (const auto& coin : taken) pools->ReleaseAsset(key, coin);
    taken = Take(*pools);
    std::set<const Engine::Object*> second;
    for (const auto& coin : taken) second.insert(coin.Get());
    const bool same = first.size() == static_cast<size_t>(count) && first == second;
    Say("Pools", "took " + std::to_string(first.size()) + " " + key + ", returned them and took " +
                     std::to_string(second.size()) + " again: " +
                     (same ? "the same objects." : "different objects."));
    for (const auto& coin : taken) pools->ReleaseAsset(key, coin);
  }

 private:
  std::vector<Engine::Ref<Game::Core::AssetPoolReference>> Take(Game::Core::AssetPoolObjects& pools) {
    std::vector<Engine::Ref<Game::Core::AssetPoolReference>> taken;
    for (int i = 0; i < count; ++i) {
      auto coin = pools.GetAsset(key).As<Game::Core::AssetPoolReference>();
      if (coin) taken.push_back(coin);
    }
    return taken;
  }

  bool m_Ready = false;
  bool m_Done = false;
};

//----------------------------------------------------------------------------
// Conditions
//----------------------------------------------------------------------------

struct RoundState {
  int score = 0;
  int lives = 0;
  int level = 0;
};

using RoundCondition = std::shared_ptr<Kits::ConditionKit::Core::Interfaces::ICondition<RoundState>>;

// "At least" conditions on one value of the round: type 1 the score, type 2
// the lives, type 3 the level; parameter 1 is the least value.
class AtLeast : public Kits::ConditionKit::Core::Interfaces::ICondition<RoundState> {
 public:
  AtLeast(int32_t type, int32_t least) : m_Type(type), m_Least(least) {}
  bool Evaluate(const RoundState& state) override {
    const int value = m_Type == 1 ? state.score : m_Type == 2 ? state.lives : state.level;
    return value >= m_Least;
  }

 private:
  int32_t m_Type;
  int32_t m_Least;
};

class RoundConditionFactory
    : public Kits::ConditionKit::Core::Interfaces::IConditionFactory<RoundCondition,
                                                                      Kits::ConditionKit::Config::StringConditionConfig> {
 public:
  RoundCondition CreateCondition(const Kits::ConditionKit::Config::StringConditionConfig& config) override {
    const auto& parameters = config.Parameters();
    if (config.Type() < 1 || config.Type() > 3 || !parameters || !parameters->count(1)) return nullptr;
    return std::make_shared<AtLeast>(config.Type(), parameters->at(1));
  }
};

class ConditionsDemo : public Engine::Behaviour {
 protected:
  void OnStart() override {
    using Kits::ConditionKit::Config::StringConditionConfig;
    using Kits::ConditionKit::Core::Models::LogicalOperator;
    using Composite = Kits::ConditionKit::Core::Conditions::CompositeCondition<RoundState>;
    RoundConditionFactory factory;
    const std::string scoreText = "1:1=30", levelText = "3:1=3", livesText = "2:1=3";
    // The bonus level opens for score >= 30 and (level >= 3 or not lives >= 3).
    auto notLives = std::make_shared<Composite>(LogicalOperator::Not);
    notLives->AddCondition(factory.CreateCondition(StringConditionConfig(livesText)));
    auto levelOrFewLives = std::make_shared<Composite>(LogicalOperator::Or);
    levelOrFewLives->AddCondition(factory.CreateCondition(StringConditionConfig(levelText)));
    levelOrFewLives->AddCondition(notLives);
    Composite bonus(LogicalOperator::And);
    bonus.AddCondition(factory.CreateCondition(StringConditionConfig(scoreText)));
    bonus.AddCondition(levelOrFewLives);

    const RoundState state = kVersion2 ? RoundState{80, 3, 3} : RoundState{30, 3, 1};
    const bool open = bonus.Evaluate(state);
    Say("Conditions", "\"" + scoreText + "\" and (\"" + levelText + "\" or not \"" + livesText + "\") for score " +
                          std::to_string(state.score) + ", lives " + std::to_string(state.lives) + ", level " +
                          std::to_string(state.level) + " is " + (open ? "true" : "false") + ": the bonus level " +
                          (open ? "opens." : "stays closed."));
  }
};

//----------------------------------------------------------------------------
// Header
//----------------------------------------------------------------------------

class HeaderDemo : public Engine::Behaviour {
 protected:
  void OnStart() override {
    Game::Core::Networks::Sproto::Package header;
    header.SetType(3);
    header.SetSession(kVersion2 ? 1000 : 7);
    const std::vector<uint8_t> bytes = header.Encode();
    Game::Core::Networks::Sproto::Package back(bytes);
    Say("Header", "type " + std::to_string(header.type()) + ", session " + std::to_string(header.session()) +
                      " written as " + Hex(bytes) + ", read back as type " +
                      (back.HasType() ? std::to_string(back.type()) : std::string("none")) + ", session " +
                      (back.HasSession() ? std::to_string(back.session()) : std::string("none")) + ".");
  }
};

}  // namespace Demo

ENGINE_TYPE(Demo::CallQueueDemo)
ENGINE_TYPE(Demo::TimersDemo)
ENGINE_TYPE(Demo::RegistryDemo)
ENGINE_TYPE(Demo::Player)
ENGINE_TYPE(Demo::Scoreboard)
ENGINE_TYPE(Demo::PoolsDemo, type.Field("key", &Self::key).Field("count", &Self::count);)
ENGINE_TYPE(Demo::ConditionsDemo)
ENGINE_TYPE(Demo::HeaderDemo)
