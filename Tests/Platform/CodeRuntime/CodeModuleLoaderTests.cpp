/*
 * Tests how CodeModuleLoader turns the bytes of a shared library into a registered code module,
 * and how it refuses bytes it can't accept. The tests read prebuilt libraries from paths given by
 * build macros, sometimes alter a copy in memory, and pass the bytes to LoadFromBytes with a label
 * that stands in for a file name. A malformed image is expected to raise FormatError, and a
 * well-formed one that is refused InvalidOperationError, so the catch clauses tell the two stages
 * apart. After a refusal the tests look at the type registry, the module list or the environment
 * for traces of the library.
 */
#include <elf.h>
#include <gtest/gtest.h>


#include <algorithm>
#include <any>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "Engine/Scene/Behaviour.h"
#include "Engine/Core/Errors.h"
#include "Engine/Scene/GameObject.h"
#include "Engine/Reflection/TypeRegistry.h"
#include "Platform/CodeRuntime/CodeModuleLoader.h"
#include "Tests/Support/EngineFixture.h"

using namespace Engine;
using Platform::CodeRuntime::CodeModuleLoader;

namespace {

// Moves the section that holds the module stamp far past the image's end
// and clears its type (which the header checks skip).
void MoveStampSectionOut(std::vector<uint8_t>& image) {
  // The ELF structures are copied out with memcpy because a byte vector promises no alignment or
  // object type for them. Changes to such a copy reach the image only when it is copied back.
  Elf64_Ehdr eh;
  std::memcpy(&eh, image.data(), sizeof eh);
  auto header = [&](size_t i) { return image.data() + eh.e_shoff + i * sizeof(Elf64_Shdr); };
  for (size_t i = 0; i < eh.e_shnum; ++i) {
    Elf64_Shdr symtab;
    std::memcpy(&symtab, header(i), sizeof symtab);
    if (symtab.sh_type != SHT_DYNSYM) continue;
    Elf64_Shdr names;
    // In a dynamic symbol table's header, sh_link is the index of the section that holds the
    // symbol names, and st_name is an offset into that section.
    std::memcpy(&names, header(symtab.sh_link), sizeof names);
    // Section index 0 is reserved for undefined symbols, so 0 can stand for "stamp not found"
    // here.
    size_t target = 0;
    for (size_t k = 0; k < symtab.sh_size / sizeof(Elf64_Sym); ++k) {
      Elf64_Sym sym;
      std::memcpy(&sym, image.data() + symtab.sh_offset + k * sizeof sym, sizeof sym);
      if (std::strcmp(reinterpret_cast<const char*>(image.data() + names.sh_offset + sym.st_name),
                      CodeModule::kStampSymbol) == 0)
        target = sym.st_shndx;
    }
    // A fatal assertion leaves only this helper. The caller carries on with the image unaltered,
    // and its own check then reports that the image was accepted.
    ASSERT_NE(target, 0u) << "no module stamp";
    Elf64_Shdr moved;
    std::memcpy(&moved, header(target), sizeof moved);
    moved.sh_type = SHT_NULL;
    // 2^40 bytes is 1 TiB, beyond the end of a test module. Only the section's header entry
    // changes, so the image keeps its length and the stamp's bytes stay where they were.
    moved.sh_offset = uint64_t{1} << 40;
    std::memcpy(header(target), &moved, sizeof moved);
    return;
  }
  ADD_FAILURE() << "no dynamic symbol table";
}

// Uses EXPECT because gtest's fatal assertions need a function that returns void. A file that
// can't be opened therefore gives a recorded failure and an empty vector.
std::vector<uint8_t> ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Several tests load the same test module, and a module already registered is refused, so each
// test relies on starting without the types of an earlier one.
class CodeModuleLoaderTest : public TestSupport::EngineFixture {};

TEST_F(CodeModuleLoaderTest, LoadsAModuleFromBytesIntoAModuleOfItsOwn) {
  const std::vector<uint8_t> image = ReadFile(RUNTIME_TEST_MODULE);
  // The label is not the path the bytes were read from. File() must return it unchanged, while
  // Name() must not depend on it.
  const CodeModule& module = CodeModuleLoader::LoadFromBytes(image, "HotUpdate/RuntimeTestModule.dll.bytes");
  EXPECT_EQ(module.Name(), "RuntimeTestModule");
  EXPECT_FALSE(module.IsMainProgram());
  EXPECT_EQ(module.File(), "HotUpdate/RuntimeTestModule.dll.bytes");

  const TypeInfo* counter = TypeRegistry::FindByFullName("RuntimeTest.Counter");
  ASSERT_NE(counter, nullptr);
  // Compares addresses, so the type must belong to the very module object that LoadFromBytes
  // returned, not to an equal copy.
  EXPECT_EQ(&counter->Module(), &module);
  EXPECT_TRUE(TypeOf<Behaviour>()->IsAssignableFrom(*counter));
  const TypeInfo* settings = TypeRegistry::FindByFullName("RuntimeTest.Settings");
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(&settings->Module(), &module);
  // Counter and Settings are the two ENGINE_TYPE registrations in RuntimeTestModule.cpp; adding
  // another there changes this count.
  EXPECT_EQ(module.Types().size(), 2u);

  // The module's type works through the registry like any other.
  auto go = GameObject::Create("host");
  Ref<Component> c = counter->AddComponentTo(*go);
  ASSERT_TRUE(c);
  EXPECT_TRUE(TypeRegistry::Invoke(*c, "Bump"));
  EXPECT_TRUE(TypeRegistry::Invoke(*c, "Bump"));
  // count starts at 0 and two Bump calls make it 2. any_cast throws unless the stored type matches
  // exactly, so the field has to stay an int.
  EXPECT_EQ(std::any_cast<int>(counter->FindField("count")->get(counter->CastFromObject(c.Get()))), 2);
}

// The loader looks for the same stamp symbol in each module. If the second lookup landed in the
// library already loaded, the name here would be RuntimeTestModule.
TEST_F(CodeModuleLoaderTest, SecondModuleIsNotMistakenForTheFirst) {
  CodeModuleLoader::LoadFromBytes(ReadFile(RUNTIME_TEST_MODULE), "first");
  const CodeModule& second = CodeModuleLoader::LoadFromBytes(ReadFile(RUNTIME_SECOND_MODULE), "second");
  EXPECT_EQ(second.Name(), "RuntimeSecondModule");
  const TypeInfo* marker = TypeRegistry::FindByFullName("RuntimeSecond.Marker");
  ASSERT_NE(marker, nullptr);
  EXPECT_EQ(&marker->Module(), &second);
}

TEST_F(CodeModuleLoaderTest, TheSameModuleLoadsOnlyOnce) {
  const std::vector<uint8_t> image = ReadFile(RUNTIME_TEST_MODULE);
  CodeModuleLoader::LoadFromBytes(image, "a");
  try {
    // The label differs from the first load's, so the refusal has to come from the module itself
    // and not from a repeated file name.
    CodeModuleLoader::LoadFromBytes(image, "b");
    FAIL() << "a second load was accepted";
  } catch (const InvalidOperationError& e) {
    EXPECT_NE(std::string(e.what()).find("already registered"), std::string::npos) << e.what();
  }
  // A later, different module still loads.
  EXPECT_EQ(CodeModuleLoader::LoadFromBytes(ReadFile(RUNTIME_SECOND_MODULE), "c").Name(), "RuntimeSecondModule");
}

// Images that are not a shared library for this machine are refused before
// the dynamic loader sees them, with a reason in the message.
TEST_F(CodeModuleLoaderTest, RefusesDamagedAndForeignImagesWithAReason) {
  const std::vector<uint8_t> good = ReadFile(RUNTIME_TEST_MODULE);
  // The cases below write to fixed header offsets and shrink the image to 64 bytes, which is
  // damage only if the module is larger than that.
  ASSERT_GT(good.size(), 4096u);
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"empty", [](auto& b) { b.clear(); }, "too short"},
      {"not ELF", [](auto& b) { b[0] = 'M'; b[1] = 'Z'; }, "no ELF signature"},
      {"text", [](auto& b) { const char t[] = "hello, this is not a library"; b.assign(t, t + sizeof t); }, "no ELF signature"},
      {"32-bit class", [](auto& b) { b[4] = 1; }, "32-bit"},
      {"big-endian", [](auto& b) { b[5] = 2; }, "byte order"},
      {"wrong machine", [](auto& b) { b[18] = 183; b[19] = 0; }, "built for AArch64"},
      {"a program", [](auto& b) { b[16] = 2; b[17] = 0; }, "a program, not a shared library"},
      {"header only", [](auto& b) { b.resize(64); }, "truncated"},
      {"truncated in half", [](auto& b) { b.resize(b.size() / 2); }, "truncated"},
      {"last byte missing", [](auto& b) { b.pop_back(); }, "truncated"},
      // Found by fuzzing: sections of no type were read wherever they pointed.
      {"stamp section outside", [](auto& b) { MoveStampSectionOut(b); },
       "module stamp section lies outside the image"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case damages a fresh copy, so one case's change can't cause the refusal expected from
    // the next.
    std::vector<uint8_t> image = good;
    c.damage(image);
    try {
      CodeModuleLoader::LoadFromBytes(image, "Damaged.dll");
      ADD_FAILURE() << "accepted";
    } catch (const FormatError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find("'Damaged.dll'"), std::string::npos) << what;
      EXPECT_NE(what.find(c.reason), std::string::npos) << what;
    }
  }
  EXPECT_EQ(TypeRegistry::FindByFullName("RuntimeTest.Counter"), nullptr);
}

