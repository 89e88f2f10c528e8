// Internal to Platform/Java: the classes and method ids of the Java library
// that the bridge uses, looked up once per process, and the natives that the
// engine's Java classes bind to.
#pragma once

#include <jni.h>

namespace Platform::Java::Detail {

struct JniCache {
  jclass classClass;        // java.lang.Class
  jmethodID classGetName;
  jmethodID classGetMethods;
  jmethodID classGetConstructors;
  jmethodID classGetField;
  jmethodID classGetClassLoader;
  jmethodID classIsPrimitive;
  jclass methodClass;       // java.lang.reflect.Method
  jmethodID methodGetName;
  jmethodID methodGetModifiers;
  jmethodID methodGetParameterTypes;
  jmethodID methodGetReturnType;
  jclass constructorClass;  // java.lang.reflect.Constructor
  jmethodID constructorGetParameterTypes;
  jclass fieldClass;        // java.lang.reflect.Field
  jmethodID fieldGetType;
  jmethodID fieldGetModifiers;
  jclass throwableClass;
  jmethodID throwableGetMessage;
  jmethodID throwablePrintStackTrace;  // (PrintWriter)
  jclass stringWriterClass;
  jmethodID stringWriterInit;
  jmethodID stringWriterToString;
  jclass printWriterClass;
  jmethodID printWriterInit;  // (Writer)
  jclass stringClass;
  jclass objectClass;
  jclass proxyClass;
  jmethodID proxyNewProxyInstance;
  jclass classLoaderClass;
  jmethodID classLoaderLoadClass;
  jclass booleanClass;
  jmethodID booleanValueOf;
  jmethodID booleanValue;
  jclass integerClass;
  jmethodID integerValueOf;
  jmethodID integerValue;
  jclass longClass;
  jmethodID longValueOf;
  jmethodID longValue;
  jclass doubleClass;
  jmethodID doubleValueOf;
  jmethodID doubleValue;
  jclass systemClass;
  jmethodID systemIdentityHashCode;
  jclass runtimeExceptionClass;
};

// The cache for the running VM; filled on the first call. Throws
// VmUnavailableError when no VM runs.
const JniCache& Jni(JNIEnv* env);

// The class loader of the engine's Java classes (a global reference), or
// nullptr when they are not in the VM.
jobject EngineClassLoader();

// Natives of com.gamecore.player.NativeInvocationHandler (JavaProxy.cpp).
jobject JNICALL ProxyInvokeNative(JNIEnv* env, jclass, jlong handle, jobject proxy, jstring method, jobjectArray args);
void JNICALL ProxyReleaseNative(JNIEnv* env, jclass, jlong handle);

}  // namespace Platform::Java::Detail
