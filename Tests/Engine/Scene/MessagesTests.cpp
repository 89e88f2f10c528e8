// Posted messages: queued from any thread, delivered on the main thread in
// order by the frame loop, with missing receivers and failing methods
// reported and the next message still delivered.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Engine/App/Application.h"
#include "Engine/Reflection/TypeBuilder.h"
#include "Engine/Scene/GameObject.h"
#include "Engine/Scene/Messages.h"
#include "Tests/Support/EngineFixture.h"

namespace MessagesTest {

// Records what arrives in order; two special texts make delivery fail or post again.
class Receiver : public Engine::Behaviour {
 public:
  std::vector<std::string> got;
  void Take(const std::string& text) {
    // Throws before the text is recorded, so a failed message leaves no trace in got.
    if (text == "throw") throw std::runtime_error("receiver failed");
    // The new text is not "repost" itself, so the chain ends after one more message.
    if (text == "repost") Engine::Messages::Post("Target", "Take", std::string("reposted"));
    got.push_back(text);
  }
  void Ping() { got.push_back("ping"); }
};

}  // namespace MessagesTest

// Messages name their method as text, so the methods must be registered to be found.
ENGINE_TYPE(MessagesTest::Receiver,
  type.Base<Engine::Behaviour>().Method("Take", &Self::Take).Method("Ping", &Self::Ping);
)

namespace {

using MessagesTest::Receiver;

class MessagesPost : public TestSupport::EngineFixture {
 protected:
  // Both the object's name and the method's name address a message, so tests post to the name
  // given here.
  Engine::Ref<Receiver> MakeReceiver(const std::string& name) {
    return Engine::GameObject::Create(name)->AddComponent<Receiver>();
  }
};

TEST_F(MessagesPost, DeliversOnTheNextFrameInOrder) {
  auto r = MakeReceiver("Target");
  Engine::Messages::Post("Target", "Take", std::string("a"));
  Engine::Messages::Post("Target", "Take", std::string("b"));
  Engine::Messages::Post("Target", "Ping");
  EXPECT_TRUE(r->got.empty()) << "posting never calls at once";
  Step();
  EXPECT_EQ(r->got, (std::vector<std::string>{"a", "b", "ping"}));
  // Delivery removes messages from the queue, so none can arrive a second time.
  EXPECT_EQ(Engine::Messages::QueuedCount(), 0u);
}

TEST_F(MessagesPost, ATextReachesAMethodWithoutArgument) {
  auto r = MakeReceiver("Target");
  // A surplus text is dropped when the method takes no argument, and the call still happens.
  Engine::Messages::Post("Target", "Ping", std::string("ignored"));
  Step();
  EXPECT_EQ(r->got, (std::vector<std::string>{"ping"}));
}

TEST_F(MessagesPost, MissingObjectOrMethodWarnsAndFailureDoesNotStopTheQueue) {
  auto r = MakeReceiver("Target");
  // Three failing messages stand in front of a good one: no such object, no such method, and a
  // method that throws. The first two produce warnings and the third an error.
  Engine::Messages::Post("Nobody", "Take", std::string("x"));
  Engine::Messages::Post("Target", "Missing", std::string("x"));
  Engine::Messages::Post("Target", "Take", std::string("throw"));
  Engine::Messages::Post("Target", "Take", std::string("after"));
  Step();
  EXPECT_TRUE(Logs().Contains(Engine::LogLevel::Warning, "no active scene object named 'Nobody'"));
  EXPECT_TRUE(Logs().Contains(Engine::LogLevel::Warning, "has no method 'Missing'"));
  EXPECT_TRUE(Logs().Contains(Engine::LogLevel::Error, "receiver failed"));
  EXPECT_EQ(r->got, (std::vector<std::string>{"after"}));
}

TEST_F(MessagesPost, AMessagePostedDuringDeliveryWaitsForTheNextFrame) {
  auto r = MakeReceiver("Target");
  Engine::Messages::Post("Target", "Take", std::string("repost"));
  Step();
  // Only messages queued before delivery began are handled in a frame, so a receiver that keeps
  // posting cannot hold the frame up.
  EXPECT_EQ(r->got, (std::vector<std::string>{"repost"}));
  Step();
  EXPECT_EQ(r->got, (std::vector<std::string>{"repost", "reposted"}));
}

// Uses no fixture, so it runs the frame and shuts the application down itself.
TEST(MessagesPostThreads, OrderFromOneThreadHoldsAcrossThreads) {
  auto go = Engine::GameObject::Create("Target");
  auto r = go->AddComponent<Receiver>();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The number is captured by value, because the loop changes t while the threads run.
    threads.emplace_back([t] {
      for (int i = 0; i < 500; ++i) Engine::Messages::Post("Target", "Take", std::to_string(t) + ":" + std::to_string(i));
    });
  }
  // Joining before the frame ensures that all 4 x 500 messages are queued, so one frame must
  // deliver the full 2000.
  for (auto& th : threads) th.join();
  Engine::Application::RunFrame(1.0f / 60);
  ASSERT_EQ(r->got.size(), 2000u);
  // Holds the next index expected from each thread. Threads may interleave in any way, but the
  // indexes of one thread must rise without gaps.
  std::vector<int> next(4, 0);
  for (const std::string& s : r->got) {
    // A text such as "2:137" has the thread number in its first character and the index from
    // position 2 on.
    const int t = s[0] - '0';
    EXPECT_EQ(s.substr(2), std::to_string(next[static_cast<size_t>(t)]++));
  }
  Engine::Application::Shutdown();
}

}  // namespace
