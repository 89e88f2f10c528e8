// Vm: loading libjvm, starting or finding the VM, thread attachment, the
// natives of the engine's Java classes, and Java exceptions as C++ errors.
//
// Index
//   process state     the VM, libjvm, the engine's class loader
//   loading libjvm    candidates, Start, Current
//   threads           Env and the attachment that detaches at thread exit
//   natives           SendMessage, BindNatives, JNI_OnLoad
//   the Jni cache     Jni
//   errors            ThrowIfException
#include "Platform/Java/JavaVm.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "Engine/Scene/Messages.h"
#include "Platform/Java/Detail/JniCache.h"
#include "Platform/Java/JavaError.h"
#include "Platform/Java/JavaString.h"

namespace Platform::Java {

//----------------------------------------------------------------------------
// Process state
//----------------------------------------------------------------------------

namespace {

// Changes once, in Adopt, from null to the process's VM and is never cleared. Once it is set,
// Current() and Env() get by without s_startMutex.
std::atomic<JavaVM*> s_vm{nullptr};
std::mutex s_startMutex;
// Separate from s_startMutex because Current() and Start() hold that one while Adopt calls
// BindNatives, and a std::mutex cannot be locked twice by one thread.
std::mutex s_bindMutex;
std::atomic<bool> s_natives{false};
// A global reference to the class loader of GamePlayer, set by BindNatives. It stays null when
// getClassLoader returns null or fails.
std::atomic<jobject> s_engineLoader{nullptr};

using CreateVmFn = jint(JNICALL*)(JavaVM**, void**, void*);
using CreatedVmsFn = jint(JNICALL*)(JavaVM**, jsize, jsize*);

// FindClass wants slashes between the packages, unlike the dotted names that Class::Find takes.
constexpr const char* kPlayerClass = "com/gamecore/player/GamePlayer";
constexpr const char* kHandlerClass = "com/gamecore/player/NativeInvocationHandler";

//----------------------------------------------------------------------------
// Loading libjvm
//----------------------------------------------------------------------------

std::vector<std::string> LibraryCandidates() {
  std::vector<std::string> out;
  if (const char* home = std::getenv("JAVA_HOME"); home && *home) {
    out.push_back(std::string(home) + "/lib/server/libjvm.so");
  }
  out.emplace_back(CORE_JAVA_JVM_LIBRARY);
  return out;
}

// A VM that other code created in this process (libjvm already loaded).
JavaVM* FindCreatedVm() {
  // RTLD_DEFAULT covers only symbols visible to the whole process. A libjvm that was loaded with
  // RTLD_LOCAL is not among them, so the candidate paths are tried next.
  auto created = reinterpret_cast<CreatedVmsFn>(dlsym(RTLD_DEFAULT, "JNI_GetCreatedJavaVMs"));
  if (!created) {
    for (const std::string& path : LibraryCandidates()) {
      // RTLD_NOLOAD gives a handle only when the library is already in the process, so looking for
      // a VM does not itself load libjvm.
      void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
      if (!lib) continue;
      created = reinterpret_cast<CreatedVmsFn>(dlsym(lib, "JNI_GetCreatedJavaVMs"));
      if (created) break;
    }
  }
  if (!created) return nullptr;
  JavaVM* vm = nullptr;
  jsize count = 0;
  // JNI_OK with a count of 0 means that libjvm is loaded but no VM has been created.
  if (created(&vm, 1, &count) != JNI_OK || count < 1) return nullptr;
  return vm;
}

void Adopt(JavaVM* vm) {
  JavaVM* expected = nullptr;
  // Only the caller that changes s_vm from null goes on. The store has to come before Vm::Env(),
  // which would otherwise call Current() and lock s_startMutex, already held when Current() or
  // Start() is the caller. The result of BindNatives is dropped here; Proxy::JavaObject() calls it
  // again when it needs the natives.
  if (s_vm.compare_exchange_strong(expected, vm)) {
    JNIEnv* env = Vm::Env();
    Vm::BindNatives(env);
  }
}

}  // namespace

JavaVM* Vm::Current() {
  if (JavaVM* vm = s_vm.load(std::memory_order_acquire)) return vm;
  std::lock_guard lock(s_startMutex);
  // Read again under the lock, since another thread may have adopted a VM while this one waited.
  if (JavaVM* vm = s_vm.load(std::memory_order_acquire)) return vm;
  if (JavaVM* vm = FindCreatedVm()) {
    Adopt(vm);
    return vm;
  }
  return nullptr;
}

JavaVM* Vm::Start(const VmOptions& options) {
  // A VM that already runs is returned and `options` has no effect. Current() locks s_startMutex
  // itself, so it must be called before the lock below is taken, and s_vm is read once more
  // afterwards.
  if (JavaVM* vm = Current()) return vm;
  std::lock_guard lock(s_startMutex);
  if (JavaVM* vm = s_vm.load(std::memory_order_acquire)) return vm;

  std::string reasons;
  CreateVmFn create = nullptr;
  for (const std::string& path : LibraryCandidates()) {
    // RTLD_GLOBAL makes libjvm's symbols visible to libraries loaded later and to the RTLD_DEFAULT
    // lookup in FindCreatedVm.
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (!lib) {
      const char* why = dlerror();
      // Each candidate that fails adds its reason, so the final error tells about all the paths
      // tried and not just the last.
      reasons += (reasons.empty() ? "" : "; ") + std::string(why ? why : path);
      continue;
    }
    create = reinterpret_cast<CreateVmFn>(dlsym(lib, "JNI_CreateJavaVM"));
    if (create) break;
    reasons += (reasons.empty() ? "" : "; ") + path + " has no JNI_CreateJavaVM";
  }
  if (!create) throw VmUnavailableError("cannot load libjvm (" + reasons + ")");

  // The engine's classes come first on the path, so they win over classes of the same name in
  // options.classPath.
  std::string classPath = "-Djava.class.path=" + EngineClassPath();
  for (const std::string& p : options.classPath) classPath += ":" + p;
  // -Xrs: the program keeps its own handling of Ctrl-C and termination.
  std::vector<std::string> texts{classPath, "-Xrs"};
  for (const std::string& o : options.options) texts.push_back(o);
  std::vector<JavaVMOption> vmOptions;
  // A JavaVMOption only points into its string. `texts` must therefore be complete before this
  // loop, as a later push_back could move the strings, and it must live until create() returns.
  for (std::string& t : texts) vmOptions.push_back(JavaVMOption{t.data(), nullptr});

  JavaVMInitArgs args{};
  args.version = JNI_VERSION_10;
  args.nOptions = static_cast<jint>(vmOptions.size());
  args.options = vmOptions.data();
  // An option the VM does not know makes the creation fail instead of being dropped silently.
  args.ignoreUnrecognized = JNI_FALSE;
  JavaVM* vm = nullptr;
  void* env = nullptr;
  const jint rc = create(&vm, &env, &args);
  if (rc != JNI_OK) {
    throw VmUnavailableError("JNI_CreateJavaVM failed with code " + std::to_string(rc) +
                             (rc == JNI_EEXIST ? " (a VM already ran in this process)" : ""));
  }
  // JNI_CreateJavaVM has attached the calling thread, so Env() inside Adopt gets its pointer from
  // GetEnv and leaves t_attachment empty.
  Adopt(vm);
  return vm;
}

std::string Vm::EngineClassPath() {
  // Installed, the classes lie in a folder relative to this library's own;
  // in the build tree, in the build's class folder.
  static const std::string path = [] {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&Vm::Start), &info) && info.dli_fname) {
      std::error_code error;
      const std::filesystem::path library = std::filesystem::canonical(info.dli_fname, error);
      if (!error) {
        const std::filesystem::path installed = (library.parent_path() / CORE_JAVA_INSTALLED_CLASSES).lexically_normal();
        if (std::filesystem::is_directory(installed, error)) return installed.string();
      }
    }
    return std::string(CORE_JAVA_ENGINE_CLASSES);
  }();
  return path;
}

