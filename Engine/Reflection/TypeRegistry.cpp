// The type registry, code modules, TypeInfo queries and the record
// serializers shared by documents and the JSON utility.
//
//   1. Names
//   2. Registry state and registration
//   3. Code modules
//   4. TypeInfo
//   5. Record serialization helpers
#include "Engine/Reflection/TypeRegistry.h"

#include <cmath>
#include <limits>

#include <cxxabi.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "Engine/Core/Log.h"
#include "Engine/Reflection/SerializationContext.h"
#include "Engine/Reflection/TypeBuilder.h"

namespace Engine {

// TypeInfo's and CodeModule's private state, for the registry only.
struct Detail::RegistryAccess {
  // Hands back an owning raw pointer; both callers put it straight into a unique_ptr.
  static CodeModule* MakeModule(std::string name, bool isMain, std::filesystem::path file) {
    return new CodeModule(std::move(name), isMain, std::move(file));
  }
  static int NestedLevelsOf(const TypeInfo& info) { return info.m_NestedLevels; }
  static void SetGenericArity(TypeInfo& info, int arity, bool definition) {
    info.m_GenericArity = arity;
    info.m_IsGenericDefinition = definition;
  }
  static void SetNames(TypeInfo& info, const std::string& full, std::string shortName, std::string ns,
                       const CodeModule* module) {
    // The id is derived from the full name in the same way as in FindByFullName and AddBase, so a
    // lookup hits only when both spell the name character for character alike. This must run
    // before a commit, because the id is the key of the registry's main map.
    info.m_FullName = full;
    info.m_Name = std::move(shortName);
    info.m_Namespace = std::move(ns);
    info.m_Id = TypeId::FromFullName(full);
    info.m_Module = module;
  }
  static void AddToModule(CodeModule& module, const TypeInfo* info) { module.m_Types.push_back(info); }
  static std::vector<const TypeInfo*>& TypesOf(CodeModule& module) { return module.m_Types; }
};

// =============================================================================
// 1. Names
// =============================================================================

namespace {

// Makes names comparable however their template arguments were spaced: "Box<int, float>" and
// "Box<int,float>" both become the latter. Blanks inside an argument go too, so "unsigned int"
// turns into "unsignedint".
std::string StripSpaces(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c != ' ' && c != '\t' && c != '\n') out.push_back(c);
  }
  return out;
}

// Splits at top-level commas of a template argument list.
std::vector<std::string> SplitArguments(std::string_view args) {
  // The depth counter keeps commas inside nested brackets from splitting: "A<B,C>,D" gives
  // "A<B,C>" and "D". Parentheses count as well, so the parameter list of a function type stays in
  // one piece. The last argument has no comma after it and is added after the loop.
  std::vector<std::string> out;
  int depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    char c = args[i];
    if (c == '<' || c == '(') ++depth;
    else if (c == '>' || c == ')') --depth;
    else if (c == ',' && depth == 0) {
      out.emplace_back(args.substr(start, i - start));
      start = i + 1;
    }
  }
  out.emplace_back(args.substr(start));
  return out;
}

}  // namespace

// Converts a C++ spelling into the registry's spelling. The last `nestedLevels` separators become
// "+", the others ".": "Game::Core::EventManager::EventEntry" with one level has three separators,
// and only the third exceeds 3 - 1, which gives "Game.Core.EventManager+EventEntry". Ids are made
// from this result, so changing the format changes every id.
std::string TypeRegistry::FullNameFromCpp(std::string_view cppName, int nestedLevels) {
  std::string name = StripSpaces(cppName);
  // Without this a globally qualified name would start with an empty part and come out with a
  // leading separator.
  if (name.rfind("::", 0) == 0) name.erase(0, 2);
  std::string base = name;
  std::string args;
  // Cuts the argument list off before the split at "::", so that qualified names among the
  // arguments do not count as enclosing scopes of the type itself.
  if (size_t lt = name.find('<'); lt != std::string::npos && name.back() == '>') {
    base = name.substr(0, lt);
    args = name.substr(lt + 1, name.size() - lt - 2);
  }
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t pos; (pos = base.find("::", start)) != std::string::npos; start = pos + 2) {
    parts.push_back(base.substr(start, pos - start));
  }
  parts.push_back(base.substr(start));
  std::string full;
  const int separators = static_cast<int>(parts.size()) - 1;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) full += (static_cast<int>(i) > separators - nestedLevels) ? "+" : ".";
    full += parts[i];
  }
  // Each argument is converted by the same function and put in its own brackets: "Box<int,float>"
  // becomes "Box`2[[int],[float]]".
  if (!args.empty()) {
    std::vector<std::string> list = SplitArguments(args);
    full += "`" + std::to_string(list.size()) + "[";
    for (size_t i = 0; i < list.size(); ++i) {
      if (i > 0) full += ",";
      full += "[" + FullNameFromCpp(list[i]) + "]";
    }
    full += "]";
  }
  return full;
}

