// Platform::Java::Proxy: the base of C++ objects that implement a Java
// interface. JavaObject() makes a java.lang.reflect.Proxy of the interface
// whose invocation handler calls Invoke on this object, on the Java thread
// that calls the interface method, with the method's name and arguments
// (Java strings arrive as texts, other objects as Objects, null as the empty
// Value). The Java proxy keeps the C++ object alive for as long as Java holds
// the proxy (so the last release may run on Java's cleaner thread); a C++ failure inside Invoke reaches the Java caller as a
// java.lang.RuntimeException with the failure's message.
//
// The methods of java.lang.Object are answered by the base: equals (same Java
// object), hashCode (the identity hash) and toString.
//
// Create proxies with std::make_shared (JavaObject() needs shared_from_this).
// Threads: JavaObject() from any thread; Invoke runs on Java's threads at
// any time and must synchronise what it shares.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Java/JavaObject.h"

namespace Platform::Java {

class Proxy : public std::enable_shared_from_this<Proxy> {
 public:
  // `interfaceName` is the interface's class name ("java.lang.Runnable").
  explicit Proxy(std::string interfaceName);
  virtual ~Proxy();
  Proxy(const Proxy&) = delete;             // deleted on purpose: one Java proxy per object
  Proxy& operator=(const Proxy&) = delete;  // deleted on purpose

  const std::string& InterfaceName() const noexcept { return m_InterfaceName; }

  // The Java proxy for this object; the same one while Java keeps it alive.
  // Throws JavaError when the interface cannot be found.
  Object JavaObject();

  // Answers one call of an interface method (see the header). The base's
  // equals, hashCode and toString never reach it.
  virtual Value Invoke(const std::string& method, const std::vector<Value>& args) = 0;

 private:
  friend struct ProxyAccess;
  // A Java string for `text` as a new local reference; a text equal to the
  // last one answered gets the same (immutable) Java string again.
  jobject ResultString(JNIEnv* env, const std::string& text);

  std::string m_InterfaceName;
  std::mutex m_Mutex;
  jweak m_Weak = nullptr;  // the Java proxy, without keeping it alive
  std::mutex m_ResultMutex;
  std::string m_LastText;
  jobject m_LastString = nullptr;  // global reference for m_LastText
};

}  // namespace Platform::Java
