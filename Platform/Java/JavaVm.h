// Platform::Java::Vm: the Java VM of the process.
//
// There is at most one Java VM per process, and it cannot be started again
// once it is gone. Start() starts one from the JDK's libjvm (found through
// JAVA_HOME, else the JDK the build was configured with), or uses the one
// already running: the VM that loaded this library (JNI_OnLoad) or one that
// other code created. The engine's own Java classes (the player class with
// the current activity and the message entry, the proxies' invocation
// handler) are put on the class path of a VM started here, and their native
// methods are bound as soon as a VM is known.
//
// Threads: every function may be called from any thread. A thread that calls
// into Java is attached on its first call (as a daemon thread) and detached
// when it ends; threads that Java started are already attached.
#pragma once

#include <jni.h>

#include <string>
#include <vector>

namespace Platform::Java {

struct VmOptions {
  // Folders or jars besides the engine's classes.
  std::vector<std::string> classPath;
  // Further options for the VM ("-Xmx64m", "-Dname=value"...).
  std::vector<std::string> options;
};

class Vm {
 public:
  // The running VM; starts one with `options` when none runs (the options
  // are ignored when one already runs). Throws VmUnavailableError with the
  // reason when libjvm cannot be loaded or the VM does not start.
  static JavaVM* Start(const VmOptions& options = {});
  // The running VM, or nullptr; never starts one.
  static JavaVM* Current();
  static bool IsRunning() { return Current() != nullptr; }

  // The calling thread's JNI environment, attaching the thread when needed.
  // Throws VmUnavailableError when no VM runs.
  static JNIEnv* Env();

  // The folder of the engine's compiled Java classes: the one installed
  // beside this library, else the build's.
  static std::string EngineClassPath();

  // Binds the native methods of the engine's Java classes (done by Start and
  // JNI_OnLoad; again by the first proxy when they were not found then).
  // Returns false when the engine's classes are not in the VM.
  static bool BindNatives(JNIEnv* env);
};

// Throws JavaError for a pending Java exception (and clears it).
void ThrowIfException(JNIEnv* env);

// Deletes a local reference at the end of a scope.
class LocalRef {
 public:
  LocalRef(JNIEnv* env, jobject ref) noexcept : m_Env(env), m_Ref(ref) {}
  ~LocalRef() {
    if (m_Ref) m_Env->DeleteLocalRef(m_Ref);
  }
  LocalRef(const LocalRef&) = delete;             // deleted on purpose: one owner per reference
  LocalRef& operator=(const LocalRef&) = delete;  // deleted on purpose
  jobject Get() const noexcept { return m_Ref; }
  template <class T>
  T As() const noexcept { return static_cast<T>(m_Ref); }
  explicit operator bool() const noexcept { return m_Ref != nullptr; }

 private:
  JNIEnv* m_Env;
  jobject m_Ref;
};

// Pops a local frame at the end of a scope, so that every local reference
// made inside it is freed.
class LocalFrame {
 public:
  explicit LocalFrame(JNIEnv* env, jint capacity = 16);
  ~LocalFrame() { m_Env->PopLocalFrame(nullptr); }
  LocalFrame(const LocalFrame&) = delete;             // deleted on purpose
  LocalFrame& operator=(const LocalFrame&) = delete;  // deleted on purpose

 private:
  JNIEnv* m_Env;
};

}  // namespace Platform::Java
