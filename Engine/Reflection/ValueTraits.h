// Engine::ValueTraits<T>: how a field value of C++ type T is written to JSON,
// read back, and re-pointed when objects are cloned. The type registry builds
// every field's serializer from these.
//
// Supported value types:
//   bool; integers (range-checked on reading); float, double;
//   std::string; std::optional<T> (null when empty);
//   enums (by name in documents when the enum is registered, else by number;
//     by number in the JSON utility; a number or a name is accepted);
//   std::vector<T> of any supported T (a JSON list);
//   registered records, by value or std::shared_ptr (a JSON object of their
//     serialized fields; a null shared_ptr is JSON null);
//   Ref<T> of engine objects (how a reference is written is the context's:
//     documents write {"ref": id} or {"asset": key});
//   the engine's math types (see the specializations below).
// Reading a value of the wrong kind throws ValueError ("expected a number,
// found a text"); list and record readers add the element's place to its path.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "Engine/Math/Color.h"
#include "Engine/Json/JsonNode.h"
#include "Engine/Math/Quaternion.h"
#include "Engine/Math/Vector2.h"
#include "Engine/Math/Vector3.h"
#include "Engine/Json/JsonWriter.h"
#include "Engine/Reflection/SerializationContext.h"
#include "Engine/Reflection/TypeRegistry.h"

namespace Engine {

namespace Detail {
void WriteRecord(const TypeInfo& type, const void* obj, JsonWriter& out, SerializationContext& ctx);
void ReadRecord(const TypeInfo& type, void* obj, const JsonNode& in, SerializationContext& ctx);
void RemapRecord(const TypeInfo& type, void* obj, CloneContext& ctx);
const TypeInfo& RequireRegistered(const TypeInfo* type, const std::type_info& cppType);
int64_t ReadInteger(const JsonNode& in, int64_t min, int64_t max);
int64_t ReadEnum(const JsonNode& in, const TypeInfo* enumType, const std::string& enumName);
void WriteEnum(JsonWriter& out, int64_t value, const TypeInfo* enumType, SerializationContext& ctx);
[[noreturn]] void ThrowWrongReference(const Object& found, const std::string& expectedName);
}  // namespace Detail

// Primary template: registered records (plain class types).
template <class T, class Enable = void>
struct ValueTraits {
  static_assert(std::is_class_v<T> && !std::is_base_of_v<Object, T>,
                "This field type cannot be serialized: use a supported value, a registered record or a Ref<T>.");
  static constexpr bool kMayHoldReferences = true;
  static const TypeInfo& Type() { return Detail::RequireRegistered(TypeOf<T>(), typeid(T)); }
  static void Write(JsonWriter& out, const T& v, SerializationContext& ctx) { Detail::WriteRecord(Type(), &v, out, ctx); }
  static void Read(const JsonNode& in, T& v, SerializationContext& ctx) { Detail::ReadRecord(Type(), &v, in, ctx); }
  static void Remap(T& v, CloneContext& ctx) {
    if (const TypeInfo* t = TypeOf<T>()) Detail::RemapRecord(*t, &v, ctx);
  }
};

template <>
struct ValueTraits<bool> {
  static constexpr bool kMayHoldReferences = false;
  static void Write(JsonWriter& out, bool v, SerializationContext&) { out.Bool(v); }
  static void Read(const JsonNode& in, bool& v, SerializationContext&) { v = in.AsBool(); }
  static void Remap(bool&, CloneContext&) {}
};

template <class T>
struct ValueTraits<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static constexpr bool kMayHoldReferences = false;
  static void Write(JsonWriter& out, T v, SerializationContext&) {
    if constexpr (std::is_signed_v<T>) out.Int(v); else out.UInt(v);
  }
  static void Read(const JsonNode& in, T& v, SerializationContext&) {
    constexpr int64_t lo = std::is_signed_v<T> ? static_cast<int64_t>(std::numeric_limits<T>::min()) : 0;
    constexpr int64_t hi = sizeof(T) >= 8 ? std::numeric_limits<int64_t>::max()
                                          : static_cast<int64_t>(std::numeric_limits<T>::max());
    v = static_cast<T>(Detail::ReadInteger(in, lo, hi));
  }
  static void Remap(T&, CloneContext&) {}
};

template <class T>
struct ValueTraits<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  static constexpr bool kMayHoldReferences = false;
  static void Write(JsonWriter& out, T v, SerializationContext&) {
    if constexpr (std::is_same_v<T, float>) out.Float(v); else out.Double(static_cast<double>(v));
  }
  // null reads as NaN, which is what the writer makes of a value that is not
  // finite; a number beyond the type's range is refused, never made infinite.
  static void Read(const JsonNode& in, T& v, SerializationContext&) {
    if (in.IsNull()) {
      v = std::numeric_limits<T>::quiet_NaN();
      return;
    }
    const double raw = in.AsDouble();
    if (std::abs(raw) > static_cast<double>(std::numeric_limits<T>::max())) {
      throw ValueError("the number " + std::to_string(raw) + " is out of range for a " + std::string(std::is_same_v<T, float> ? "float" : "double"));
    }
    v = static_cast<T>(raw);
  }
  static void Remap(T&, CloneContext&) {}
};

