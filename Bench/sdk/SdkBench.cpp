// Channel-SDK bridge benchmarks against a real Java VM and the Java double of
// the app's bridge class (which answers every GetDistinctId at once through
// the message delivery).
//   RoundTrip        SdkManager::GetDistinctId, the static call into Java, the
//                    answer queued by Java, one frame that delivers it to the
//                    binding, which raises the event for the one-shot handler
//   BareStaticCall   the same Java method called through JNI with a cached
//                    method id and two new strings; the queued answer is
//                    dropped (the baseline)
//   EmptyFrame       one frame with nothing to deliver: the wait for the next
//                    frame that every answer pays
//   GetValue         Java reads a property proxy's value 10,000 times (each
//                    read runs the C++ getter)
//   EmptyNative      the same Java loop calling an empty native method 10,000
//                    times (the baseline: a native call the JIT cannot fold)
//   JavaProxyConstant the same loop over a java.lang.reflect.Proxy whose Java
//                    handler returns a constant (for reference: the JIT
//                    inlines it)
// Goals: RoundTrip <= 3 x BareStaticCall + EmptyFrame; GetValue <= 3 x
// EmptyNative. The ratios are printed at the end of the run (from the
// medians when run with --benchmark_repetitions).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "Engine/App/Application.h"
#include "Engine/Core/Log.h"
#include "Engine/Scene/Messages.h"
#include "Platform/Java/JavaObject.h"
#include "Platform/Java/JavaVm.h"
#include "Scripts/NativeSdk/SdkManager.h"

namespace {

using Platform::Java::Class;

Engine::Ref<NativeSdk::SdkManager> g_Sdk;

// SdkBridge.emptyNative: nothing but the answer, the length of "value".
jint JNICALL EmptyNativeMethod(JNIEnv*, jclass) { return 5; }
int64_t g_Sink = 0;

void RoundTrip(benchmark::State& state) {
  auto callback = [](const NativeSdk::OptionalText& id) { g_Sink += static_cast<int64_t>(id ? id->size() : 0); };
  for (auto _ : state) {
    g_Sdk->GetDistinctId(callback);
    Engine::Application::RunFrame(0.0f);
  }
  if (g_Sdk->distinct_id() != "did") state.SkipWithError("the answer did not arrive");
  benchmark::DoNotOptimize(g_Sink);
}
BENCHMARK(RoundTrip);

void BareStaticCall(benchmark::State& state) {
  JNIEnv* env = Platform::Java::Vm::Env();
  const Class bridge = Class::Find("com.tavo.native_sdk.SdkBridge");
  jmethodID id = env->GetStaticMethodID(bridge.Get(), "GetDistinctId", "(Ljava/lang/String;Ljava/lang/String;)V");
  for (auto _ : state) {
    jstring name = env->NewStringUTF("NativeSdk");
    jstring args = env->NewStringUTF("");
    env->CallStaticVoidMethod(bridge.Get(), id, name, args);
    env->DeleteLocalRef(name);
    env->DeleteLocalRef(args);
    Engine::Messages::ClearQueued();
  }
}
BENCHMARK(BareStaticCall);

void EmptyFrame(benchmark::State& state) {
  for (auto _ : state) Engine::Application::RunFrame(0.0f);
}
BENCHMARK(EmptyFrame);

void ReadLoop(benchmark::State& state, const char* method) {
  const Class bridge = Class::Find("com.tavo.native_sdk.SdkBridge");
  for (auto _ : state) {
    const auto total = std::get<int64_t>(bridge.CallStatic(method, {int32_t{10000}}));
    benchmark::DoNotOptimize(total);
    if (total != 50000) state.SkipWithError("unexpected values");
  }
}
void GetValue(benchmark::State& state) { ReadLoop(state, "readValues"); }
void EmptyNative(benchmark::State& state) { ReadLoop(state, "readEmptyNative"); }
void JavaProxyConstant(benchmark::State& state) { ReadLoop(state, "readJavaProxy"); }
BENCHMARK(GetValue)->Unit(benchmark::kMicrosecond);
BENCHMARK(EmptyNative)->Unit(benchmark::kMicrosecond);
BENCHMARK(JavaProxyConstant)->Unit(benchmark::kMicrosecond);

// Keeps each benchmark's CPU time per iteration (ns) to print the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // With --benchmark_repetitions the median stands for the benchmark.
    for (const Run& r : runs) {
      const std::string& name = r.run_name.function_name;
      // CPU time of the calling thread, which does all the work of each case
      // (the machine may be busy).
      const double ns = r.GetAdjustedCPUTime() * Multiplier(r.time_unit);
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
        times[name] = ns;
        medians[name] = true;
      } else if (r.run_type == Run::RT_Iteration && !medians[name]) {
        times[name] = ns;
      }
    }
  }
  static double Multiplier(benchmark::TimeUnit unit) {
    switch (unit) {
      case benchmark::kMicrosecond: return 1e3;
      case benchmark::kMillisecond: return 1e6;
      case benchmark::kSecond: return 1e9;
      default: return 1.0;
    }
  }
  std::map<std::string, double> times;
  std::map<std::string, bool> medians;
};

}  // namespace

int main(int argc, char** argv) {
  Engine::Log::SetTerminalEnabled(false);
  try {
    Platform::Java::Vm::Start({{CORE_JAVA_TEST_CLASSES}, {}});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_sdk: %s\n", e.what());
    return 1;
  }
  const Class bridge = Class::Find("com.tavo.native_sdk.SdkBridge");
  const JNINativeMethod emptyNative{const_cast<char*>("emptyNative"), const_cast<char*>("()I"),
                                    reinterpret_cast<void*>(&EmptyNativeMethod)};
  if (Platform::Java::Vm::Env()->RegisterNatives(bridge.Get(), &emptyNative, 1) != 0) {
    std::fprintf(stderr, "bench_sdk: cannot bind SdkBridge.emptyNative\n");
    return 1;
  }
  bridge.CallStatic("setRecording", {false});
  bridge.CallStatic("answer", {std::string("GetDistinctId"), std::string("OnGetDistinctId"), std::string("did"), false});
  g_Sdk = NativeSdk::SdkManager::Instance();
  g_Sdk->InitSdk();
  g_Sdk->RegisterDynamicSuperProperties({{"level", [] { return std::string("value"); }}});

  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  auto& t = reporter.times;
  if (t.count("RoundTrip") && t.count("BareStaticCall") && t.count("EmptyFrame")) {
    const double ratio = (t["RoundTrip"] - t["EmptyFrame"]) / t["BareStaticCall"];
    std::printf("RoundTrip: (%.0f ns - frame %.0f ns) / bare call %.0f ns = %.2f (goal <= 3)\n", t["RoundTrip"],
                t["EmptyFrame"], t["BareStaticCall"], ratio);
  }
  if (t.count("GetValue") && t.count("EmptyNative")) {
    std::printf("GetValue x10000: %.0f us / empty native call %.0f us = %.2f (goal <= 3)\n", t["GetValue"] / 1e3,
                t["EmptyNative"] / 1e3, t["GetValue"] / t["EmptyNative"]);
  }
  g_Sdk.Reset();
  Engine::Application::Shutdown();
  return 0;
}