// The marks are set by library constructors, which run as soon as the dynamic loader maps the
// library. The stamp must therefore be judged from the bytes alone, before that step.
TEST_F(CodeModuleLoaderTest, RefusesAWrongOrMissingStampBeforeAnyOfItsCodeRuns) {
  struct Case {
    const char* path;
    const char* ranMark;
    std::string reason;
  };
  using Engine::Detail::kModuleCompiler;
  using Engine::Detail::kModuleCompilerMajor;
  const std::string ours = CodeModule::CompilerName(kModuleCompiler) + " " + std::to_string(kModuleCompilerMajor);
  // Mirrors the swap in RuntimeBadStampModule.cpp, which changes the compiler but keeps its major
  // version. For a core built by g++ 13 the expected text is "it was built by clang 13, this core
  // by g++ 13."
  const std::string other =
      kModuleCompiler == Engine::Detail::kCompilerGnu ? "clang " : "g++ ";
  // The core version case is stamped with this core's major version plus one, so "1.0.0" holds
  // only while that major version is 0; raising it means changing this text.
  const Case cases[] = {
      {RUNTIME_BAD_STAMP_PROTOCOL, "CODERUNTIME_BAD_STAMP_RAN", "registry protocol"},
      {RUNTIME_BAD_STAMP_COMPILER, "CODERUNTIME_BAD_STAMP_RAN",
       "it was built by " + other + std::to_string(kModuleCompilerMajor) + ", this core by " + ours + "."},
      {RUNTIME_BAD_STAMP_COMPILER_MAJOR, "CODERUNTIME_BAD_STAMP_RAN",
       "it was built by " + CodeModule::CompilerName(kModuleCompiler) + " " + std::to_string(kModuleCompilerMajor + 1) +
           ", this core by " + ours + "."},
      {RUNTIME_BAD_STAMP_CORE_VERSION, "CODERUNTIME_BAD_STAMP_RAN", "it was built against core 1.0.0, this is core "},
      {RUNTIME_UNSTAMPED_LIBRARY, "CODERUNTIME_UNSTAMPED_RAN", "carries no module stamp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      CodeModuleLoader::LoadFromBytes(ReadFile(c.path), "Stamp.dll");
      ADD_FAILURE() << "accepted";
    } catch (const InvalidOperationError& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
    // The bad-stamp cases share one mark and nothing here clears it, so once one library has run,
    // the later cases fail too. The first trace reported is the one to look at.
    EXPECT_EQ(std::getenv(c.ranMark), nullptr) << "the library's code ran";
  }
  for (const CodeModule* m : CodeModule::All()) EXPECT_NE(m->Name(), "RuntimeBadStamp");
}

TEST_F(CodeModuleLoaderTest, PassesOnTheDynamicLoadersReason) {
  std::vector<uint8_t> image = ReadFile(RUNTIME_TEST_MODULE);
  // Point the module's dependency on the engine at a library that does not exist.
  const std::string needed = "libengine.so";
  auto at = std::search(image.begin(), image.end(), needed.begin(), needed.end());
  ASSERT_NE(at, image.end());
  // Index 8 is the final "e" of "libengine". Replacing one character keeps the string's length, so
  // no offset in the image shifts and the file still passes as well formed up to the dynamic
  // loader.
  at[8] = 'X';  // libengine.so -> libenginX.so
  try {
    CodeModuleLoader::LoadFromBytes(image, "Broken.dll");
    FAIL() << "accepted";
  } catch (const InvalidOperationError& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("the dynamic loader refused it"), std::string::npos) << what;
    EXPECT_NE(what.find("libenginX.so"), std::string::npos) << what;
  }
  EXPECT_EQ(TypeRegistry::FindByFullName("RuntimeTest.Counter"), nullptr);
  // The refused image left nothing behind: the real module still loads.
  EXPECT_EQ(CodeModuleLoader::LoadFromBytes(ReadFile(RUNTIME_TEST_MODULE), "ok").Name(), "RuntimeTestModule");
}

}  // namespace

