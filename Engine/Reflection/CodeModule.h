// Engine::CodeModule: a unit of code whose types the registry knows (an
// "assembly"). The main program is one module; each code module loaded at run
// time (a shared library) is another.
//
// A code module is stamped: it exports a Stamp (built by ENGINE_CODE_MODULE)
// that records the compiler and its major version, the core version the
// module was built against, the registry protocol version and the layout of
// the types that cross the boundary (engine objects, strings, functions,
// shared pointers). Register() checks the stamp before the module registers
// anything; a module built by another compiler or against another core is
// refused with a message saying which of these differs, and registers nothing.
//
// Types of a code module are registered when Register() runs, not when the
// library is opened: the registration macros of a module only queue their
// types until then.
//
// Modules are never unloaded: their TypeInfo and functions live until the
// process ends. Threads: Register and Open may be called from any thread; the
// registry serialises them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Core/CoreVersion.h"
#include "Engine/Core/Object.h"

namespace Engine {

class TypeInfo;
class CodeModule;

namespace Detail {
struct RegistryAccess;

// One queued registration of a module: the builder that fills a TypeInfo and
// the C++ spelling of the type's name.
struct PendingType {
  std::string cppName;
  void (*build)(TypeInfo& info) = nullptr;  // nullptr for a generic definition
  int genericArity = 0;
  void (*describeGeneric)(TypeInfo& info) = nullptr;
};

struct PendingTypes {
  std::vector<PendingType> items;
  const CodeModule* module = nullptr;  // set once the module is registered
};

// The queue of the binary (program or shared library) this is compiled into:
// hidden, so every shared library has its own. Only code modules use it; the
// main program's types go straight to the registry.
[[gnu::visibility("hidden")]] inline PendingTypes& LocalPendingTypes() {
  static PendingTypes pending;
  return pending;
}

// Bumped whenever the registration protocol or the layout of registry
// structures changes.
inline constexpr uint32_t kModuleProtocolVersion = 1;
inline constexpr uint32_t kModuleStampMagic = 0x444F4D45;  // "EMOD"

// The compiler of the including binary. Modules and core must agree on it and
// on its major version: the C++ library's inline code and the code generated
// for coroutines differ between them.
inline constexpr uint32_t kCompilerOther = 0;
inline constexpr uint32_t kCompilerGnu = 1;
inline constexpr uint32_t kCompilerClang = 2;
#if defined(__clang__)
inline constexpr uint32_t kModuleCompiler = kCompilerClang;
inline constexpr uint32_t kModuleCompilerMajor = __clang_major__;
#elif defined(__GNUC__)
inline constexpr uint32_t kModuleCompiler = kCompilerGnu;
inline constexpr uint32_t kModuleCompilerMajor = __GNUC__;
#else
inline constexpr uint32_t kModuleCompiler = kCompilerOther;
inline constexpr uint32_t kModuleCompilerMajor = 0;
#endif

constexpr uint64_t MixLayout(uint64_t h, uint64_t v) { return (h ^ v) * 1099511628211ull; }

// Sizes and alignments of what a module shares with the engine, as the
// including binary's compiler sees them.
constexpr uint64_t LayoutFingerprint() {
  uint64_t h = 14695981039346656037ull;
  h = MixLayout(h, sizeof(Object));
  h = MixLayout(h, alignof(Object));
  h = MixLayout(h, sizeof(Ref<Object>));
  h = MixLayout(h, sizeof(std::string));
  h = MixLayout(h, sizeof(std::vector<int>));
  h = MixLayout(h, sizeof(std::function<void()>));
  h = MixLayout(h, sizeof(std::shared_ptr<int>));
  h = MixLayout(h, sizeof(PendingType));
  h = MixLayout(h, sizeof(void*));
#if defined(__GNUC__)
  h = MixLayout(h, __GNUC__);
#endif
  // The compiler: a module built by another compiler than the engine's
  // (g++ in place of clang) is refused.
#if defined(__clang__)
  h = MixLayout(h, 0x434C414E47ull);  // "CLANG"
  h = MixLayout(h, __clang_major__);
#endif
#if defined(_GLIBCXX_USE_CXX11_ABI)
  h = MixLayout(h, _GLIBCXX_USE_CXX11_ABI);
#endif
  return h;
}

}  // namespace Detail
}  // namespace Engine

// Defined (hidden) by ENGINE_CODE_MODULE in the binary of a code module; in
// every other binary this weak reference stays null.
extern "C" {
[[gnu::weak, gnu::visibility("hidden")]] extern const unsigned char EngineLocalModuleMark;
}