std::string TypeRegistry::ShortNameOf(std::string_view fullName) {
  std::string_view s = fullName;
  // The arguments go first because they can contain dots of their own: "Game.Box`1[[Game.Item]]"
  // is cut to "Game.Box`1" and then to "Box`1". The arity stays part of the short name.
  if (size_t bracket = s.find('['); bracket != std::string_view::npos) s = s.substr(0, bracket);
  if (size_t sep = s.find_last_of(".+"); sep != std::string_view::npos) s = s.substr(sep + 1);
  return std::string(s);
}

std::string TypeRegistry::Demangle(const std::type_info& cppType) {
  int status = 0;
  // The demangler allocates the text with malloc, so it is copied and then released with free,
  // which also accepts the null returned on failure. In that case the mangled name is used
  // instead.
  char* raw = abi::__cxa_demangle(cppType.name(), nullptr, nullptr, &status);
  std::string out = (status == 0 && raw) ? raw : cppType.name();
  std::free(raw);
  return out;
}

// =============================================================================
// 2. Registry state and registration
// =============================================================================

namespace {

struct RegistryState {
  // Recursive because builders run with the lock held and may query the registry, which locks
  // again on the same thread.
  std::recursive_mutex mutex;
  // The owner of all type infos. They sit behind unique_ptr, so their addresses survive a rehash,
  // and the other containers here can hold plain pointers to them.
  std::unordered_map<TypeId, std::unique_ptr<TypeInfo>> byId;
  std::unordered_map<std::type_index, const TypeInfo*> byCpp;
  std::vector<const TypeInfo*> ordered;
  std::deque<std::unique_ptr<CodeModule>> modules;  // main program first
  // The main program's types not yet registered, each with its place in the
  // order they were queued (static initialisation order).
  std::deque<std::pair<uint64_t, Detail::PendingType>> mainQueue;
  uint64_t nextMainSeq = 0;
  std::unordered_map<const TypeInfo*, uint64_t> mainSeq;  // the queue place of each registered main type
};

// Created on first use, so types can be queued from static initialisers in other translation units
// whatever order those run in.
RegistryState& State() {
  static RegistryState* state = new RegistryState();  // never destroyed: types outlive static destructors
  return *state;
}

std::string ProgramName() {
  char buf[4096];
  // readlink writes no terminating zero, so the string is built from the returned length. A failed
  // or empty read falls back to "Main".
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "Main";
  std::string path(buf, static_cast<size_t>(n));
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string NamespaceOf(const std::string& fullName) {
  std::string_view s = fullName;
  // Arguments are removed first, then the nested part, and only then is the last dot sought:
  // "Game.Core.EventManager+EventEntry" gives "Game.Core". A type outside any namespace gives an
  // empty string.
  if (size_t bracket = s.find('['); bracket != std::string_view::npos) s = s.substr(0, bracket);
  size_t plus = s.find('+');
  if (plus != std::string_view::npos) s = s.substr(0, plus);
  size_t dot = s.find_last_of('.');
  return dot == std::string_view::npos ? std::string() : std::string(s.substr(0, dot));
}

// Builds one queued type into a TypeInfo (not yet in the registry).
std::unique_ptr<TypeInfo> BuildInfo(const Detail::PendingType& item, const CodeModule* module);

}  // namespace

namespace {

CodeModule& MainModuleLocked();

void Commit(RegistryState& s, std::unique_ptr<TypeInfo> info, CodeModule& module) {
  // The plain pointer is taken before ownership moves into the map. Callers must have checked that
  // the id is free: emplace leaves an existing entry alone, and the pointer added to the lists
  // below would then have no owner.
  const TypeInfo* raw = info.get();
  s.byId.emplace(raw->Id(), std::move(info));
  // A type without a C++ type of its own keeps typeid(void). Indexing such types would make them
  // compete for a single key.
  if (raw->CppType() != std::type_index(typeid(void))) s.byCpp.emplace(raw->CppType(), raw);
  s.ordered.push_back(raw);
  Detail::RegistryAccess::AddToModule(module, raw);
}

// Commits a main-program type at its queue place `seq`. A builder that asks
// the registry about a base flushes the rest of the queue before its own type
// is committed, so commits can come out of order; placing each by `seq` keeps
// the module's type list (and AllTypes) in the order the types were queued.
void CommitMain(RegistryState& s, std::unique_ptr<TypeInfo> info, CodeModule& main, uint64_t seq) {
  const TypeInfo* raw = info.get();
  s.byId.emplace(raw->Id(), std::move(info));
  if (raw->CppType() != std::type_index(typeid(void))) s.byCpp.emplace(raw->CppType(), raw);
  s.mainSeq.emplace(raw, seq);
  // Types from code modules have no queue place and therefore never count as later, so a
  // main-program type is not moved in front of them.
  auto laterMain = [&](const TypeInfo* t) {
    auto it = s.mainSeq.find(t);
    return it != s.mainSeq.end() && it->second > seq;
  };
  // Walks back from the end past the types queued later. If building place 0 caused places 1 and 2
  // to be committed first, the list holds 1, 2; the walk passes both, and 0 goes to the front. In
  // the usual case nothing is later and this is a plain append.
  auto place = [&](std::vector<const TypeInfo*>& list) {
    auto pos = list.end();
    while (pos != list.begin() && laterMain(*(pos - 1))) --pos;
    list.insert(pos, raw);
  };
  place(s.ordered);
  place(Detail::RegistryAccess::TypesOf(main));
}

// Registers what the main program queued so far. Caller holds the lock.
void FlushMain(RegistryState& s) {
  if (s.mainQueue.empty()) return;
  CodeModule& main = MainModuleLocked();
  // Take the items one at a time: a builder may queue more.
  while (!s.mainQueue.empty()) {
    // The item leaves the queue before it is built, because its builder can re-enter through
    // Locked() and flush again; the nested flush must not find the same item and build it a second
    // time.
    auto [seq, item] = std::move(s.mainQueue.front());
    s.mainQueue.pop_front();
    std::unique_ptr<TypeInfo> info = BuildInfo(item, &main);
    // Checked only after building, since the final name depends on the nesting level the builder
    // sets, and since a nested flush may have committed the same id in the meantime. Whichever is
    // committed first stays.
    if (auto it = s.byId.find(info->Id()); it != s.byId.end()) {
      Log::Error("The type '" + info->FullName() + "' is registered twice; the second registration is ignored.");
      continue;
    }
    CommitMain(s, std::move(info), main, seq);
  }
}

// The way into the registry for queries: it takes the lock and registers whatever the main program
// has queued since the last call. The caller must keep the returned lock in a variable for as long
// as it touches the state, because destroying it releases the mutex.
std::unique_lock<std::recursive_mutex> Locked() {
  RegistryState& s = State();
  std::unique_lock<std::recursive_mutex> lock(s.mutex);
  FlushMain(s);
  return lock;
}

}  // namespace


namespace {

CodeModule& MainModuleLocked() {
  RegistryState& s = State();
  // Created on demand, with the lock held by the caller. Register() calls this before it adds a
  // module, which keeps the main program at the front of the list.
  if (s.modules.empty()) {
    s.modules.push_back(std::unique_ptr<CodeModule>(Detail::RegistryAccess::MakeModule(ProgramName(), true, {})));
  }
  return *s.modules.front();
}

// Handles two kinds of item: a concrete type, which has a `build` function, and the definition of
// a class template, which has an arity and an optional description. The result belongs to the
// caller and is not visible to lookups until it is committed.
std::unique_ptr<TypeInfo> BuildInfo(const Detail::PendingType& item, const CodeModule* module) {
  auto info = std::make_unique<TypeInfo>();
  std::string full;
  if (item.build) {
    // The builder has to run before the name is made, because it stores the nesting level that
    // decides between "." and "+".
    item.build(*info);
    full = TypeRegistry::FullNameFromCpp(item.cppName, Detail::RegistryAccess::NestedLevelsOf(*info));
    // The first grave accent belongs to the type itself, since its arguments follow it. atoi stops
    // at the bracket, so "Box`2[[int],[float]]" yields 2.
    if (size_t tick = full.find('`'); tick != std::string::npos) {
      Detail::RegistryAccess::SetGenericArity(*info, std::atoi(full.c_str() + tick + 1), false);
    }
  } else {
    // A definition has no arguments to count, so its arity is appended from the item:
    // "BaseContext" with arity 1 becomes "BaseContext`1".
    if (item.describeGeneric) item.describeGeneric(*info);
    full = TypeRegistry::FullNameFromCpp(item.cppName, Detail::RegistryAccess::NestedLevelsOf(*info)) + "`" +
           std::to_string(item.genericArity);
    Detail::RegistryAccess::SetGenericArity(*info, item.genericArity, true);
  }
  Detail::RegistryAccess::SetNames(*info, full, TypeRegistry::ShortNameOf(full), NamespaceOf(full), module);
  return info;
}

}  // namespace

// The pointer remains good after the lock is released, because entries are never erased from the
// map.
const TypeInfo* TypeRegistry::Find(TypeId id) {
  auto lock = Locked();
  auto& s = State();
  auto it = s.byId.find(id);
  return it == s.byId.end() ? nullptr : it->second.get();
}

const TypeInfo* TypeRegistry::FindByFullName(std::string_view fullName) { return Find(TypeId::FromFullName(fullName)); }

const TypeInfo* TypeRegistry::Find(const std::type_info& cppType) {
  auto lock = Locked();
  auto& s = State();
  auto it = s.byCpp.find(std::type_index(cppType));
  return it == s.byCpp.end() ? nullptr : it->second;
}

// Looks for the object's exact class: an object whose own class is not registered gives nullptr
// even when one of its bases is.
const TypeInfo* TypeRegistry::TypeOf(const Object& obj) { return Find(typeid(obj)); }

// Returns a copy made under the lock, so the caller can iterate while other threads register
// types.
std::vector<const TypeInfo*> TypeRegistry::AllTypes() {
  auto lock = Locked();
  return State().ordered;
}

const TypeInfo::Method* TypeRegistry::FindMethod(const TypeInfo& type, std::string_view name, bool takesText,
                                                 const TypeInfo** declaringType) {
  // The most derived declaration wins. Name and argument form must both match, so a method without
  // an argument in a derived class does not hide one of the same name that takes text in a base.
  // Interfaces are not searched, and `declaringType` is written only on success.
  for (const TypeInfo* t = &type; t; t = t->BaseClass()) {
    for (const auto& m : t->Methods()) {
      if (m.name == name && m.takesText == takesText) {
        if (declaringType) *declaringType = t;
        return &m;
      }
    }
  }
  return nullptr;
}

// A null `text` selects the method without an argument, while a pointer to an empty string still
// selects the one that takes text. False means nothing was called; exceptions from the method
// itself pass through.
bool TypeRegistry::Invoke(Object& target, std::string_view name, const std::string* text) {
  const TypeInfo* type = TypeOf(target);
  if (!type) return false;
  const TypeInfo* declaring = nullptr;
  const TypeInfo::Method* method = FindMethod(*type, name, text != nullptr, &declaring);
  if (!method) return false;
  // The stored function expects a pointer to the declaring type, which can differ in address from
  // the object pointer under multiple inheritance.
  void* self = declaring->CastFromObject(&target);
  if (!self) return false;
  method->invoke(self, text);
  return true;
}

// =============================================================================
// 3. Code modules
// =============================================================================

std::vector<const TypeInfo*> CodeModule::Types() const {
  // Locking also flushes the queue, so the main program's list includes types queued just before
  // the call.
  auto lock = Locked();
  return m_Types;
}

std::vector<const TypeInfo*> CodeModule::PublicTypes() const {
  auto lock = Locked();
  std::vector<const TypeInfo*> out;
  for (const TypeInfo* t : m_Types) {
    if (t->IsPublic()) out.push_back(t);
  }
  return out;
}

const CodeModule& CodeModule::Main() {
  auto lock = Locked();
  return MainModuleLocked();
}

std::vector<const CodeModule*> CodeModule::All() {
  auto lock = Locked();
  // The flush creates the main module only when something is queued; this makes it appear even in
  // a program that registered no types.
  MainModuleLocked();
  std::vector<const CodeModule*> out;
  for (const auto& m : State().modules) out.push_back(m.get());
  return out;
}

std::string CodeModule::CompilerName(uint32_t compiler) {
  switch (compiler) {
    case Detail::kCompilerGnu: return "g++";
    case Detail::kCompilerClang: return "clang";
    default: return "an unknown compiler";
  }
}

std::string CodeModule::StampMismatch(const Stamp& found) {
  // Returns an empty string when the stamp fits. Magic and size are compared first, because the
  // remaining fields can be interpreted only if the stamp has the expected shape. The module name
  // takes no part in the comparison, hence the empty one here.
  const Stamp expected = Expected("");
  if (found.magic != expected.magic || found.stampSize != expected.stampSize) return "its module stamp is not recognised.";
  if (found.compiler != expected.compiler || found.compilerMajor != expected.compilerMajor) {
    return "it was built by " + CompilerName(found.compiler) + " " + std::to_string(found.compilerMajor) +
           ", this core by " + CompilerName(expected.compiler) + " " + std::to_string(expected.compilerMajor) + ".";
  }
  if (found.coreVersion != expected.coreVersion) {
    return "it was built against core " + CoreVersionText(found.coreVersion) + ", this is core " +
           CoreVersionText(expected.coreVersion) + ".";
  }
  if (found.protocolVersion != expected.protocolVersion) {
    return "it was built for registry protocol " + std::to_string(found.protocolVersion) + ", this engine speaks " +
           std::to_string(expected.protocolVersion) + ".";
  }
  if (found.layout != expected.layout) return "it was built against an engine with a different object layout.";
  return {};
}

// Registers all of the module's types or none: the checks that can refuse it come before the first
// commit, so a throw from them leaves the registry without any trace of the module.
const CodeModule& CodeModule::Register(void* libraryHandle, const std::filesystem::path& file) {
  const std::string label = file.empty() ? std::string("the code module") : "the code module '" + file.string() + "'";
  // Has to precede dlsym: with glibc a null handle means the default search scope, and the lookup
  // could then find symbols of something already loaded.
  if (!libraryHandle) throw ArgumentNullError("libraryHandle");
  auto* stamp = static_cast<const Stamp*>(dlsym(libraryHandle, kStampSymbol));
  if (!stamp) throw InvalidOperationError("Cannot register " + label + ": it carries no module stamp.");
  // Settled before the entry is called, so that no registration code built for another compiler,
  // core, protocol or layout is run.
  if (const std::string why = StampMismatch(*stamp); !why.empty()) throw InvalidOperationError("Cannot register " + label + ": " + why);
  auto entry = reinterpret_cast<Entry>(dlsym(libraryHandle, kEntrySymbol));
  if (!entry) throw InvalidOperationError("Cannot register " + label + ": it has no registration entry.");
  const std::string name = stamp->name ? stamp->name : "";
  if (name.empty()) throw InvalidOperationError("Cannot register " + label + ": its stamp names no module.");

  auto lock = Locked();
  RegistryState& s = State();
  // Puts the main program into the list first, so that it keeps the front place and its name takes
  // part in the duplicate check below.
  MainModuleLocked();
  for (const auto& m : s.modules) {
    if (m->Name() == name) throw InvalidOperationError("Cannot register " + label + ": a module named '" + name + "' is already registered.");
  }
  Detail::PendingTypes* pending = entry();
  if (!pending) throw InvalidOperationError("Cannot register " + label + ": its registration entry failed.");
  // A queue that already has its module was registered before. Opening a library that is still
  // loaded gives the same queue again, not a fresh one.
  if (pending->module) throw InvalidOperationError("Cannot register " + label + ": it is already registered.");

  std::unique_ptr<CodeModule> module(Detail::RegistryAccess::MakeModule(name, false, file));
  // Types are collected here first. If the third of five clashes, the first two are destroyed with
  // this vector and no lookup ever saw them.
  std::vector<std::unique_ptr<TypeInfo>> built;
  std::unordered_set<TypeId> ids;
  for (const auto& item : pending->items) {
    // Builders run while none of this module's types can be found yet. Links between its types
    // still work afterwards, because a base is stored as an id and looked up when it is needed.
    built.push_back(BuildInfo(item, module.get()));
    const TypeInfo& t = *built.back();
    // Catches a clash with a registered type as well as two types of the same name inside this
    // module.
    if (s.byId.count(t.Id()) || !ids.insert(t.Id()).second) {
      const TypeInfo* other = s.byId.count(t.Id()) ? s.byId[t.Id()].get() : nullptr;
      throw InvalidOperationError("Cannot register " + label + ": the type '" + t.FullName() + "' is already registered" +
                                  (other ? " by the module '" + other->Module().Name() + "'." : " by this module."));
    }
  }
  // From here on the ids are known to be free, as Commit requires.
  for (auto& info : built) Commit(s, std::move(info), *module);
  pending->items.clear();
  // Marks the queue as used, which is what the earlier check tests. It must come before the move
  // below, after which `module` is empty.
  pending->module = module.get();
  s.modules.push_back(std::move(module));
  return *s.modules.back();
}

// On success the handle is left open, because the registered type infos hold functions whose code
// lives in the library.
const CodeModule& CodeModule::Open(const std::filesystem::path& file) {
  // RTLD_NOW makes unresolved symbols fail here instead of at some later call. RTLD_LOCAL keeps
  // the module's symbols out of the global scope, where the stamp and entry, which have the same
  // names in each module, could be confused.
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    throw InvalidOperationError("Cannot open the code module '" + file.string() + "': " + (why ? why : "unknown error"));
  }
  try {
    return Register(handle, file);
  } catch (...) {
    dlclose(handle);  // refused before anything of it was registered
    throw;
  }
}