// Section headers that call a section empty (SHT_NULL, SHT_NOBITS) while the
// symbol table still points into it are refused, not read through.
TEST_F(CodeModuleLoaderTest, RefusesSymbolTablesThatPointIntoSectionsOutsideTheImage) {
  const std::vector<uint8_t> good = ReadFile(RUNTIME_TEST_MODULE);
  Elf64_Ehdr eh;
  std::memcpy(&eh, good.data(), sizeof eh);
  // Unlike the copies above, this points into the vector itself, so writes alter the image
  // directly. The offsets taken from the undamaged header fit each copy, because the cases leave
  // the file header alone.
  auto shdrAt = [&](std::vector<uint8_t>& b, size_t i) { return reinterpret_cast<Elf64_Shdr*>(b.data() + eh.e_shoff + i * sizeof(Elf64_Shdr)); };
  std::vector<uint8_t> probe = good;
  size_t dynsym = 0;
  for (size_t i = 0; i < eh.e_shnum; ++i) {
    if (shdrAt(probe, i)->sh_type == SHT_DYNSYM) dynsym = i;
  }
  ASSERT_NE(dynsym, 0u);
  const size_t strtab = shdrAt(probe, dynsym)->sh_link;
  struct Case {
    const char* name;
    size_t section;
    uint32_t type;
  };
  // The first two cases change the type as well as the offset, since a bounds check that skips
  // sections without file content would let them through. The third keeps its type and is wrong
  // only in its offset.
  const Case cases[] = {
      {"name table marked empty", strtab, SHT_NOBITS},
      {"name table marked unused", strtab, SHT_NULL},
      {"symbol table's own bytes outside", dynsym, SHT_DYNSYM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> image = good;
    Elf64_Shdr* sh = shdrAt(image, c.section);
    sh->sh_type = c.type;
    sh->sh_offset = uint64_t{1} << 40;
    try {
      CodeModuleLoader::LoadFromBytes(image, "Crafted.dll");
      ADD_FAILURE() << "accepted";
    } catch (const FormatError& e) {
      EXPECT_NE(std::string(e.what()).find("'Crafted.dll'"), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(TypeRegistry::FindByFullName("RuntimeTest.Counter"), nullptr);
}