namespace Engine {
namespace Detail {
// True in the binary of a code module, false in the main program's binaries.
[[gnu::visibility("hidden")]] inline bool ThisBinaryIsCodeModule() { return &EngineLocalModuleMark != nullptr; }
}  // namespace Detail

class CodeModule {
 public:
  // The record a code module exports under the symbol kStampSymbol.
  // Every field but the name is plain data, so the loader can read the
  // stamp from the library's image before the dynamic loader sees it.
  struct Stamp {
    uint32_t magic;
    uint32_t stampSize;
    uint32_t protocolVersion;
    uint32_t compiler;       // Detail::kCompilerGnu, kCompilerClang...
    uint64_t layout;
    uint32_t compilerMajor;  // the compiler's major version
    uint32_t coreVersion;    // packed (PackCoreVersion)
    const char* name;
  };
  // Signature of the entry a module exports under kEntrySymbol: hands the
  // registry the module's queue of types.
  using Entry = Detail::PendingTypes* (*)();
  static constexpr const char* kStampSymbol = "EngineCodeModuleStamp";
  static constexpr const char* kEntrySymbol = "EngineCodeModuleRegister";

  // The stamp this build of the engine expects.
  static constexpr Stamp Expected(const char* name) {
    return Stamp{Detail::kModuleStampMagic,   static_cast<uint32_t>(sizeof(Stamp)), Detail::kModuleProtocolVersion,
                 Detail::kModuleCompiler,     Detail::LayoutFingerprint(),          Detail::kModuleCompilerMajor,
                 kCoreVersion,                name};
  }
  // Why a module with the stamp `found` (its name is not looked at) cannot be
  // loaded by this core: "it was built by g++ 12, this core by clang 14", and
  // so on for the core version, the registry protocol and the layout; empty
  // when it can. Checked in that order, so the message names the first fact
  // that differs.
  static std::string StampMismatch(const Stamp& found);
  // "g++", "clang" or "an unknown compiler".
  static std::string CompilerName(uint32_t compiler);

  CodeModule(const CodeModule&) = delete;             // deleted on purpose
  CodeModule& operator=(const CodeModule&) = delete;  // deleted on purpose

  const std::string& Name() const noexcept { return m_Name; }
  bool IsMainProgram() const noexcept { return m_IsMain; }
  // The library file, empty for the main program.
  const std::filesystem::path& File() const noexcept { return m_File; }

  // Every type of the module, in registration order (public and non-public,
  // nested ones included), and the public ones only.
  std::vector<const TypeInfo*> Types() const;
  std::vector<const TypeInfo*> PublicTypes() const;

  // The main program's module.
  static const CodeModule& Main();
  // The module of the binary this is compiled into (the calling code's);
  // the main program's for code not in a code module, and for a code module
  // that is not registered yet.
  [[gnu::visibility("hidden")]] static inline const CodeModule& OfThisBinary() {
    const CodeModule* m = Detail::ThisBinaryIsCodeModule() ? Detail::LocalPendingTypes().module : nullptr;
    return m ? *m : Main();
  }
  // Every module known, main program first, then in registration order.
  static std::vector<const CodeModule*> All();

  // Checks the stamp of the opened library `libraryHandle` (from dlopen) and
  // registers its types. Throws InvalidOperationError naming the library when
  // it has no stamp or entry, when the stamp does not match this engine, when
  // a module of the same name is already registered, or when one of its types
  // is already registered by another module; nothing is registered then.
  static const CodeModule& Register(void* libraryHandle, const std::filesystem::path& file = {});
  // Opens the shared library `file` and registers it. Throws
  // InvalidOperationError when it cannot be opened (with the loader's
  // message) and as Register does.
  static const CodeModule& Open(const std::filesystem::path& file);

 private:
  friend class TypeRegistry;
  friend struct Detail::RegistryAccess;
  CodeModule(std::string name, bool isMain, std::filesystem::path file)
      : m_Name(std::move(name)), m_IsMain(isMain), m_File(std::move(file)) {}

  std::string m_Name;
  bool m_IsMain;
  std::filesystem::path m_File;
  std::vector<const TypeInfo*> m_Types;
};

}  // namespace Engine

// Stamps a shared library as a code module named `moduleName`. Place it once
// in one source file of the module, at global scope.
#define ENGINE_CODE_MODULE(moduleName)                                                                    \
  extern "C" {                                                                                            \
  [[gnu::visibility("hidden")]] extern const unsigned char EngineLocalModuleMark;                         \
  const unsigned char EngineLocalModuleMark = 1;                                                          \
  }                                                                                                       \
  extern "C" [[gnu::visibility("default")]] const ::Engine::CodeModule::Stamp EngineCodeModuleStamp =     \
      ::Engine::CodeModule::Expected(moduleName);                                                         \
  extern "C" [[gnu::visibility("default")]] ::Engine::Detail::PendingTypes* EngineCodeModuleRegister() { \
    return &::Engine::Detail::LocalPendingTypes();                                                        \
  }
