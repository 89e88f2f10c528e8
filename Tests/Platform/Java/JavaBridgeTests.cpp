// The Java bridge against a real Java VM: calls with texts, objects, lists
// and numbers; text conversion; Java exceptions as C++ errors; proxies called
// from Java threads; local references; messages from Java threads.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Engine/App/Application.h"
#include "Engine/Reflection/TypeBuilder.h"
#include "Engine/Scene/GameObject.h"
#include "Platform/Java/JavaError.h"
#include "Platform/Java/JavaObject.h"
#include "Platform/Java/JavaProxy.h"
#include "Platform/Java/JavaString.h"
#include "Platform/Java/JavaVm.h"
#include "Tests/Support/EngineFixture.h"
#include "Tests/Support/JavaTestVm.h"

namespace JavaBridgeTest {

class Inbox : public Engine::Behaviour {
 public:
  std::vector<std::string> got;
  void Take(const std::string& text) { got.push_back(text); }
};

}  // namespace JavaBridgeTest

// Registering Take under its name is what lets a message that carries just the text "Take" find
// the C++ method.
ENGINE_TYPE(JavaBridgeTest::Inbox,
  type.Base<Engine::Behaviour>().Method("Take", &Self::Take);
)

namespace {

using Platform::Java::Class;
using Platform::Java::JavaError;
using Platform::Java::Object;
using Platform::Java::Value;

// Starts the Java VM after the engine. If the VM does not start, the fatal failure in SetUp makes
// gtest skip the test body.
class JavaBridge : public TestSupport::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    ASSERT_TRUE(TestSupport::StartTestVm());
  }
  static Class Probe() { return Class::Find("testdoubles.Probe"); }
};

// Implements the Java interface testdoubles.Greeter in C++: a Java call on the proxy object
// arrives in Invoke as a method name and values, and the returned Value goes back to Java.
class Greeter : public Platform::Java::Proxy {
 public:
  Greeter() : Proxy("testdoubles.Greeter") {}
  // Atomic because several Java threads call Invoke at the same time in
  // ManyJavaThreadsCallOneProxy.
  std::atomic<int> calls{0};
  Value Invoke(const std::string& method, const std::vector<Value>& args) override {
    ++calls;
    if (method != "greet") return Value{};
    const std::string who = std::get<std::string>(args.at(0));
    if (who == "fail") throw std::runtime_error("native greeter failed");
    return "hello " + who;
  }
};

TEST_F(JavaBridge, StaticCallsTakeTextsObjectsListsAndNumbers) {
  const Class probe = Probe();
  EXPECT_EQ(std::get<std::string>(probe.CallStatic("echo", {std::string("abc")})), "abc");
  const Object p = probe.New({std::string("named")});
  // The part after the @ differs between objects, so it is cut out of p's own toString and the
  // rest is spelled out: concat has to give "x+" followed by that same text.
  EXPECT_EQ(std::get<std::string>(probe.CallStatic("concat", {std::string("x"), p})), "x+testdoubles.Probe@" +
            std::get<std::string>(p.Call("toString")).substr(std::string("testdoubles.Probe@").size()));
  EXPECT_EQ(std::get<std::string>(p.Call("name")), "named");
  EXPECT_EQ(std::get<int32_t>(p.Call("add", {int32_t{2}, int32_t{3}})), 5);
  // 2^40 does not fit in 32 bits and would become 0 if cut to an int, so getting 2^41 back shows
  // that the value travels as a 64-bit long.
  EXPECT_EQ(std::get<int64_t>(probe.CallStatic("twice", {int64_t{1} << 40})), int64_t{1} << 41);

  Object list = Class::Find("java.util.ArrayList").New();
  EXPECT_TRUE(std::get<bool>(list.Call("add", {std::string("one")})));
  EXPECT_TRUE(std::get<bool>(list.Call("add", {p})));
  // An empty Value stands for Java's null, which the list accepts as an element, so the size below
  // is 3.
  list.Call("add", {Value{}});
  EXPECT_EQ(std::get<int32_t>(probe.CallStatic("size", {list})), 3);
  EXPECT_EQ(list.ClassName(), "java.util.ArrayList");

  EXPECT_EQ(std::get<std::string>(probe.GetStatic("label")), "probe");
  EXPECT_EQ(std::get<int32_t>(probe.GetStatic("counter")), 7);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(probe.CallStatic("echo", {Value{}})));
}

