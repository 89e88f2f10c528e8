// Platform::Java::Object, Class and Value: Java objects and classes held from
// C++, and the values that calls take and give.
//
// An Object holds a global reference that it shares between its copies; the
// last copy deletes it. A default Object is the Java null.
//
// Calls pick the public method by name and arguments, as Java would among
// the overloads: the first one whose parameter count matches and whose
// parameter types accept the arguments (a text goes to a String, CharSequence
// or Object parameter, an Object to a parameter of a type it is an instance
// of, null to any reference parameter, bool to boolean, int32 to int, int64
// to long, double to double). The chosen method is cached per class, name and
// argument kinds. No matching method throws JavaError with the class
// "java.lang.NoSuchMethodError"; a Java exception thrown by the call throws
// JavaError with its class, message and stack trace. Results: a String
// result (declared type String) becomes a text, another reference an Object,
// void and null the empty Value. Every local reference a call makes is freed
// before it returns.
//
// Threads: any thread (Vm::Env attaches it).
#pragma once

#include <jni.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Platform::Java {

class Object;
class Class;

struct MethodCache;

// The empty alternative is the Java null (and a void result).
using Value = std::variant<std::monostate, bool, int32_t, int64_t, double, std::string, Object>;

class Object {
 public:
  Object() = default;
  // Takes a new global reference to `ref` (any kind of reference; null gives
  // the null Object). The caller keeps its own reference.
  Object(JNIEnv* env, jobject ref);

  jobject Get() const noexcept { return m_Ref.get(); }
  explicit operator bool() const noexcept { return m_Ref != nullptr; }

  // Calls the instance method `method`.
  Value Call(std::string_view method, const std::vector<Value>& args = {}) const;
  // The name of the object's Java class ("java.util.ArrayList").
  std::string ClassName() const;
  bool IsInstanceOf(const Class& type) const;
  // True when both refer to the same Java object (two nulls included).
  bool IsSameObject(const Object& other) const;

 private:
  std::shared_ptr<_jobject> m_Ref;
};

class Class {
 public:
  Class() = default;
  // Finds a class by its name ("java.util.ArrayList", nested classes with
  // "$"), through the VM's class loading and then the loader of the engine's
  // classes. Throws JavaError ("java.lang.ClassNotFoundException") when there
  // is none, VmUnavailableError when no VM runs.
  static Class Find(std::string_view name);
  // The class of `object`.
  static Class Of(const Object& object);

  const std::string& Name() const noexcept { return m_Name; }
  jclass Get() const noexcept { return static_cast<jclass>(m_Class.Get()); }
  explicit operator bool() const noexcept { return static_cast<bool>(m_Class); }
  const Object& AsObject() const noexcept { return m_Class; }

  // Calls the public static method `method`.
  Value CallStatic(std::string_view method, const std::vector<Value>& args = {}) const;
  // Reads the public static field `field`. Throws JavaError
  // ("java.lang.NoSuchFieldException") when there is none.
  Value GetStatic(std::string_view field) const;
  // Creates an object through the public constructor that takes `args`.
  Object New(const std::vector<Value>& args = {}) const;

 private:
  friend class Object;
  Class(Object cls, std::string name);

  Object m_Class;
  std::string m_Name;
  std::shared_ptr<MethodCache> m_Cache;
};

}  // namespace Platform::Java
