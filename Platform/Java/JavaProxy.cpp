// Proxy: the Java proxy object, the invocation handler's natives, and the
// conversion of a call's arguments and result.
#include "Platform/Java/JavaProxy.h"

#include <exception>

#include "Platform/Java/Detail/JniCache.h"
#include "Platform/Java/JavaError.h"
#include "Platform/Java/JavaString.h"
#include "Platform/Java/JavaVm.h"

namespace Platform::Java {

namespace {

constexpr const char* kHandlerClass = "com.gamecore.player.NativeInvocationHandler";

// What the Java handler holds: one owning pointer to the C++ object.
using Holder = std::shared_ptr<Proxy>;

// A call's result as a Java reference (boxed for primitives).
jobject ToJavaResult(JNIEnv* env, const Value& v) {
  // The case numbers are the positions of the alternatives in Value, so a change to that variant's
  // order has to be repeated here. A java.lang.reflect.Proxy casts the result to the exact wrapper
  // of the declared return type: an int32_t answer to a method declared long arrives as an Integer
  // and fails with ClassCastException.
  const Detail::JniCache& jni = Detail::Jni(env);
  switch (v.index()) {
    case 0: return nullptr;
    case 1: return env->CallStaticObjectMethod(jni.booleanClass, jni.booleanValueOf, std::get<bool>(v) ? JNI_TRUE : JNI_FALSE);
    case 2: return env->CallStaticObjectMethod(jni.integerClass, jni.integerValueOf, std::get<int32_t>(v));
    case 3: return env->CallStaticObjectMethod(jni.longClass, jni.longValueOf, static_cast<jlong>(std::get<int64_t>(v)));
    case 4: return env->CallStaticObjectMethod(jni.doubleClass, jni.doubleValueOf, std::get<double>(v));
    case 5: return ToJavaString(env, std::get<std::string>(v));
    default: {
      const Object& o = std::get<Object>(v);
      return o ? env->NewLocalRef(o.Get()) : nullptr;
    }
  }
}

// Only strings are converted. Java boxes primitive arguments for an invocation handler, so an int
// 5 reaches Invoke as an Object holding a java.lang.Integer, not as an int32_t.
Value FromJavaArgument(JNIEnv* env, jobject arg) {
  if (!arg) return Value{};
  if (env->IsInstanceOf(arg, Detail::Jni(env).stringClass)) return FromJavaString(env, static_cast<jstring>(arg));
  return Object(env, arg);
}

}  // namespace

Proxy::Proxy(std::string interfaceName) : m_InterfaceName(std::move(interfaceName)) {}

Proxy::~Proxy() {
  // With nothing to free, the VM must not be asked for: Vm::Env() throws when none runs. No
  // exception may leave a destructor, hence the catch-all below.
  if (!m_Weak && !m_LastString) return;
  try {
    JNIEnv* env = Vm::Env();
    if (m_Weak) env->DeleteWeakGlobalRef(m_Weak);
    if (m_LastString) env->DeleteGlobalRef(m_LastString);
  } catch (...) {
  }
}

jobject Proxy::ResultString(JNIEnv* env, const std::string& text) {
  std::lock_guard lock(m_ResultMutex);
  // The null test keeps a first empty result from matching the initially empty m_LastText and
  // returning null.
  if (m_LastString && text == m_LastText) return env->NewLocalRef(m_LastString);
  jstring made = ToJavaString(env, text);
  jobject global = env->NewGlobalRef(made);
  if (global) {
    if (m_LastString) env->DeleteGlobalRef(m_LastString);
    m_LastString = global;
    m_LastText = text;
  }
  return made;
}

// Has to stay outside the unnamed namespace, because the friend declaration in Proxy names this
// struct. It lends the private ResultString to the native function below.
struct ProxyAccess {
  static jobject ResultString(Proxy& proxy, JNIEnv* env, const std::string& text) { return proxy.ResultString(env, text); }
};

Object Proxy::JavaObject() {
  JNIEnv* env = Vm::Env();
  // Held to the end, so two threads cannot each make a proxy for this object.
  std::lock_guard lock(m_Mutex);
  if (m_Weak) {
    // The strong local reference is taken first and tested afterwards, so the collector cannot
    // clear the proxy between test and use.
    LocalRef alive(env, env->NewLocalRef(m_Weak));
    if (alive) return Object(env, alive.Get());
    env->DeleteWeakGlobalRef(m_Weak);
    m_Weak = nullptr;
  }
  if (!Vm::BindNatives(env)) {
    throw JavaError("java.lang.ClassNotFoundException", std::string(kHandlerClass) + " (the engine's Java classes are not in the VM)", "");
  }
  const Detail::JniCache& jni = Detail::Jni(env);
  LocalFrame frame(env);
  const Class iface = Class::Find(m_InterfaceName);
  const Class handlerClass = Class::Find(kHandlerClass);
  jmethodID init = env->GetMethodID(handlerClass.Get(), "<init>", "(J)V");
  ThrowIfException(env);
  // The handler receives this heap-allocated shared_ptr as a Java long, and while it exists the
  // C++ object lives. If NewObject gives no handler, it is deleted below.
  auto* holder = new Holder(shared_from_this());
  LocalRef handler(env, env->NewObject(handlerClass.Get(), init, static_cast<jlong>(reinterpret_cast<intptr_t>(holder))));
  if (!handler) {
    delete holder;
    ThrowIfException(env);
  }
  // From here on the handler's cleaner owns the holder.
  LocalRef interfaces(env, env->NewObjectArray(1, jni.classClass, iface.Get()));
  ThrowIfException(env);
  // newProxyInstance needs a loader that sees the interface, so the interface's own is used. For
  // java.lang.Runnable that is null, the bootstrap loader.
  LocalRef loader(env, env->CallObjectMethod(iface.Get(), jni.classGetClassLoader));
  ThrowIfException(env);
  LocalRef proxy(env, env->CallStaticObjectMethod(jni.proxyClass, jni.proxyNewProxyInstance, loader.Get(), interfaces.Get(),
                                                  handler.Get()));
  ThrowIfException(env);
  // A strong reference would close a ring from C++ object to Java proxy to handler to holder and
  // back, and none of them would be freed.
  m_Weak = env->NewWeakGlobalRef(proxy.Get());
  return Object(env, proxy.Get());
}

jobject JNICALL Detail::ProxyInvokeNative(JNIEnv* env, jclass, jlong handle, jobject proxy, jstring method, jobjectArray args) {
  try {
    Proxy& self = **reinterpret_cast<Holder*>(static_cast<intptr_t>(handle));
    const std::string name = FromJavaString(env, method);
    // Java passes null, not an empty array, for a method without parameters.
    const jsize count = args ? env->GetArrayLength(args) : 0;
    if (name == "equals" && count == 1) {
      LocalRef other(env, env->GetObjectArrayElement(args, 0));
      return ToJavaResult(env, Value{env->IsSameObject(proxy, other.Get()) != JNI_FALSE});
    }
    if (name == "hashCode" && count == 0) {
      return ToJavaResult(env, Value{static_cast<int32_t>(env->CallStaticIntMethod(Jni(env).systemClass, Jni(env).systemIdentityHashCode, proxy))});
    }
    if (name == "toString" && count == 0) return ToJavaResult(env, Value{self.InterfaceName() + " (native proxy)"});
    std::vector<Value> values;
    values.reserve(static_cast<size_t>(count));
    for (jsize i = 0; i < count; ++i) {
      LocalRef arg(env, env->GetObjectArrayElement(args, i));
      values.push_back(FromJavaArgument(env, arg.Get()));
    }
    const Value result = self.Invoke(name, values);
    if (const auto* text = std::get_if<std::string>(&result)) return ProxyAccess::ResultString(self, env, *text);
    return ToJavaResult(env, result);
  } catch (const std::exception& e) {
    // C++ exceptions must not unwind into Java frames. An exception already pending in Java is
    // kept instead of being replaced.
    if (!env->ExceptionCheck()) env->ThrowNew(Jni(env).runtimeExceptionClass, e.what());
  } catch (...) {
    if (!env->ExceptionCheck()) env->ThrowNew(Jni(env).runtimeExceptionClass, "unknown native failure");
  }
  return nullptr;
}

void JNICALL Detail::ProxyReleaseNative(JNIEnv*, jclass, jlong handle) {
  // Drops one strong reference. If it is the last, ~Proxy runs here on the calling thread. A
  // handle can be released only once.
  delete reinterpret_cast<Holder*>(static_cast<intptr_t>(handle));
}

}  // namespace Platform::Java