// In the last check the expected text is split after the hex escapes, because an escape would
// swallow a following b or c as a further hex digit. The length 12 is 1 + 4 + 1 + 3 + 1 + 1 + 1
// and keeps the text from ending at the NUL.
TEST_F(JavaBridge, TextsSurviveBothWays) {
  struct Case {
    std::string utf8;
    // UTF-16 code units in hexadecimal, joined by commas and without leading zeros.
    std::string units;  // what Java holds
  };
  const Case cases[] = {
      {"", ""},
      {"plain", "70,6c,61,69,6e"},
      {"未知", "672a,77e5"},
      {"\xF0\x9F\x98\x80", "d83d,de00"},       // outside the BMP: a surrogate pair
      {std::string("a\0b", 3), "61,0,62"},     // an embedded NUL
      {"\xFF", "fffd"},                        // invalid UTF-8 becomes U+FFFD
      {"\xE6\x9C", "fffd"},                    // a cut sequence: one U+FFFD
      {"\xED\xA0\x80", "fffd,fffd,fffd"},      // an encoded surrogate is invalid
  };
  const Class probe = Probe();
  for (const Case& c : cases) {
    EXPECT_EQ(std::get<std::string>(probe.CallStatic("units", {c.utf8})), c.units) << c.utf8;
  }
  // The three malformed rows are left out: replacing bad bytes with U+FFFD cannot be undone, so
  // echo would not return the input.
  for (const Case& c : {cases[1], cases[2], cases[3], cases[4]}) {
    EXPECT_EQ(std::get<std::string>(probe.CallStatic("echo", {c.utf8})), c.utf8);
  }
  // An unpaired surrogate from Java becomes U+FFFD; pairs and NULs stay.
  EXPECT_EQ(std::get<std::string>(probe.CallStatic("pairedAndLone")),
            std::string("a\xF0\x9F\x98\x80" "b\xEF\xBF\xBD" "c\0d", 12));
}

TEST_F(JavaBridge, JavaExceptionsBecomeErrorsWithClassMessageAndStackTrace) {
  try {
    Probe().CallStatic("fail", {std::string("boom")});
    FAIL() << "no error";
  } catch (const JavaError& e) {
    EXPECT_EQ(e.ClassName(), "java.lang.IllegalArgumentException");
    EXPECT_EQ(e.Message(), "boom");
    EXPECT_NE(e.StackTrace().find("at testdoubles.Probe.fail"), std::string::npos) << e.StackTrace();
    EXPECT_NE(e.StackTrace().find("Caused by: java.lang.IllegalStateException: the cause"), std::string::npos);
  }
  // The bridge has to clear the Java exception when it turns it into a JavaError; with one still
  // pending, most further JNI calls are not allowed.
  EXPECT_FALSE(Platform::Java::Vm::Env()->ExceptionCheck());
}

TEST_F(JavaBridge, MissingMethodsAndClassesAreErrors) {
  struct Case {
    // Held as a function so that the failing call runs inside the loop's try block, not while the
    // table is built.
    std::function<void()> call;
    std::string javaClass;
  };
  const Case cases[] = {
      {[] { Probe().CallStatic("nothing", {}); }, "java.lang.NoSuchMethodError"},
      {[] { Probe().CallStatic("echo", {int32_t{1}}); }, "java.lang.NoSuchMethodError"},
      {[] { Probe().CallStatic("name", {}); }, "java.lang.NoSuchMethodError"},  // an instance method
      {[] { Class::Find("no.such.Type"); }, "java.lang.ClassNotFoundException"},
      {[] { Probe().GetStatic("missing"); }, "java.lang.NoSuchFieldException"},
  };
  for (const Case& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << "no error for " << c.javaClass;
    } catch (const JavaError& e) {
      EXPECT_EQ(e.ClassName(), c.javaClass) << e.what();
    }
  }
}

TEST_F(JavaBridge, ProxiesRunCppCodeAndFailuresReachJavaAndBack) {
  auto greeter = std::make_shared<Greeter>();
  const Object proxy = greeter->JavaObject();
  EXPECT_TRUE(proxy.IsInstanceOf(Class::Find("testdoubles.Greeter")));
  EXPECT_TRUE(proxy.IsSameObject(greeter->JavaObject())) << "one Java proxy while Java holds it";
  EXPECT_EQ(std::get<std::string>(Probe().CallStatic("callGreet", {proxy, std::string("you")})), "hello you");
  try {
    // The failure crosses twice: the C++ exception becomes a Java RuntimeException inside
    // callGreet, and that one comes back here as a JavaError.
    Probe().CallStatic("callGreet", {proxy, std::string("fail")});
    FAIL() << "no error";
  } catch (const JavaError& e) {
    EXPECT_EQ(e.ClassName(), "java.lang.RuntimeException");
    EXPECT_EQ(e.Message(), "native greeter failed");
  }
  // java.lang.Object's methods are the base's.
  EXPECT_TRUE(std::get<bool>(proxy.Call("equals", {proxy})));
  EXPECT_FALSE(std::get<bool>(proxy.Call("equals", {Value{}})));
  EXPECT_EQ(std::get<std::string>(proxy.Call("toString")), "testdoubles.Greeter (native proxy)");
  // The two callGreet calls count, the failing one included, since Invoke counts before it does
  // anything else; equals and toString were answered without reaching Invoke.
  EXPECT_EQ(greeter->calls.load(), 2);
}