template <class T>
struct ValueTraits<T, std::enable_if_t<std::is_enum_v<T>>> {
  static constexpr bool kMayHoldReferences = false;
  static void Write(JsonWriter& out, T v, SerializationContext& ctx) {
    Detail::WriteEnum(out, static_cast<int64_t>(v), TypeOf<T>(), ctx);
  }
  static void Read(const JsonNode& in, T& v, SerializationContext&) {
    using U = std::underlying_type_t<T>;
    int64_t raw = Detail::ReadEnum(in, TypeOf<T>(), TypeName<T>());
    if (raw < static_cast<int64_t>(std::numeric_limits<U>::min()) ||
        (raw > 0 && static_cast<uint64_t>(raw) > static_cast<uint64_t>(std::numeric_limits<U>::max()))) {
      throw ValueError("the number " + std::to_string(raw) + " is out of range for a " + std::string(std::is_same_v<T, float> ? "float" : "double"));
    }
    v = static_cast<T>(raw);
  }
  static void Remap(T&, CloneContext&) {}
};

template <>
struct ValueTraits<std::string> {
  static constexpr bool kMayHoldReferences = false;
  static void Write(JsonWriter& out, const std::string& v, SerializationContext&) { out.String(v); }
  static void Read(const JsonNode& in, std::string& v, SerializationContext&) { v = std::string(in.AsText()); }
  static void Remap(std::string&, CloneContext&) {}
};

template <class T>
struct ValueTraits<std::optional<T>> {
  static constexpr bool kMayHoldReferences = ValueTraits<T>::kMayHoldReferences;
  static void Write(JsonWriter& out, const std::optional<T>& v, SerializationContext& ctx) {
    if (v) ValueTraits<T>::Write(out, *v, ctx); else out.Null();
  }
  static void Read(const JsonNode& in, std::optional<T>& v, SerializationContext& ctx) {
    if (in.IsNull()) { v.reset(); return; }
    if (!v) v.emplace();
    ValueTraits<T>::Read(in, *v, ctx);
  }
  static void Remap(std::optional<T>& v, CloneContext& ctx) {
    if (v) ValueTraits<T>::Remap(*v, ctx);
  }
};

template <class T>
struct ValueTraits<std::vector<T>> {
  static constexpr bool kMayHoldReferences = ValueTraits<T>::kMayHoldReferences;
  static void Write(JsonWriter& out, const std::vector<T>& v, SerializationContext& ctx) {
    out.BeginList();
    for (size_t i = 0; i < v.size(); ++i) {
      if constexpr (std::is_same_v<T, bool>) ValueTraits<bool>::Write(out, v[i], ctx);
      else ValueTraits<T>::Write(out, v[i], ctx);
    }
    out.EndList();
  }
  static void Read(const JsonNode& in, std::vector<T>& v, SerializationContext& ctx) {
    if (!in.IsList()) throw ValueError("expected a list, found " + std::string(in.KindName()));
    const size_t n = in.Size();
    std::vector<T> result(n);
    for (size_t i = 0; i < n; ++i) {
      try {
        if constexpr (std::is_same_v<T, bool>) {
          bool b = false;
          ValueTraits<bool>::Read(in.At(i), b, ctx);
          result[i] = b;
        } else {
          ValueTraits<T>::Read(in.At(i), result[i], ctx);
        }
      } catch (const ValueError& e) {
        throw e.Within("[" + std::to_string(i) + "]");
      }
    }
    v = std::move(result);
  }
  static void Remap(std::vector<T>& v, CloneContext& ctx) {
    if constexpr (!std::is_same_v<T, bool> && ValueTraits<T>::kMayHoldReferences) {
      for (auto& e : v) ValueTraits<T>::Remap(e, ctx);
    }
  }
};

// A record held by shared pointer; a clone gets its own copy of the record.
template <class T>
struct ValueTraits<std::shared_ptr<T>, std::enable_if_t<!std::is_base_of_v<Object, T>>> {
  static constexpr bool kMayHoldReferences = true;
  static void Write(JsonWriter& out, const std::shared_ptr<T>& v, SerializationContext& ctx) {
    if (v) ValueTraits<T>::Write(out, *v, ctx); else out.Null();
  }
  static void Read(const JsonNode& in, std::shared_ptr<T>& v, SerializationContext& ctx) {
    if (in.IsNull()) { v.reset(); return; }
    auto fresh = std::make_shared<T>();
    ValueTraits<T>::Read(in, *fresh, ctx);
    v = std::move(fresh);
  }
  static void Remap(std::shared_ptr<T>& v, CloneContext& ctx) {
    if (!v) return;
    v = std::make_shared<T>(*v);
    ValueTraits<T>::Remap(*v, ctx);
  }
};