// =============================================================================
// 4. TypeInfo
// =============================================================================

std::vector<const TypeInfo*> TypeInfo::Bases() const {
  std::vector<const TypeInfo*> out;
  for (const auto& b : m_Bases) {
    if (const TypeInfo* t = TypeRegistry::Find(b.id)) out.push_back(t);
  }
  return out;
}

const TypeInfo* TypeInfo::BaseClass() const {
  // The acquire load pairs with the release store below. Two threads may both miss and search, but
  // they find and store the same pointer.
  if (const TypeInfo* known = m_BaseClass.load(std::memory_order_acquire)) return known;
  for (const auto& b : m_Bases) {
    // The first link that is not an interface decides the answer, even when that base is not
    // registered and the result is nullptr.
    if (b.isInterface) continue;
    // A base not registered yet is looked up again next time.
    const TypeInfo* base = TypeRegistry::Find(b.id);
    if (base) m_BaseClass.store(base, std::memory_order_release);
    return base;
  }
  return nullptr;
}

// Searches upwards from `other` through classes and interfaces. Ids are compared before the base
// is looked up, so a direct base matches even while it is not registered; only going further up
// needs its type info.
bool TypeInfo::IsAssignableFrom(const TypeInfo& other) const {
  if (other.m_Id == m_Id) return true;
  std::vector<const TypeInfo*> stack{&other};
  std::unordered_set<TypeId> seen{other.m_Id};
  while (!stack.empty()) {
    const TypeInfo* t = stack.back();
    stack.pop_back();
    for (const auto& b : t->m_Bases) {
      if (b.id == m_Id) return true;
      // An interface reached by several paths is expanded once.
      if (!seen.insert(b.id).second) continue;
      if (const TypeInfo* bt = TypeRegistry::Find(b.id)) stack.push_back(bt);
    }
  }
  return false;
}

