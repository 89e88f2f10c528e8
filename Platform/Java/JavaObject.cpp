// Object and Class: global references, finding classes, choosing a method
// among the overloads, converting arguments and results, and the calls.
//
// Index
//   references        Object
//   values            argument kinds, ToJava, FromJava
//   method choice     MethodCache, Resolve
//   calls             Invoke, Class::CallStatic, Object::Call, GetStatic, New
#include "Platform/Java/JavaObject.h"

#include <mutex>
#include <unordered_map>

#include "Platform/Java/Detail/JniCache.h"
#include "Platform/Java/JavaError.h"
#include "Platform/Java/JavaString.h"
#include "Platform/Java/JavaVm.h"

namespace Platform::Java {

//----------------------------------------------------------------------------
// References
//----------------------------------------------------------------------------

Object::Object(JNIEnv* env, jobject ref) {
  // A null reference leaves m_Ref empty, which is how an Object stands for Java's null.
  if (!ref) return;
  // A local reference is valid on its own thread and until its frame ends. The global one lets the
  // Object outlive the call and move between threads; `ref` itself stays the caller's to release.
  jobject global = env->NewGlobalRef(ref);
  if (!global) ThrowIfException(env);
  // Copies of the Object share this one global reference, and the deleter runs once, when the last
  // copy goes. It swallows exceptions because it runs during destruction, where a throw would end
  // the process.
  m_Ref = std::shared_ptr<_jobject>(global, [](jobject g) {
    // The last copy may go on any thread: attach it when needed. A VM that is
    // gone takes its references with it.
    try {
      Vm::Env()->DeleteGlobalRef(g);
    } catch (...) {
    }
  });
}

//----------------------------------------------------------------------------
// Values
//----------------------------------------------------------------------------

namespace {

// Class.getName gives dotted names for classes, such as "java.lang.String", and the keyword for
// primitives, such as "int"; KindOf compares against the latter.
std::string ClassNameOf(JNIEnv* env, jclass cls) {
  LocalRef name(env, env->CallObjectMethod(cls, Detail::Jni(env).classGetName));
  ThrowIfException(env);
  return FromJavaString(env, name.As<jstring>());
}

// A parameter's or result's kind: the JNI type letter ('L' for references).
char KindOf(JNIEnv* env, jclass type, bool* isString = nullptr) {
  const Detail::JniCache& jni = Detail::Jni(env);
  // True for exactly java.lang.String. A method declared to return Object that hands back a string
  // is therefore not converted, and its result arrives as an Object.
  if (isString) *isString = env->IsSameObject(type, jni.stringClass);
  // Reference types, arrays among them, leave here without the cost of fetching a name.
  if (!env->CallBooleanMethod(type, jni.classIsPrimitive)) return 'L';
  const std::string name = ClassNameOf(env, type);
  if (name == "void") return 'V';
  if (name == "boolean") return 'Z';
  if (name == "int") return 'I';
  if (name == "long") return 'J';
  if (name == "double") return 'D';
  if (name == "float") return 'F';
  if (name == "short") return 'S';
  if (name == "byte") return 'B';
  // isPrimitive holds for the eight primitive types and void; with the others ruled out above,
  // char is what remains.
  return 'C';
}

// The part of a cache key that one argument contributes.
void AppendKey(JNIEnv* env, std::string& key, const Value& v) {
  // The numbers are positions in Value: null, bool, int32_t, int64_t, double, string, then Object.
  // Accepts and ToJava switch on the same positions, so reordering Value's alternatives means
  // changing them together.
  switch (v.index()) {
    case 0: key += 'N'; break;
    case 1: key += 'Z'; break;
    case 2: key += 'I'; break;
    case 3: key += 'J'; break;
    case 4: key += 'D'; break;
    case 5: key += 'T'; break;
    default: {
      const Object& o = std::get<Object>(v);
      // An empty Object gives the same key as a null value, since Accepts treats the two alike.
      if (!o) { key += 'N'; break; }
      LocalRef cls(env, env->GetObjectClass(o.Get()));
      key += 'L';
      key += ClassNameOf(env, cls.As<jclass>());
      // The closing mark keeps a class name from running into the part of the next argument.
      key += ';';
    }
  }
}

// Whether a parameter of class `type` (kind `kind`) accepts `v`.
bool Accepts(JNIEnv* env, jclass type, char kind, const Value& v) {
  // Primitives match by exact kind: an int64_t fits a long but not an int, and nothing is boxed,
  // so a bool does not fit a java.lang.Boolean parameter. Parameters of kind float, short, byte or
  // char accept no Value.
  switch (v.index()) {
    case 0: return kind == 'L';
    case 1: return kind == 'Z';
    case 2: return kind == 'I';
    case 3: return kind == 'J';
    case 4: return kind == 'D';
    // Besides String itself this admits what a String can be assigned to, such as Object or
    // CharSequence.
    case 5: return kind == 'L' && env->IsAssignableFrom(Detail::Jni(env).stringClass, type);
    default: {
      const Object& o = std::get<Object>(v);
      return kind == 'L' && (!o || env->IsInstanceOf(o.Get(), type));
    }
  }
}

// Fills `out` for one argument; strings become local references of the
// caller's frame.
jvalue ToJava(JNIEnv* env, const Value& v) {
  // jvalue is a union, so the member written must be the one the chosen parameter reads; Accepts
  // has made sure of that match. For an Object the global reference is lent, not duplicated, so
  // the argument must stay alive until the call returns.
  jvalue out{};
  switch (v.index()) {
    case 0: out.l = nullptr; break;
    case 1: out.z = std::get<bool>(v) ? JNI_TRUE : JNI_FALSE; break;
    case 2: out.i = std::get<int32_t>(v); break;
    case 3: out.j = std::get<int64_t>(v); break;
    case 4: out.d = std::get<double>(v); break;
    case 5: out.l = ToJavaString(env, std::get<std::string>(v)); break;
    default: out.l = std::get<Object>(v).Get(); break;
  }
  return out;
}

}  // namespace

//----------------------------------------------------------------------------
// Method choice
//----------------------------------------------------------------------------

struct ResolvedMethod {
  // A method id stays valid while its class is loaded; the Class that owns the cache holds a
  // global reference to it.
  jmethodID id = nullptr;
  std::string params;  // one kind letter per parameter
  char result = 'V';
  bool resultIsString = false;
};

// Belongs to one Class, which is why the keys do not name the class. The mutex guards both maps; a
// field entry holds the id, the kind letter and whether the declared type is String.
struct MethodCache {
  std::mutex mutex;
  std::unordered_map<std::string, ResolvedMethod> methods;
  std::unordered_map<std::string, std::pair<jfieldID, std::pair<char, bool>>> fields;
};

namespace {

enum class CallKind { Static, Instance, Constructor };

// Failures of the bridge's own lookup are reported as a JavaError, like exceptions from Java, so
// callers handle one type. The stack trace is empty because no Java exception was thrown.
[[noreturn]] void ThrowNoSuchMethod(const std::string& className, std::string_view method, CallKind kind, size_t argc) {
  const std::string what = kind == CallKind::Constructor ? "no public constructor"
                           : kind == CallKind::Static    ? "no public static method " + std::string(method)
                                                         : "no public method " + std::string(method);
  throw JavaError("java.lang.NoSuchMethodError",
                  what + " taking these " + std::to_string(argc) + " arguments on " + className, "");
}

// Walks the public methods, inherited ones included, or the public constructors, and takes the
// first whose name, static flag, parameter count and parameter kinds fit. Overloads are not
// ranked: if both f(Object) and f(String) would take the argument, the one listed first is chosen.
ResolvedMethod Resolve(JNIEnv* env, jclass cls, const std::string& className, std::string_view name, CallKind kind,
                       const std::vector<Value>& args) {
  const Detail::JniCache& jni = Detail::Jni(env);
  LocalFrame frame(env, 32);
  LocalRef list(env, env->CallObjectMethod(cls, kind == CallKind::Constructor ? jni.classGetConstructors : jni.classGetMethods));
  ThrowIfException(env);
  const jsize count = env->GetArrayLength(list.As<jobjectArray>());
  for (jsize i = 0; i < count; ++i) {
    LocalRef m(env, env->GetObjectArrayElement(list.As<jobjectArray>(), i));
    if (kind != CallKind::Constructor) {
      LocalRef mName(env, env->CallObjectMethod(m.Get(), jni.methodGetName));
      if (FromJavaString(env, mName.As<jstring>()) != name) continue;
      // Static and instance methods are kept apart because Invoke uses different JNI functions for
      // them.
      const bool isStatic = (env->CallIntMethod(m.Get(), jni.methodGetModifiers) & 0x0008) != 0;
      if (isStatic != (kind == CallKind::Static)) continue;
    }
    LocalRef params(env, env->CallObjectMethod(
                             m.Get(), kind == CallKind::Constructor ? jni.constructorGetParameterTypes : jni.methodGetParameterTypes));
    ThrowIfException(env);
    const jsize n = env->GetArrayLength(params.As<jobjectArray>());
    // A variable-arity method counts as having one array parameter in its last place, so its extra
    // arguments are not gathered here.
    if (static_cast<size_t>(n) != args.size()) continue;
    ResolvedMethod r;
    bool ok = true;
    for (jsize p = 0; p < n && ok; ++p) {
      LocalRef type(env, env->GetObjectArrayElement(params.As<jobjectArray>(), p));
      const char k = KindOf(env, type.As<jclass>());
      r.params += k;
      ok = Accepts(env, type.As<jclass>(), k, args[static_cast<size_t>(p)]);
    }
    if (!ok) continue;
    // A constructor has no return type; its result stays 'V', and New does not read it.
    if (kind != CallKind::Constructor) {
      LocalRef result(env, env->CallObjectMethod(m.Get(), jni.methodGetReturnType));
      r.result = KindOf(env, result.As<jclass>(), &r.resultIsString);
    }
    // This also accepts a reflected Constructor, so both kinds end in a usable method id.
    r.id = env->FromReflectedMethod(m.Get());
    ThrowIfException(env);
    return r;
  }
  ThrowNoSuchMethod(className, name, kind, args.size());
}

// Looks in the cache first and resolves on a miss. The returned reference stays valid after
// unlocking, because an unordered_map does not move its elements when it grows.
const ResolvedMethod& Lookup(JNIEnv* env, MethodCache& cache, jclass cls, const std::string& className,
                             std::string_view name, CallKind kind, const std::vector<Value>& args) {
  // One key buffer per thread: a cached call allocates nothing here.
  thread_local std::string key;
  // An instance call of "put" with a string, an int32_t and a java.io.File gives
  // "i:put(TILjava.io.File;". The argument types are part of the key because they decide the
  // overload.
  key.assign(kind == CallKind::Static ? "s:" : kind == CallKind::Instance ? "i:" : "c:");
  key += name;
  key += '(';
  for (const Value& v : args) AppendKey(env, key, v);
  {
    std::lock_guard lock(cache.mutex);
    if (auto it = cache.methods.find(key); it != cache.methods.end()) return it->second;
  }
  // Reflection calls into Java, so it runs without the lock. Two threads may resolve the same key
  // at once; emplace then keeps the first entry and both use it.
  ResolvedMethod r = Resolve(env, cls, className, name, kind, args);
  std::lock_guard lock(cache.mutex);
  return cache.methods.emplace(key, std::move(r)).first->second;  // entries are never erased
}

// The flag comes from the declared type, which is what makes the cast to jstring valid. Other
// references get a global reference of their own, so the result survives the local frame.
Value FromJava(JNIEnv* env, jobject ref, bool declaredString) {
  if (!ref) return Value{};
  if (declaredString) return FromJavaString(env, static_cast<jstring>(ref));
  return Object(env, ref);
}

//----------------------------------------------------------------------------
// Calls
//----------------------------------------------------------------------------

Value Invoke(JNIEnv* env, const ResolvedMethod& m, jclass cls, jobject self, const std::vector<Value>& args) {
  LocalFrame frame(env, static_cast<jint>(args.size() + 4));
  // Up to eight arguments live on the stack and `large` stays empty, so a typical call needs no
  // heap memory for them. A ninth moves the whole list to the vector.
  jvalue small[8];
  std::vector<jvalue> large(args.size() > 8 ? args.size() : 0);
  jvalue* values = args.size() > 8 ? large.data() : small;
  for (size_t i = 0; i < args.size(); ++i) {
    values[i] = ToJava(env, args[i]);
    // Widen what the chosen parameter takes, when it is wider than the value.
    if (args[i].index() == 2 && m.params[i] == 'J') values[i].j = std::get<int32_t>(args[i]);
  }
  const jvalue* a = values;
  Value out;
  // A null `self` means a static call. Object::Call has already refused an empty reference, so an
  // instance call cannot be taken for a static one.
  const bool isStatic = self == nullptr;
  switch (m.result) {
    case 'V':
      isStatic ? env->CallStaticVoidMethodA(cls, m.id, a) : env->CallVoidMethodA(self, m.id, a);
      // The check follows the call directly, here and in the other cases, because a result is
      // meaningless while an exception is pending and few JNI functions may be called then.
      ThrowIfException(env);
      break;
    case 'Z': {
      const jboolean r = isStatic ? env->CallStaticBooleanMethodA(cls, m.id, a) : env->CallBooleanMethodA(self, m.id, a);
      ThrowIfException(env);
      out = r != JNI_FALSE;
      break;
    }
    case 'I': case 'S': case 'B': case 'C': {
      // Value has no narrower integers, so these four kinds all come back as int32_t. A byte of -1
      // stays -1, and the char 'A' becomes 65, as jchar is unsigned.
      jint r = 0;
      if (m.result == 'I') r = isStatic ? env->CallStaticIntMethodA(cls, m.id, a) : env->CallIntMethodA(self, m.id, a);
      if (m.result == 'S') r = isStatic ? env->CallStaticShortMethodA(cls, m.id, a) : env->CallShortMethodA(self, m.id, a);
      if (m.result == 'B') r = isStatic ? env->CallStaticByteMethodA(cls, m.id, a) : env->CallByteMethodA(self, m.id, a);
      if (m.result == 'C') r = isStatic ? env->CallStaticCharMethodA(cls, m.id, a) : env->CallCharMethodA(self, m.id, a);
      ThrowIfException(env);
      out = static_cast<int32_t>(r);
      break;
    }
    case 'J': {
      const jlong r = isStatic ? env->CallStaticLongMethodA(cls, m.id, a) : env->CallLongMethodA(self, m.id, a);
      ThrowIfException(env);
      out = static_cast<int64_t>(r);
      break;
    }
    case 'D': case 'F': {
      // A float converts to double exactly, so both kinds share one result.
      double r = 0;
      if (m.result == 'D') r = isStatic ? env->CallStaticDoubleMethodA(cls, m.id, a) : env->CallDoubleMethodA(self, m.id, a);
      else r = isStatic ? env->CallStaticFloatMethodA(cls, m.id, a) : env->CallFloatMethodA(self, m.id, a);
      ThrowIfException(env);
      out = r;
      break;
    }
    default: {
      jobject r = isStatic ? env->CallStaticObjectMethodA(cls, m.id, a) : env->CallObjectMethodA(self, m.id, a);
      ThrowIfException(env);
      out = FromJava(env, r, m.resultIsString);
      break;
    }
  }
  return out;
}

}  // namespace

// A new Class starts with an empty cache; copies made from it share that cache through the
// shared_ptr.
Class::Class(Object cls, std::string name)
    : m_Class(std::move(cls)), m_Name(std::move(name)), m_Cache(std::make_shared<MethodCache>()) {}

Class Class::Find(std::string_view name) {
  JNIEnv* env = Vm::Env();
  std::string slashed(name);
  // FindClass wants slashes: "java.util.Map" becomes "java/util/Map". A nested class keeps its
  // '$', as in "java.util.Map$Entry".
  for (char& c : slashed) {
    if (c == '.') c = '/';
  }
  LocalRef cls(env, env->FindClass(slashed.c_str()));
  if (cls) return Class(Object(env, cls.Get()), std::string(name));
  // The failed search left an exception pending, which has to go before the next JNI calls.
  env->ExceptionClear();
  // A thread that native code attached sees only the system class loader:
  // try the loader of the engine's classes (the app's loader on a phone).
  if (jobject loader = Detail::EngineClassLoader()) {
    // loadClass expects the dotted form, so the name goes in as the caller gave it, not as
    // `slashed`.
    LocalRef dotted(env, ToJavaString(env, name));
    LocalRef found(env, env->CallObjectMethod(loader, Detail::Jni(env).classLoaderLoadClass, dotted.Get()));
    if (found) return Class(Object(env, found.Get()), std::string(name));
    env->ExceptionClear();
  }
  throw JavaError("java.lang.ClassNotFoundException", std::string(name), "");
}

Class Class::Of(const Object& object) {
  if (!object) throw JavaError("java.lang.NullPointerException", "the class of null", "");
  JNIEnv* env = Vm::Env();
  // This is the object's runtime class, which may be a subclass of the type it was declared as.
  LocalRef cls(env, env->GetObjectClass(object.Get()));
  return Class(Object(env, cls.Get()), ClassNameOf(env, cls.As<jclass>()));
}

Value Class::CallStatic(std::string_view method, const std::vector<Value>& args) const {
  if (!m_Class) throw JavaError("java.lang.NullPointerException", "a static call on no class", "");
  JNIEnv* env = Vm::Env();
  const ResolvedMethod& m = Lookup(env, *m_Cache, Get(), m_Name, method, CallKind::Static, args);
  return Invoke(env, m, Get(), nullptr, args);
}

Value Class::GetStatic(std::string_view field) const {
  if (!m_Class) throw JavaError("java.lang.NullPointerException", "a static field of no class", "");
  JNIEnv* env = Vm::Env();
  LocalFrame frame(env);
  // A null id marks a field that is not cached yet. Cached values are copied out under the lock,
  // so the reads below run without it.
  jfieldID id = nullptr;
  char kind = 'L';
  bool isString = false;
  {
    std::lock_guard lock(m_Cache->mutex);
    if (auto it = m_Cache->fields.find(std::string(field)); it != m_Cache->fields.end()) {
      id = it->second.first;
      kind = it->second.second.first;
      isString = it->second.second.second;
    }
  }
  if (!id) {
    const Detail::JniCache& jni = Detail::Jni(env);
    LocalRef name(env, ToJavaString(env, field));
    LocalRef f(env, env->CallObjectMethod(Get(), jni.classGetField, name.Get()));
    ThrowIfException(env);
    // getField also finds instance fields, which the static getters must not be given, so these
    // are refused before anything is cached.
    if ((env->CallIntMethod(f.Get(), jni.fieldGetModifiers) & 0x0008) == 0) {
      throw JavaError("java.lang.NoSuchFieldException", std::string(field) + " is not static on " + m_Name, "");
    }
    LocalRef type(env, env->CallObjectMethod(f.Get(), jni.fieldGetType));
    kind = KindOf(env, type.As<jclass>(), &isString);
    id = env->FromReflectedField(f.Get());
    ThrowIfException(env);
    std::lock_guard lock(m_Cache->mutex);
    // If another thread stored the field meanwhile, this overwrites its entry with the same
    // values.
    m_Cache->fields[std::string(field)] = {id, {kind, isString}};
  }
  switch (kind) {
    case 'Z': return env->GetStaticBooleanField(Get(), id) != JNI_FALSE;
    case 'I': return static_cast<int32_t>(env->GetStaticIntField(Get(), id));
    case 'J': return static_cast<int64_t>(env->GetStaticLongField(Get(), id));
    case 'D': return static_cast<double>(env->GetStaticDoubleField(Get(), id));
    case 'L': return FromJava(env, env->GetStaticObjectField(Get(), id), isString);
    // Short, byte, char and float fields end here, although Invoke does convert method results of
    // those kinds.
    default:
      throw JavaError("java.lang.UnsupportedOperationException", "the static field " + std::string(field) + " has a type the bridge does not read", "");
  }
}

Object Class::New(const std::vector<Value>& args) const {
  if (!m_Class) throw JavaError("java.lang.NullPointerException", "a constructor of no class", "");
  JNIEnv* env = Vm::Env();
  // "<init>" serves as part of the cache key; Resolve does not compare names for constructors.
  const ResolvedMethod& m = Lookup(env, *m_Cache, Get(), m_Name, "<init>", CallKind::Constructor, args);
  LocalFrame frame(env, static_cast<jint>(args.size() + 4));
  std::vector<jvalue> values;
  for (size_t i = 0; i < args.size(); ++i) {
    jvalue v = ToJava(env, args[i]);
    if (args[i].index() == 2 && m.params[i] == 'J') v.j = std::get<int32_t>(args[i]);
    values.push_back(v);
  }
  jobject created = env->NewObjectA(Get(), m.id, values.data());
  ThrowIfException(env);
  // The global reference is taken while the frame is still open, so the new object outlives its
  // local reference.
  return Object(env, created);
}

namespace {

// Per-class caches for instance calls, shared by every object of the class.
struct InstanceCaches {
  // Guards the map of classes; the methods inside each Class have their own mutex.
  std::mutex mutex;
  std::unordered_map<std::string, Class> byClass;
};

InstanceCaches& Instances() {
  static InstanceCaches* caches = new InstanceCaches();  // never destroyed: Java threads may call during exit
  return *caches;
}

}  // namespace

Value Object::Call(std::string_view method, const std::vector<Value>& args) const {
  if (!m_Ref) throw JavaError("java.lang.NullPointerException", "the method " + std::string(method) + " called on null", "");
  JNIEnv* env = Vm::Env();
  // The runtime class decides which cache is used, so objects of two subclasses resolve the same
  // method name separately.
  const std::string className = ClassName();
  Class cls;
  {
    InstanceCaches& caches = Instances();
    std::lock_guard lock(caches.mutex);
    auto it = caches.byClass.find(className);
    if (it != caches.byClass.end()) cls = it->second;
  }
  if (!cls) {
    // Made outside the lock, since it calls into Java. If another thread adds the class first,
    // emplace leaves that entry in place and this call goes on with its own Class and cache.
    cls = Class::Of(*this);
    InstanceCaches& caches = Instances();
    std::lock_guard lock(caches.mutex);
    caches.byClass.emplace(className, cls);
  }
  // `m` points into the cache of `cls`, so `cls` has to live until Invoke returns.
  const ResolvedMethod& m = Lookup(env, *cls.m_Cache, cls.Get(), className, method, CallKind::Instance, args);
  return Invoke(env, m, cls.Get(), m_Ref.get(), args);
}

std::string Object::ClassName() const {
  if (!m_Ref) return "null";
  JNIEnv* env = Vm::Env();
  LocalRef cls(env, env->GetObjectClass(m_Ref.get()));
  return ClassNameOf(env, cls.As<jclass>());
}

bool Object::IsInstanceOf(const Class& type) const {
  // As with Java's instanceof, null is an instance of nothing; an empty Class also gives false.
  if (!m_Ref || !type) return false;
  return Vm::Env()->IsInstanceOf(m_Ref.get(), type.Get()) != JNI_FALSE;
}

bool Object::IsSameObject(const Object& other) const {
  // Two empty Objects count as the same and an empty one never equals a set one, which settles
  // these cases without needing a VM.
  if (!m_Ref || !other.m_Ref) return !m_Ref && !other.m_Ref;
  return Vm::Env()->IsSameObject(m_Ref.get(), other.m_Ref.get()) != JNI_FALSE;
}

}  // namespace Platform::Java