TEST_F(JavaBridge, AProxyLivesWhileJavaHoldsItAndIsReleasedAfter) {
  std::weak_ptr<Greeter> weak;
  {
    auto greeter = std::make_shared<Greeter>();
    weak = greeter;
    Object list = Class::Find("java.util.ArrayList").New();
    list.Call("add", {greeter->JavaObject()});
    // From here on no shared_ptr in this test keeps the greeter alive, so it survives just because
    // Java still holds the proxy.
    greeter.reset();
    EXPECT_FALSE(weak.expired()) << "the Java list holds the proxy";
    Probe().CallStatic("collect");
    EXPECT_FALSE(weak.expired());
  }
  // A garbage collector gives no promise about when cleanup runs, so the call is repeated up to
  // 100 times and stops once the greeter is gone.
  for (int i = 0; i < 100 && !weak.expired(); ++i) Probe().CallStatic("collect");
  EXPECT_TRUE(weak.expired()) << "the cleaner releases the native object once Java drops the proxy";
}

TEST(JavaProxyThreads, ManyJavaThreadsCallOneProxy) {
  ASSERT_TRUE(TestSupport::StartTestVm());
  auto greeter = std::make_shared<Greeter>();
  // 8 threads with 2000 calls each make 16000. The answer from Java and the C++ counter are
  // checked separately, so a call lost on either side shows.
  const Value ok = Class::Find("testdoubles.Probe").CallStatic("callFromThreads", {greeter->JavaObject(), int32_t{8}, int32_t{2000}});
  EXPECT_EQ(std::get<int32_t>(ok), 16000);
  EXPECT_EQ(greeter->calls.load(), 16000);
}

// The threads are made by C++ and unknown to the VM until they call in. They share a Class created
// on the main thread, so it must not rest on a JNI local reference, which is valid only in the
// thread that made it.
TEST(JavaBridgeThreads, NativeThreadsAttachWhenTheyCallIn) {
  ASSERT_TRUE(TestSupport::StartTestVm());
  const Class probe = Class::Find("testdoubles.Probe");
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        // A different text per thread and round makes a mixed-up answer visible.
        const std::string text = "t" + std::to_string(t) + "-" + std::to_string(i);
        if (std::get<std::string>(probe.CallStatic("echo", {text})) == text) ++ok;
      }
      // Classes of the class path are found from a native thread as well.
      if (Class::Find("testdoubles.Probe")) ++ok;
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(ok.load(), 8 * 201);
}

TEST_F(JavaBridge, HundredThousandCallsLeaveNoLocalReferences) {
  JNIEnv* env = Platform::Java::Vm::Env();
  // HotSpot hands out local handles from the thread's handle blocks: when
  // nothing piles up, a handle made after the calls sits where one made
  // before them sat.
  auto probeSlot = [&] {
    // The new reference is deleted at once and its address used just as a number, so measuring
    // leaves no handle behind.
    jobject r = env->NewLocalRef(Probe().Get());
    const auto at = reinterpret_cast<uintptr_t>(r);
    env->DeleteLocalRef(r);
    return at;
  };
  const Class probe = Probe();
  Object list = Class::Find("java.util.ArrayList").New();
  // Taken after probe and list exist, so that handles they may hold are present in both
  // measurements.
  const uintptr_t before = probeSlot();
  for (int i = 0; i < 100000; ++i) {
    probe.CallStatic("echo", {std::string("text")});
    if (i % 1000 == 0) probe.CallStatic("size", {list});
  }
  const uintptr_t after = probeSlot();
  const uintptr_t distance = after > before ? after - before : before - after;
  // The limit is 64 pointer-sized slots, 512 bytes on a 64-bit platform; one leftover reference
  // per call would mean about 100000 handles.
  EXPECT_LT(distance, 64 * sizeof(void*)) << "local references piled up";
}

TEST(JavaMessagesThreads, MessagesFromAJavaThreadArriveOnTheMainThreadInOrder) {
  ASSERT_TRUE(TestSupport::StartTestVm());
  auto inbox = Engine::GameObject::Create("Inbox")->AddComponent<JavaBridgeTest::Inbox>();
  Class::Find("testdoubles.Probe").CallStatic("sendFromThread", {std::string("Inbox"), std::string("Take"), int32_t{1000}});
  // The Java call has returned, yet nothing may have arrived: delivery waits for a frame on the
  // main thread, and the single frame below has to bring in all 1000.
  EXPECT_TRUE(inbox->got.empty());
  Engine::Application::RunFrame(1.0f / 60);
  ASSERT_EQ(inbox->got.size(), 1000u);
  for (size_t i = 0; i < inbox->got.size(); ++i) EXPECT_EQ(inbox->got[i], std::to_string(i));
  Engine::Application::Shutdown();
}

TEST(JavaBridgeConversion, Utf16AndUtf8ConvertWithoutAVm) {
  EXPECT_EQ(Platform::Java::Utf16ToUtf8(Platform::Java::Utf8ToUtf16("汉字 \xF0\x9F\x98\x80")), "汉字 \xF0\x9F\x98\x80");
  EXPECT_EQ(Platform::Java::Utf16ToUtf8(std::u16string(1, u'\xDC00')), "\xEF\xBF\xBD");
  // Modified UTF-8, which JNI's own string functions use, writes NUL as C0 80. Here the input is
  // standard UTF-8, so both bytes are invalid and give one U+FFFD each.
  EXPECT_EQ(Platform::Java::Utf8ToUtf16("\xC0\x80"), u"\uFFFD\uFFFD");  // overlong NUL
}

}  // namespace