template <class T>
struct ValueTraits<Ref<T>> {
  static constexpr bool kMayHoldReferences = true;
  static void Write(JsonWriter& out, const Ref<T>& v, SerializationContext& ctx) {
    if (!v.IsPresent()) out.Null(); else ctx.WriteReference(out, *static_cast<const Object*>(v.Get()));
  }
  static void Read(const JsonNode& in, Ref<T>& v, SerializationContext& ctx) {
    if (in.IsNull()) { v.Reset(); return; }
    Ref<Object> found = ctx.ReadReference(in, &Accepts, &TypeName<T>);
    Ref<T> typed = found.template As<T>();
    if (found.IsPresent() && !typed.IsPresent()) Detail::ThrowWrongReference(*found, TypeName<T>());
    v = std::move(typed);
  }
  static bool Accepts(const Object& o) {
    if constexpr (std::is_same_v<T, Object>) {
      return true;  // every engine object is one
    } else {
      return dynamic_cast<const T*>(&o) != nullptr;
    }
  }
  static void Remap(Ref<T>& v, CloneContext& ctx) {
    if (!v.IsPresent()) return;
    v = ctx.Map(Ref<Object>(v)).template As<T>();
  }
};

namespace Detail {
// Reads the float members `names` of an object into `out` (members missing
// keep their values); refuses other members.
void ReadFloats(const JsonNode& in, const char* const* names, float* const* out, int count, std::string_view what);
void WriteFloats(JsonWriter& w, const char* const* names, const float* values, int count);
}  // namespace Detail

// Math values are objects of their components: {"x":1,"y":2,"z":3}.
#define ENGINE_DETAIL_FLOAT_TRAITS(Type, What, N, ...)                                       \
  template <>                                                                                 \
  struct ValueTraits<Type> {                                                                  \
    static constexpr bool kMayHoldReferences = false;                                         \
    static void Write(JsonWriter& w, const Type& v, SerializationContext&) {                  \
      static const char* const kNames[N] = {__VA_ARGS__};                                     \
      const float* p[N];                                                                      \
      Pointers(const_cast<Type&>(v), const_cast<float**>(p));                                 \
      float values[N];                                                                        \
      for (int i = 0; i < N; ++i) values[i] = *p[i];                                          \
      Detail::WriteFloats(w, kNames, values, N);                                              \
    }                                                                                         \
    static void Read(const JsonNode& in, Type& v, SerializationContext&) {                    \
      static const char* const kNames[N] = {__VA_ARGS__};                                     \
      float* p[N];                                                                            \
      Pointers(v, p);                                                                         \
      Detail::ReadFloats(in, kNames, p, N, What);                                             \
    }                                                                                         \
    static void Remap(Type&, CloneContext&) {}                                                \
    static void Pointers(Type& v, float** p);                                                 \
  };

ENGINE_DETAIL_FLOAT_TRAITS(Vector2, "a Vector2", 2, "x", "y")
inline void ValueTraits<Vector2>::Pointers(Vector2& v, float** p) { p[0] = &v.x; p[1] = &v.y; }
ENGINE_DETAIL_FLOAT_TRAITS(Vector3, "a Vector3", 3, "x", "y", "z")
inline void ValueTraits<Vector3>::Pointers(Vector3& v, float** p) { p[0] = &v.x; p[1] = &v.y; p[2] = &v.z; }
ENGINE_DETAIL_FLOAT_TRAITS(Quaternion, "a Quaternion", 4, "x", "y", "z", "w")
inline void ValueTraits<Quaternion>::Pointers(Quaternion& v, float** p) { p[0] = &v.x; p[1] = &v.y; p[2] = &v.z; p[3] = &v.w; }
ENGINE_DETAIL_FLOAT_TRAITS(Color, "a Color", 4, "r", "g", "b", "a")
inline void ValueTraits<Color>::Pointers(Color& v, float** p) { p[0] = &v.r; p[1] = &v.g; p[2] = &v.b; p[3] = &v.a; }
#undef ENGINE_DETAIL_FLOAT_TRAITS

// Copies `src` into `dst`, re-pointing references through `ctx` when given.
template <class T>
void CopyValue(T& dst, const T& src, CloneContext* ctx) {
  if (&dst != &src) dst = src;
  if constexpr (ValueTraits<T>::kMayHoldReferences) {
    if (ctx) ValueTraits<T>::Remap(dst, *ctx);
  }
}

}  // namespace Engine