std::shared_ptr<void> TypeInfo::CreateRecord() const {
  if (!m_CreateRecord) throw InvalidOperationError("The type '" + m_FullName + "' cannot be created as a record.");
  return m_CreateRecord();
}

Ref<Object> TypeInfo::CreateObject() const {
  if (!m_CreateObject) {
    throw InvalidOperationError("The type '" + m_FullName + "' cannot be created" +
                                (m_IsAbstract ? ": it is abstract." : IsComponent() ? ": a component is added to a scene object." : "."));
  }
  return m_CreateObject();
}

Ref<Component> TypeInfo::AddComponentTo(GameObject& gameObject) const {
  if (!m_AddComponent) {
    throw InvalidOperationError("The type '" + m_FullName + "' cannot be added to a scene object" +
                                (IsComponent() || m_IsAbstract ? ": it is abstract." : ": it is not a component."));
  }
  return m_AddComponent(gameObject);
}

// Gives nullptr for a null object and for plain records, which have no cast function.
void* TypeInfo::CastFromObject(Object* obj) const { return (obj && m_CastFromObject) ? m_CastFromObject(obj) : nullptr; }

// Each link's own function adjusts the address for one step. For C deriving from B deriving from
// A, asking C for A finds no direct link, converts the pointer to B, and lets B's direct link
// finish. A base that is not registered can be the target of a direct link but cannot be passed
// through.
void* TypeInfo::Upcast(void* obj, const TypeInfo& base) const {
  if (!obj) return nullptr;
  if (base.m_Id == m_Id) return obj;
  for (const auto& b : m_Bases) {
    if (b.id == base.m_Id) return b.upcast(obj);
    if (const TypeInfo* bt = TypeRegistry::Find(b.id)) {
      if (void* p = bt->Upcast(b.upcast(obj), base)) return p;
    }
  }
  return nullptr;
}