//----------------------------------------------------------------------------
// Threads
//----------------------------------------------------------------------------

namespace {

// Detaches a thread that Env() attached, when the thread ends.
struct Attachment {
  // Both pointers stay null on a thread that Env() did not attach, so the destructor leaves Java's
  // own threads and the thread that created the VM attached.
  JavaVM* vm = nullptr;
  JNIEnv* env = nullptr;
  ~Attachment() {
    if (vm) vm->DetachCurrentThread();
  }
};
thread_local Attachment t_attachment;

}  // namespace

JNIEnv* Vm::Env() {
  // Set only on threads attached further down, which stay attached until they end. A JNIEnv
  // belongs to one thread, which is why the cache is thread_local.
  if (t_attachment.env) return t_attachment.env;
  JavaVM* vm = s_vm.load(std::memory_order_acquire);
  if (!vm) vm = Current();
  if (!vm) throw VmUnavailableError("no Java VM runs in this process");
  void* env = nullptr;
  const jint rc = vm->GetEnv(&env, JNI_VERSION_10);
  // This pointer is not cached, because whoever attached the thread may also detach it; GetEnv is
  // asked again on the next call.
  if (rc == JNI_OK) return static_cast<JNIEnv*>(env);  // a Java thread, or the thread that created the VM
  if (rc != JNI_EDETACHED) throw VmUnavailableError("GetEnv failed with code " + std::to_string(rc));
  JavaVMAttachArgs args{JNI_VERSION_10, const_cast<char*>("native"), nullptr};
  // As a daemon, an engine thread that is still running does not hold up the VM's shutdown.
  if (vm->AttachCurrentThreadAsDaemon(&env, &args) != JNI_OK) {
    throw VmUnavailableError("cannot attach this thread to the Java VM");
  }
  t_attachment.vm = vm;
  t_attachment.env = static_cast<JNIEnv*>(env);
  return t_attachment.env;
}

