/*
 * Parses the bytes of a shared library by hand, so a module can be judged before the dynamic
 * loader maps it or runs its code. Validate goes from the identification bytes to the program
 * headers and then the section headers, throwing at the first thing that does not fit. ReadStamp
 * searches the dynamic symbol tables for the stamp symbol, turns its address into a file offset
 * and copies the plain fields there. Neither keeps state, and ReadStamp repeats the table bounds
 * it depends on instead of relying on an earlier Validate.
 */
#include "Platform/CodeRuntime/ElfImage.h"

#include <elf.h>
#include <link.h>

#include <cstddef>
#include <cstring>

#include "Engine/Core/Errors.h"

namespace Platform::CodeRuntime {

namespace {

using Ehdr = ElfW(Ehdr);
using Phdr = ElfW(Phdr);
using Shdr = ElfW(Shdr);
using Sym = ElfW(Sym);

#if defined(__x86_64__)
constexpr uint16_t kHostMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t kHostMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr uint16_t kHostMachine = EM_386;
#elif defined(__arm__)
constexpr uint16_t kHostMachine = EM_ARM;
#elif defined(__riscv)
constexpr uint16_t kHostMachine = EM_RISCV;
#else
#error "Unknown host machine: add its ELF machine number"
#endif

// A process can only load libraries of its own pointer width, so the width of this build decides
// the accepted class.
constexpr unsigned char kHostClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char kHostData = ELFDATA2LSB;
#else
constexpr unsigned char kHostData = ELFDATA2MSB;
#endif

// Never returns, so callers use the checked values straight after it without an else branch.
[[noreturn]] void Refuse(const std::string& label, const std::string& why) {
  throw Engine::FormatError("Cannot load the code module '" + label + "': " + why);
}

// True when [offset, offset + count * size) lies inside an image of `total` bytes.
bool Inside(uint64_t offset, uint64_t count, uint64_t size, uint64_t total) {
  // Dividing the remaining room avoids computing offset + count * size, which could wrap around.
  // With total 100, offset 40 and size 16, 60 / 16 gives 3: a count of 3 fits (it ends at 88) and
  // 4 does not. A zero size passes with any count, even at offset == total.
  if (offset > total) return false;
  if (size != 0 && count > (total - offset) / size) return false;
  return true;
}

// Every read is bounded: a field outside the image is a malformed image,
// whatever check should have caught it before.
template <class T>
T ReadAt(std::span<const uint8_t> image, uint64_t offset) {
  if (!Inside(offset, 1, sizeof(T), image.size()))
    throw Engine::FormatError("Cannot load the code module: the image is malformed (a field lies past its end).");
  T value;
  // Copied instead of cast, because an offset taken from the image need not be aligned for T.
  std::memcpy(&value, image.data() + offset, sizeof(T));
  return value;
}

}  // namespace

std::string ElfImage::MachineName(uint16_t machine) {
  switch (machine) {
    case EM_X86_64: return "x86-64";
    case EM_AARCH64: return "AArch64";
    case EM_386: return "x86 (32-bit)";
    case EM_ARM: return "Arm (32-bit)";
    case EM_RISCV: return "RISC-V";
    case EM_PPC64: return "PowerPC 64";
    case EM_S390: return "IBM S/390";
    case EM_MIPS: return "MIPS";
    default: return "machine " + std::to_string(machine);
  }
}

void ElfImage::Validate(std::span<const uint8_t> image, const std::string& label) {
  const uint64_t total = image.size();
  // The length test comes first: it keeps memcmp and the reads of single identification bytes
  // below inside the image.
  if (total < EI_NIDENT || std::memcmp(image.data(), ELFMAG, SELFMAG) != 0) {
    Refuse(label, total < SELFMAG ? "the image is too short to be a shared library (" + std::to_string(total) + " bytes)."
                                  : "the image is not a shared library (no ELF signature).");
  }
  // Class and byte order are checked before the full header is read, since they decide its layout
  // and how its multi-byte fields are stored.
  if (image[EI_CLASS] != kHostClass) {
    Refuse(label, std::string("the image is a ") + (image[EI_CLASS] == ELFCLASS32 ? "32-bit" : image[EI_CLASS] == ELFCLASS64 ? "64-bit" : "unknown-class") +
                      " library; this machine loads " + (kHostClass == ELFCLASS64 ? "64-bit" : "32-bit") + " ones.");
  }
  if (image[EI_DATA] != kHostData) Refuse(label, "the image's byte order is not this machine's.");
  if (image[EI_VERSION] != EV_CURRENT) Refuse(label, "the image has an unknown ELF version.");
  if (total < sizeof(Ehdr)) Refuse(label, "the image is truncated inside its ELF header.");

  const auto eh = ReadAt<Ehdr>(image, 0);
  if (eh.e_type != ET_DYN) {
    Refuse(label, eh.e_type == ET_EXEC ? std::string("the image is a program, not a shared library.")
                                       : "the image is not a shared library (ELF type " + std::to_string(eh.e_type) + ").");
  }
  if (eh.e_machine != kHostMachine) {
    Refuse(label, "the image was built for " + MachineName(eh.e_machine) + "; this machine is " + MachineName(kHostMachine) + ".");
  }
  // The entry size must match exactly because the loop below steps by sizeof(Phdr).
  if (eh.e_phnum == 0 || eh.e_phentsize != sizeof(Phdr)) Refuse(label, "the image has no usable program headers.");
  if (!Inside(eh.e_phoff, eh.e_phnum, sizeof(Phdr), total)) Refuse(label, "the image is truncated (program headers missing).");

  bool hasLoad = false;
  bool hasDynamic = false;
  for (uint16_t i = 0; i < eh.e_phnum; ++i) {
    const auto ph = ReadAt<Phdr>(image, eh.e_phoff + uint64_t{i} * sizeof(Phdr));
    if (ph.p_type == PT_LOAD) hasLoad = true;
    if (ph.p_type == PT_DYNAMIC) hasDynamic = true;
    // Only the bytes stored in the file are bounded; a segment's size in memory may be larger, the
    // rest being zero-filled. With total 1000, offset 900 and file size 150, the segment is
    // refused as ending 50 bytes past the end.
    if ((ph.p_type == PT_LOAD || ph.p_type == PT_DYNAMIC) && !Inside(ph.p_offset, 1, ph.p_filesz, total)) {
      Refuse(label, "the image is truncated (a segment ends " + std::to_string(ph.p_offset + ph.p_filesz - total) +
                        " bytes past its end).");
    }
  }
  if (!hasLoad || !hasDynamic) Refuse(label, "the image has nothing a dynamic loader can map.");

  // Section headers are optional here, as loading works from the program headers. An image without
  // them passes, but ReadStamp then finds no stamp in it.
  if (eh.e_shnum != 0) {
    if (eh.e_shentsize != sizeof(Shdr)) Refuse(label, "the image has malformed section headers.");
    if (!Inside(eh.e_shoff, eh.e_shnum, sizeof(Shdr), total)) Refuse(label, "the image is truncated (section headers missing).");
    for (uint16_t i = 0; i < eh.e_shnum; ++i) {
      const auto sh = ReadAt<Shdr>(image, eh.e_shoff + uint64_t{i} * sizeof(Shdr));
      // SHT_NOBITS sections take no room in the file, so their offset and size say nothing about
      // truncation.
      if (sh.sh_type != SHT_NOBITS && sh.sh_type != SHT_NULL && !Inside(sh.sh_offset, 1, sh.sh_size, total)) {
        Refuse(label, "the image is truncated (a section lies past its end).");
      }
    }
  }
}

ElfImage::StampLookup ElfImage::ReadStamp(std::span<const uint8_t> image, const std::string& label) {
  StampLookup out;
  const uint64_t total = image.size();
  if (total < sizeof(Ehdr)) Refuse(label, "the image is truncated inside its ELF header.");
  const auto eh = ReadAt<Ehdr>(image, 0);
  if (eh.e_shnum == 0) return out;
  if (eh.e_shentsize != sizeof(Shdr) || !Inside(eh.e_shoff, eh.e_shnum, sizeof(Shdr), total)) {
    Refuse(label, "the image is truncated (section headers missing).");
  }
  // The index comes from the image itself (sh_link or st_shndx), so it is checked before it
  // becomes an offset into the header table.
  auto section = [&](uint64_t index) {
    if (index >= eh.e_shnum) Refuse(label, "the image's symbol table names a missing section.");
    return ReadAt<Shdr>(image, eh.e_shoff + index * sizeof(Shdr));
  };
  // Every section whose bytes are read here must lie wholly inside the image,
  // whatever its type says: a crafted header can call any section "empty".
  auto stored = [&](const Shdr& sh, const char* what) {
    if (sh.sh_type == SHT_NOBITS || sh.sh_type == SHT_NULL || !Inside(sh.sh_offset, 1, sh.sh_size, total)) {
      Refuse(label, std::string("the image's ") + what + " lies outside the image.");
    }
  };
  for (uint16_t i = 0; i < eh.e_shnum; ++i) {
    const Shdr symtab = section(i);
    // A table with another entry size is passed over, not refused, since its entries could not be
    // read as Sym.
    if (symtab.sh_type != SHT_DYNSYM || symtab.sh_entsize != sizeof(Sym)) continue;
    stored(symtab, "symbol table");
    const Shdr strtab = section(symtab.sh_link);
    stored(strtab, "symbol name table");
    const uint64_t count = symtab.sh_size / sizeof(Sym);
    for (uint64_t k = 0; k < count; ++k) {
      const auto sym = ReadAt<Sym>(image, symtab.sh_offset + k * sizeof(Sym));
      // Skips imports, which the module does not define, and reserved indexes, which name no
      // section. The st_name test also keeps the subtraction for room from wrapping.
      if (sym.st_name >= strtab.sh_size || sym.st_shndx == SHN_UNDEF || sym.st_shndx >= SHN_LORESERVE) continue;
      const char* name = reinterpret_cast<const char*>(image.data() + strtab.sh_offset + sym.st_name);
      const size_t room = strtab.sh_size - sym.st_name;
      const size_t want = std::strlen(Engine::CodeModule::kStampSymbol);
      // Comparing want + 1 bytes includes the terminating zero, so a longer name that merely
      // starts with the stamp symbol does not match. The room test keeps that zero inside the name
      // table.
      if (room <= want || std::memcmp(name, Engine::CodeModule::kStampSymbol, want + 1) != 0) continue;

      out.found = true;
      const Shdr holder = section(sym.st_shndx);
      // Leaves found true and stored false, which tells the caller to put off the stamp
      // comparison.
      if (holder.sh_type == SHT_NOBITS) return out;  // zero-filled: only known once loaded
      stored(holder, "module stamp section");
      constexpr uint64_t kFieldsSize = offsetof(Engine::CodeModule::Stamp, name);  // the plain fields
      // The order matters: the first two tests keep the subtractions in the later ones from
      // wrapping below zero.
      if (sym.st_value < holder.sh_addr || sym.st_value - holder.sh_addr > holder.sh_size ||
          holder.sh_size - (sym.st_value - holder.sh_addr) < kFieldsSize) {
        Refuse(label, "its module stamp lies outside the section that holds it.");
      }
      // Symbol values are addresses, so the distance from the section's address is applied to its
      // file offset. With sh_addr 0x4000, sh_offset 0x3000 and st_value 0x4020, the stamp is read
      // at 0x3020.
      const uint64_t at = holder.sh_offset + (sym.st_value - holder.sh_addr);
      out.stored = true;
      using Stamp = Engine::CodeModule::Stamp;
      // The values are copied without being judged; comparing them with the engine's own is left
      // to the caller. The first matching symbol ends the search.
      out.fields.magic = ReadAt<uint32_t>(image, at + offsetof(Stamp, magic));
      out.fields.stampSize = ReadAt<uint32_t>(image, at + offsetof(Stamp, stampSize));
      out.fields.protocolVersion = ReadAt<uint32_t>(image, at + offsetof(Stamp, protocolVersion));
      out.fields.compiler = ReadAt<uint32_t>(image, at + offsetof(Stamp, compiler));
      out.fields.layout = ReadAt<uint64_t>(image, at + offsetof(Stamp, layout));
      out.fields.compilerMajor = ReadAt<uint32_t>(image, at + offsetof(Stamp, compilerMajor));
      out.fields.coreVersion = ReadAt<uint32_t>(image, at + offsetof(Stamp, coreVersion));
      return out;
    }
  }
  // A missing stamp is reported through the result, not thrown here.
  return out;
}

}  // namespace Platform::CodeRuntime