namespace {
template <class List>
auto FindNamed(const List& list, std::string_view name) -> decltype(&list.front()) {
  // With duplicate names the first declared entry wins.
  for (const auto& m : list) {
    if (m.name == name) return &m;
  }
  return nullptr;
}
}  // namespace

const TypeInfo::Member* TypeInfo::FindField(std::string_view name) const noexcept { return FindNamed(m_Fields, name); }
const TypeInfo::Member* TypeInfo::FindProperty(std::string_view name) const noexcept { return FindNamed(m_Properties, name); }
// Ignores the argument form: of two overloads with this name the first declared is returned.
// TypeRegistry::FindMethod tells them apart and also searches the bases.
const TypeInfo::Method* TypeInfo::FindMethod(std::string_view name) const noexcept { return FindNamed(m_Methods, name); }
const TypeInfo::EnumValue* TypeInfo::FindEnumValue(std::string_view name) const noexcept { return FindNamed(m_EnumValues, name); }
const TypeInfo::EnumValue* TypeInfo::FindEnumValue(int64_t value) const noexcept {
  // When several enumerators share a value, the first declared one supplies the name that
  // WriteEnum stores.
  for (const auto& e : m_EnumValues) {
    if (e.value == value) return &e;
  }
  return nullptr;
}

GenericTypeBuilder& GenericTypeBuilder::NotPublic() {
  m_Info.m_IsPublic = false;
  return *this;
}
GenericTypeBuilder& GenericTypeBuilder::Abstract() {
  m_Info.m_IsAbstract = true;
  return *this;
}
GenericTypeBuilder& GenericTypeBuilder::AsInterface() {
  m_Info.m_Category = TypeInfo::Category::Interface;
  m_Info.m_IsAbstract = true;
  return *this;
}
GenericTypeBuilder& GenericTypeBuilder::Nested() {
  m_Info.m_IsNested = true;
  // One level turns the last separator into "+", so "Outer::Box" with arity 1 is named
  // "Outer+Box`1".
  m_Info.m_NestedLevels = 1;
  return *this;
}
GenericTypeBuilder& GenericTypeBuilder::AddBase(std::string fullName, bool isInterface) {
  TypeInfo::BaseLink link;
  // The id must be computed before the name is moved away. `fullName` has to be in the registry's
  // own spelling, with ".", "+" and the arity, since it is used without conversion.
  link.id = TypeId::FromFullName(fullName);
  link.fullName = std::move(fullName);
  link.isInterface = isInterface;
  link.upcast = [](void*) -> void* { return nullptr; };  // a definition has no instances
  m_Info.m_Bases.push_back(std::move(link));
  return *this;
}