LocalFrame::LocalFrame(JNIEnv* env, jint capacity) : m_Env(env) {
  // A failed push leaves an OutOfMemoryError pending, which becomes a C++ exception here. Since
  // the constructor then throws, the destructor does not run for a frame that was never pushed.
  if (env->PushLocalFrame(capacity) != 0) ThrowIfException(env);
}

//----------------------------------------------------------------------------
// Natives
//----------------------------------------------------------------------------

namespace {

// com.gamecore.player.GamePlayer.SendMessage: queues the message for the
// main thread. A null text arrives as an empty one.
void JNICALL SendMessageNative(JNIEnv* env, jclass, jstring objectName, jstring methodName, jstring text) {
  try {
    // The three texts are copied into C++ strings first, so the queued message does not depend on
    // Java references that end with this call.
    Engine::Messages::Post(FromJavaString(env, objectName), FromJavaString(env, methodName),
                           FromJavaString(env, text));
  } catch (const std::exception& e) {
    if (!env->ExceptionCheck()) env->ThrowNew(Detail::Jni(env).runtimeExceptionClass, e.what());
  }
}

}  // namespace

bool Vm::BindNatives(JNIEnv* env) {
  if (s_natives.load(std::memory_order_acquire)) return true;
  std::lock_guard lock(s_bindMutex);
  // Relaxed is enough here: s_bindMutex already orders this read after the store made by an
  // earlier holder.
  if (s_natives.load(std::memory_order_relaxed)) return true;
  LocalRef player(env, env->FindClass(kPlayerClass));
  if (!player) {
    // A failed FindClass leaves a Java exception pending, and most JNI calls are not allowed until
    // it is cleared. s_natives stays false, so a later call tries again, for example once the
    // classes can be found.
    env->ExceptionClear();
    return false;
  }
  LocalRef handler(env, env->FindClass(kHandlerClass));
  if (!handler) {
    env->ExceptionClear();
    return false;
  }
  const JNINativeMethod playerNatives[] = {
      {const_cast<char*>("SendMessage"), const_cast<char*>("(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V"),
       reinterpret_cast<void*>(&SendMessageNative)},
  };
  // Names and signatures must match the native methods declared in the Java class, or registration
  // fails. The J in both is the holder pointer that Proxy::JavaObject() passed to the handler's
  // constructor.
  const JNINativeMethod handlerNatives[] = {
      {const_cast<char*>("invokeNative"),
       const_cast<char*>("(JLjava/lang/Object;Ljava/lang/String;[Ljava/lang/Object;)Ljava/lang/Object;"),
       reinterpret_cast<void*>(&Detail::ProxyInvokeNative)},
      {const_cast<char*>("releaseNative"), const_cast<char*>("(J)V"), reinterpret_cast<void*>(&Detail::ProxyReleaseNative)},
  };
  // The counts 1 and 2 are the lengths of the two tables and must grow with them.
  if (env->RegisterNatives(player.As<jclass>(), playerNatives, 1) != 0 ||
      env->RegisterNatives(handler.As<jclass>(), handlerNatives, 2) != 0) {
    env->ExceptionClear();
    return false;
  }
  // On a thread attached from native code, FindClass uses the system class loader and can miss
  // classes that another loader brought in. The engine's loader is kept for such lookups.
  LocalRef loader(env, env->CallObjectMethod(player.Get(), Detail::Jni(env).classGetClassLoader));
  if (env->ExceptionCheck()) env->ExceptionClear();
  // Stored before s_natives, so a thread that sees s_natives as true also sees the loader.
  if (loader) s_engineLoader.store(env->NewGlobalRef(loader.Get()), std::memory_order_release);
  s_natives.store(true, std::memory_order_release);
  return true;
}

jobject Detail::EngineClassLoader() { return s_engineLoader.load(std::memory_order_acquire); }

}  // namespace Platform::Java

