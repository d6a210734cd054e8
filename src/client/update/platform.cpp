/*
 * Answers the self-update's questions about this machine, with system and processor chosen at
 * compile time. Le16, Le32 and Le64 read little-endian fields from a byte span at offsetof
 * positions, so the header checks never cast the bytes to structs. IsNativeExecutable uses them on
 * an ELF header on Linux or a Mach-O header on macOS. ArchivePathFor maps system and processor
 * names to the archive's path on the download host, and ArchivePath applies it to this build.
 */
#include "client/update/platform.h"

#include <cstddef>
#include <cstring>

#if defined(__APPLE__)
#include <mach-o/loader.h>
#elif defined(__linux__)
#include <elf.h>
#else
#error "the self-update knows Linux and macOS only"
#endif

#include "modules/files/files.h"

namespace update::platform {

namespace {

#if defined(__x86_64__)
constexpr std::string_view kArch = "amd64";
#elif defined(__aarch64__)
constexpr std::string_view kArch = "arm64";
#else
#error "the self-update knows x86-64 and 64-bit ARM only"
#endif

uint16_t Le16(std::span<const uint8_t> b, size_t at) {
  // The caller must have checked that at+1 lies within b; span indexing does no bounds check.
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

uint32_t Le32(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
         (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

[[maybe_unused]] uint64_t Le64(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint64_t>(Le32(b, at)) | (static_cast<uint64_t>(Le32(b, at + 4)) << 32);
}

}  // namespace

#if defined(__linux__)

std::string_view OSName() { return "linux"; }

bool IsNativeExecutable(std::span<const uint8_t> head) {
  // Input shorter than the 64-bit header is rejected before any field is read, so the fixed
  // offsets below stay in range.
  if (head.size() < sizeof(Elf64_Ehdr)) return false;
  if (std::memcmp(head.data(), ELFMAG, SELFMAG) != 0) return false;
  // Only 64-bit little-endian files go on, matching the byte order Le16, Le32 and Le64 assume.
  if (head[EI_CLASS] != ELFCLASS64 || head[EI_DATA] != ELFDATA2LSB) return false;
  const uint16_t type = Le16(head, offsetof(Elf64_Ehdr, e_type));
  const uint16_t machine = Le16(head, offsetof(Elf64_Ehdr, e_machine));
#if defined(__x86_64__)
  constexpr uint16_t kMachine = EM_X86_64;
#else
  constexpr uint16_t kMachine = EM_AARCH64;
#endif
  if (machine != kMachine) return false;
  if (type == ET_EXEC) return true;
  if (type != ET_DYN) return false;
  // Position-independent programs and shared libraries share ET_DYN; only a program asks
  // for an interpreter.
  const uint64_t phoff = Le64(head, offsetof(Elf64_Ehdr, e_phoff));
  const uint16_t phentsize = Le16(head, offsetof(Elf64_Ehdr, e_phentsize));
  const uint16_t phnum = Le16(head, offsetof(Elf64_Ehdr, e_phnum));
  // phoff is checked against head's size here, so head.size() - phoff on the next line cannot wrap
  // below zero.
  if (phentsize < sizeof(Elf64_Phdr) || phoff > head.size()) return false;
  // The product is taken in 64 bits. For example, phnum 65535 times phentsize 56 is 3,669,960
  // bytes, more than a 64 KiB head, so the file is rejected.
  if (uint64_t{phnum} * phentsize > head.size() - phoff) return false;
  for (uint16_t i = 0; i < phnum; ++i) {
    const size_t at = static_cast<size_t>(phoff) + size_t{i} * phentsize;
    // p_type is the first field of each entry, and the bound above keeps its four bytes inside
    // head.
    if (Le32(head, at + offsetof(Elf64_Phdr, p_type)) == PT_INTERP) return true;
  }
  return false;
}

#elif defined(__APPLE__)

std::string_view OSName() { return "darwin"; }

bool IsNativeExecutable(std::span<const uint8_t> head) {
  if (head.size() < sizeof(mach_header_64)) return false;
  // On macOS only the magic, the processor and the file type are checked; load commands are not
  // read.
  if (Le32(head, offsetof(mach_header_64, magic)) != MH_MAGIC_64) return false;
#if defined(__x86_64__)
  constexpr uint32_t kCpu = CPU_TYPE_X86_64;
#else
  constexpr uint32_t kCpu = CPU_TYPE_ARM64;
#endif
  // Dylibs and bundles carry file types other than MH_EXECUTE and so fail.
  return Le32(head, offsetof(mach_header_64, cputype)) == kCpu &&
         Le32(head, offsetof(mach_header_64, filetype)) == MH_EXECUTE;
}

#endif

std::string_view ArchName() { return kArch; }

std::string ArchivePathFor(std::string_view os, std::string_view arch) {
  std::string lower(arch);
  for (char& ch : lower) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  // For example, ("darwin", "ARM64") lowers to "arm64" and maps to "mac" and "arm", so the path
  // ends in "_mac_arm.zip". Any other system name passes through unchanged.
  const std::string_view system = os == "darwin" ? "mac" : os;
  const std::string_view kind = lower.find("arm") != std::string::npos ? "arm" : "intel";
  return "/downloads/quilmon_" + std::string(system) + "_" + std::string(kind) + ".zip";
}

std::string ArchivePath() { return ArchivePathFor(OSName(), ArchName()); }

// Errors from files::ExecutablePath are returned unchanged.
ext::Result<std::string> ExecutablePath() { return files::ExecutablePath(); }

}  // namespace update::platform