namespace Detail {
void QueueType(PendingType item, PendingTypes* moduleQueue) {
  if (moduleQueue) {
    moduleQueue->items.push_back(std::move(item));  // the module's static initialisation: one thread
    return;
  }
  // Takes the mutex directly, not through Locked(), because that would flush and run builders in
  // the middle of static initialisation. The queue number is assigned under the same lock, so
  // numbers match the order in the queue.
  std::lock_guard<std::recursive_mutex> lock(State().mutex);
  RegistryState& s = State();
  s.mainQueue.emplace_back(s.nextMainSeq++, std::move(item));
}
}  // namespace Detail

// =============================================================================
// 5. Record serialization helpers
// =============================================================================

namespace Detail {

namespace {
// The chain from the base-most registered class down to `type`.
std::vector<const TypeInfo*> Chain(const TypeInfo& type) {
  // BaseClass() leads upwards, so the list is reversed to put base fields ahead of derived ones.
  std::vector<const TypeInfo*> chain;
  for (const TypeInfo* t = &type; t; t = t->BaseClass()) chain.push_back(t);
  std::reverse(chain.begin(), chain.end());
  return chain;
}
}  // namespace

void WriteRecord(const TypeInfo& type, const void* obj, JsonWriter& out, SerializationContext& ctx) {
  out.BeginObject();
  for (const TypeInfo* t : Chain(type)) {
    // A field's functions need a pointer to the type that declares the field, so the object
    // pointer is converted for each level. Upcast takes a non-const pointer, hence the const_cast;
    // the object is only read here.
    const void* self = type.Upcast(const_cast<void*>(obj), *t);
    for (const auto& f : t->Fields()) {
      if (!ctx.Includes(f)) continue;
      out.Key(f.name);
      f.write(self, out, ctx);
    }
  }
  out.EndObject();
}

// Driven by the members of the input, not by the fields of the type: a field the input does not
// mention keeps its present value, and the order of members is free.
void ReadRecord(const TypeInfo& type, void* obj, const JsonNode& in, SerializationContext& ctx) {
  if (!in.IsObject()) throw ValueError("expected an object, found " + std::string(in.KindName()));
  const size_t n = in.Size();
  for (size_t i = 0; i < n; ++i) {
    std::string_view key = in.MemberName(i);
    const TypeInfo::Member* field = nullptr;
    const TypeInfo* owner = nullptr;
    // The most derived type first, then its bases.
    for (const TypeInfo* t = &type; t && !field; t = t->BaseClass()) {
      const TypeInfo::Member* f = t->FindField(key);
      // A field the context excludes does not end the search, so a base field of the same name can
      // still be found.
      if (f && ctx.Includes(*f)) {
        field = f;
        owner = t;
      }
    }
    if (!field) {
      if (ctx.RefusesUnknownMembers()) {
        throw ValueError("the type '" + type.FullName() + "' has no field '" + std::string(key) + "'", std::string(key));
      }
      continue;
    }
    try {
      // An error from a nested record passes through here once per level, each adding its own key,
      // so the message can locate the value. Other exceptions are turned into a ValueError at the
      // first level they reach.
      field->read(type.Upcast(obj, *owner), in.MemberValue(i), ctx);
    } catch (const ValueError& e) {
      throw e.Within(std::string(key));
    } catch (const std::exception& e) {
      throw ValueError(e.what(), std::string(key));
    }
  }
}

void RemapRecord(const TypeInfo& type, void* obj, CloneContext& ctx) {
  for (const TypeInfo* t : Chain(type)) {
    void* self = type.Upcast(obj, *t);
    for (const auto& f : t->Fields()) {
      // Source and destination are the same object: the value stays, and the copy function
      // re-points the references in it through `ctx`.
      if (f.isSerialized) f.copy(self, self, &ctx);
    }
  }
}

const TypeInfo& RequireRegistered(const TypeInfo* type, const std::type_info& cppType) {
  if (!type) {
    throw ValueError("the type '" + TypeRegistry::FullNameFromCpp(TypeRegistry::Demangle(cppType)) +
                     "' is not registered with the type registry");
  }
  return *type;
}

int64_t ReadInteger(const JsonNode& in, int64_t min, int64_t max) {
  if (!in.IsInteger()) {
    throw ValueError("expected a whole number, found " +
                     std::string(in.GetKind() == JsonNode::Kind::Float ? "a fractional number" : in.KindName()));
  }
  // The optional is empty when the number does not fit into int64_t, and it must be tested before
  // the comparisons read it. Both limits are inclusive.
  std::optional<int64_t> v = in.AsInt64();
  if (!v || *v < min || *v > max) {
    throw ValueError("the number is out of range (" + std::to_string(min) + " to " + std::to_string(max) + ")");
  }
  return *v;
}

// Names need a registered enum; without one, only numbers are accepted. A number is not required
// to belong to an enumerator, so combined flags can be read.
int64_t ReadEnum(const JsonNode& in, const TypeInfo* enumType, const std::string& enumName) {
  if (in.IsText()) {
    std::string_view name = in.AsText();
    const TypeInfo::EnumValue* e = enumType ? enumType->FindEnumValue(name) : nullptr;
    if (!e) throw ValueError("'" + std::string(name) + "' is not a value of " + enumName);
    return e->value;
  }
  if (in.IsInteger()) {
    std::optional<int64_t> v = in.AsInt64();
    if (!v) throw ValueError("the number is out of range for " + enumName);
    return *v;
  }
  throw ValueError("expected a name or a number of " + enumName + ", found " + std::string(in.KindName()));
}

// Falls back to the number when names are not wanted, the enum is not registered or no enumerator
// has the value. With flags 1 and 2, a combined 3 is written as 3, which ReadEnum accepts.
void WriteEnum(JsonWriter& out, int64_t value, const TypeInfo* enumType, SerializationContext& ctx) {
  if (ctx.EnumsAsNames() && enumType) {
    if (const TypeInfo::EnumValue* e = enumType->FindEnumValue(value)) {
      out.String(e->name);
      return;
    }
  }
  out.Int(value);
}

namespace {
// Whether `key` is the text `name`, read byte by byte up to its end (no
// measuring of the name first).
bool SameName(std::string_view key, const char* name) noexcept {
  size_t i = 0;
  for (; i < key.size(); ++i) {
    // Testing for the end of the name first keeps the index inside it. Key "xy" against name "x"
    // stops at the terminator, while key "x" against "xy" leaves the loop early and fails the
    // final test.
    if (name[i] == '\0' || name[i] != key[i]) return false;
  }
  return name[i] == '\0';
}
}  // namespace

// `names[k]` belongs to `out[k]`, and both arrays need `count` entries. Members may come in any
// order; one that is missing leaves its float unchanged, and one given twice takes the later
// value.
void ReadFloats(const JsonNode& in, const char* const* names, float* const* out, int count, std::string_view what) {
  if (!in.IsObject()) throw ValueError("expected " + std::string(what) + " object, found " + std::string(in.KindName()));
  for (size_t i = 0; i < in.Size(); ++i) {
    std::string_view key = in.MemberName(i);
    int index = -1;
    for (int k = 0; k < count; ++k) {
      if (SameName(key, names[k])) index = k;
    }
    if (index < 0) throw ValueError(std::string(what) + " has no member '" + std::string(key) + "'");
    JsonNode v = in.MemberValue(i);
    if (v.IsNull()) {  // what the writer makes of a value that is not finite
      *out[index] = std::numeric_limits<float>::quiet_NaN();
      continue;
    }
    if (!v.IsNumber()) throw ValueError("expected a number, found " + std::string(v.KindName()), std::string(key));
    const double raw = v.AsDouble();
    // Tested before the conversion, because converting a double outside float's range is undefined
    // behaviour in C++. A value of 1e39 is refused, as the largest float is about 3.4e38.
    if (std::abs(raw) > static_cast<double>(std::numeric_limits<float>::max())) {
      throw ValueError("the number " + std::to_string(raw) + " is out of range for a float", std::string(key));
    }
    *out[index] = static_cast<float>(raw);
  }
}

void WriteFloats(JsonWriter& w, const char* const* names, const float* values, int count) {
  w.BeginObject();
  for (int i = 0; i < count; ++i) {
    w.Key(names[i]);
    w.Float(values[i]);
  }
  w.EndObject();
}

void ThrowWrongReference(const Object& found, const std::string& expectedName) {
  const TypeInfo* t = TypeRegistry::TypeOf(found);
  // A class that is not registered is named from its C++ type instead, so the message always says
  // what was found.
  throw ValueError("expected a reference to " + expectedName + ", found " +
                   (t ? t->FullName() : TypeRegistry::FullNameFromCpp(TypeRegistry::Demangle(typeid(found)))));
}

[[noreturn]] void ThrowReadOnly(const std::string& member) {
  throw InvalidOperationError("The property '" + member + "' cannot be written: it is read-only.");
}

[[noreturn]] void ThrowWrongAny(const std::string& member, const std::type_info& expected) {
  throw InvalidCastError("The member '" + member + "' takes a value of type " +
                         TypeRegistry::FullNameFromCpp(TypeRegistry::Demangle(expected)) + ".");
}

}  // namespace Detail

void SerializationContext::WriteReference(JsonWriter&, const Object& target) {
  throw ValueError("a reference to '" + target.GetName() + "' cannot be written here: only documents store references");
}

// `expectedName` is a function so that the text is built only when an error needs it. When a field
// is being read, ReadRecord adds the field's key to this error on the way out.
Ref<Object> SerializationContext::ReadReference(const JsonNode&, bool (*)(const Object&), std::string (*expectedName)()) {
  throw ValueError("a reference to " + expectedName() + " cannot be read here: only documents store references");
}

}  // namespace Engine