// The VM that loads this library as a JNI library (System.loadLibrary) is
// the process's VM.
extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*) {
  // No C++ exception may reach the VM; JNI_ERR makes System.loadLibrary fail instead. When a VM
  // was adopted earlier, Adopt does nothing and the load succeeds.
  try {
    Platform::Java::Adopt(vm);
  } catch (...) {
    return JNI_ERR;
  }
  return JNI_VERSION_10;
}

namespace Platform::Java {

//----------------------------------------------------------------------------
// The Jni cache
//----------------------------------------------------------------------------

namespace {

jclass GlobalClass(JNIEnv* env, const char* name) {
  LocalRef local(env, env->FindClass(name));
  if (!local) {
    env->ExceptionClear();
    throw VmUnavailableError(std::string("the Java VM lacks the class ") + name);
  }
  // The local reference ends with this function. The global one lasts, and it also keeps the class
  // from being unloaded, which would invalidate the method IDs taken from it.
  return static_cast<jclass>(env->NewGlobalRef(local.Get()));
}

jmethodID Method(JNIEnv* env, jclass cls, const char* name, const char* sig, bool isStatic = false) {
  // JNI looks up static and instance methods separately, so a wrong isStatic finds nothing even
  // when name and signature are right.
  jmethodID id = isStatic ? env->GetStaticMethodID(cls, name, sig) : env->GetMethodID(cls, name, sig);
  if (!id) {
    env->ExceptionClear();
    throw VmUnavailableError(std::string("the Java VM lacks the method ") + name + sig);
  }
  return id;
}

Detail::JniCache Build(JNIEnv* env) {
  // Each class has to be fetched before the methods below it, because Method() takes the reference
  // just stored. The trailing `true` marks static methods, such as the valueOf factories.
  Detail::JniCache c{};
  c.classClass = GlobalClass(env, "java/lang/Class");
  c.classGetName = Method(env, c.classClass, "getName", "()Ljava/lang/String;");
  c.classGetMethods = Method(env, c.classClass, "getMethods", "()[Ljava/lang/reflect/Method;");
  c.classGetConstructors = Method(env, c.classClass, "getConstructors", "()[Ljava/lang/reflect/Constructor;");
  c.classGetField = Method(env, c.classClass, "getField", "(Ljava/lang/String;)Ljava/lang/reflect/Field;");
  c.classGetClassLoader = Method(env, c.classClass, "getClassLoader", "()Ljava/lang/ClassLoader;");
  c.classIsPrimitive = Method(env, c.classClass, "isPrimitive", "()Z");
  c.methodClass = GlobalClass(env, "java/lang/reflect/Method");
  c.methodGetName = Method(env, c.methodClass, "getName", "()Ljava/lang/String;");
  c.methodGetModifiers = Method(env, c.methodClass, "getModifiers", "()I");
  c.methodGetParameterTypes = Method(env, c.methodClass, "getParameterTypes", "()[Ljava/lang/Class;");
  c.methodGetReturnType = Method(env, c.methodClass, "getReturnType", "()Ljava/lang/Class;");
  c.constructorClass = GlobalClass(env, "java/lang/reflect/Constructor");
  c.constructorGetParameterTypes = Method(env, c.constructorClass, "getParameterTypes", "()[Ljava/lang/Class;");
  c.fieldClass = GlobalClass(env, "java/lang/reflect/Field");
  c.fieldGetType = Method(env, c.fieldClass, "getType", "()Ljava/lang/Class;");
  c.fieldGetModifiers = Method(env, c.fieldClass, "getModifiers", "()I");
  c.throwableClass = GlobalClass(env, "java/lang/Throwable");
  c.throwableGetMessage = Method(env, c.throwableClass, "getMessage", "()Ljava/lang/String;");
  c.throwablePrintStackTrace = Method(env, c.throwableClass, "printStackTrace", "(Ljava/io/PrintWriter;)V");
  c.stringWriterClass = GlobalClass(env, "java/io/StringWriter");
  c.stringWriterInit = Method(env, c.stringWriterClass, "<init>", "()V");
  c.stringWriterToString = Method(env, c.stringWriterClass, "toString", "()Ljava/lang/String;");
  c.printWriterClass = GlobalClass(env, "java/io/PrintWriter");
  c.printWriterInit = Method(env, c.printWriterClass, "<init>", "(Ljava/io/Writer;)V");
  c.stringClass = GlobalClass(env, "java/lang/String");
  c.objectClass = GlobalClass(env, "java/lang/Object");
  c.proxyClass = GlobalClass(env, "java/lang/reflect/Proxy");
  c.proxyNewProxyInstance = Method(env, c.proxyClass, "newProxyInstance",
                                   "(Ljava/lang/ClassLoader;[Ljava/lang/Class;Ljava/lang/reflect/InvocationHandler;)Ljava/lang/Object;",
                                   true);
  c.classLoaderClass = GlobalClass(env, "java/lang/ClassLoader");
  c.classLoaderLoadClass = Method(env, c.classLoaderClass, "loadClass", "(Ljava/lang/String;)Ljava/lang/Class;");
  c.booleanClass = GlobalClass(env, "java/lang/Boolean");
  c.booleanValueOf = Method(env, c.booleanClass, "valueOf", "(Z)Ljava/lang/Boolean;", true);
  c.booleanValue = Method(env, c.booleanClass, "booleanValue", "()Z");
  c.integerClass = GlobalClass(env, "java/lang/Integer");
  c.integerValueOf = Method(env, c.integerClass, "valueOf", "(I)Ljava/lang/Integer;", true);
  c.integerValue = Method(env, c.integerClass, "intValue", "()I");
  c.longClass = GlobalClass(env, "java/lang/Long");
  c.longValueOf = Method(env, c.longClass, "valueOf", "(J)Ljava/lang/Long;", true);
  c.longValue = Method(env, c.longClass, "longValue", "()J");
  c.doubleClass = GlobalClass(env, "java/lang/Double");
  c.doubleValueOf = Method(env, c.doubleClass, "valueOf", "(D)Ljava/lang/Double;", true);
  c.doubleValue = Method(env, c.doubleClass, "doubleValue", "()D");
  c.systemClass = GlobalClass(env, "java/lang/System");
  c.systemIdentityHashCode = Method(env, c.systemClass, "identityHashCode", "(Ljava/lang/Object;)I", true);
  c.runtimeExceptionClass = GlobalClass(env, "java/lang/RuntimeException");
  return c;
}

}  // namespace

const Detail::JniCache& Detail::Jni(JNIEnv* env) {
  static std::once_flag once;
  static JniCache cache{};
  // Other threads wait here until the cache is complete. If Build throws, the flag stays unset and
  // the next call runs it again.
  std::call_once(once, [&] { cache = Build(env); });
  return cache;
}

//----------------------------------------------------------------------------
// Errors
//----------------------------------------------------------------------------

void ThrowIfException(JNIEnv* env) {
  if (!env->ExceptionCheck()) return;
  LocalRef error(env, env->ExceptionOccurred());
  // Cleared before anything else, because the calls below may not run with an exception pending.
  // `error` still holds the throwable.
  env->ExceptionClear();
  // Should the cache have to be built here, a failure throws VmUnavailableError directly and does
  // not come back into this function.
  const Detail::JniCache& jni = Detail::Jni(env);
  // The three parts are gathered in separate blocks, so one failure does not cost the others. If
  // an overridden getMessage throws, that second exception is cleared and `message` stays empty,
  // while class name and trace are still reported. A null message gives an empty text too.
  std::string className = "java.lang.Throwable", message, trace;
  {
    LocalRef cls(env, env->GetObjectClass(error.Get()));
    LocalRef name(env, env->CallObjectMethod(cls.Get(), jni.classGetName));
    if (!env->ExceptionCheck()) className = FromJavaString(env, name.As<jstring>());
    env->ExceptionClear();
  }
  {
    LocalRef text(env, env->CallObjectMethod(error.Get(), jni.throwableGetMessage));
    if (!env->ExceptionCheck()) message = FromJavaString(env, text.As<jstring>());
    env->ExceptionClear();
  }
  {
    LocalRef writer(env, env->NewObject(jni.stringWriterClass, jni.stringWriterInit));
    LocalRef printer(env, writer ? env->NewObject(jni.printWriterClass, jni.printWriterInit, writer.Get()) : nullptr);
    if (printer) {
      // The PrintWriter writes straight through to the StringWriter, so the trace can be read
      // without a flush. If printing throws, toString is skipped and `trace` stays empty.
      env->CallVoidMethod(error.Get(), jni.throwablePrintStackTrace, printer.Get());
      LocalRef text(env, env->ExceptionCheck() ? nullptr : env->CallObjectMethod(writer.Get(), jni.stringWriterToString));
      if (!env->ExceptionCheck()) trace = FromJavaString(env, text.As<jstring>());
    }
    env->ExceptionClear();
  }
  throw JavaError(std::move(className), std::move(message), std::move(trace));
}

}  // namespace Platform::Java
