// The machine-specific answers: archive names, names printed, the executable's path and
// which files count as programs this machine runs.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "client/update/platform.h"
#include "update_fixture.h"

namespace {

using namespace update::platform;

// ArchivePathFor maps linux to "linux" and darwin to "mac", amd64 and 386 to "intel", and arm64 to
// "arm" whatever its letter case.
TEST(Platform, ArchivePathFollowsSystemAndProcessor) {
  struct Case {
    const char* os;
    const char* arch;
    const char* path;
  };
  const Case cases[] = {
      {"linux", "amd64", "/downloads/quilmon_linux_intel.zip"},
      {"linux", "arm64", "/downloads/quilmon_linux_arm.zip"},
      {"darwin", "amd64", "/downloads/quilmon_mac_intel.zip"},
      {"darwin", "ARM64", "/downloads/quilmon_mac_arm.zip"},
      {"linux", "386", "/downloads/quilmon_linux_intel.zip"},
  };
  for (const Case& tc : cases) {
    EXPECT_EQ(ArchivePathFor(tc.os, tc.arch), tc.path) << tc.os << "/" << tc.arch;
  }
  // A Linux build never fetches the macOS program.
  EXPECT_EQ(OSName(), "linux");
  // Whatever the processor, this build's own ArchivePath is a Linux archive.
  EXPECT_TRUE(ArchivePath().starts_with("/downloads/quilmon_linux_")) << ArchivePath();
#if defined(__x86_64__)
  EXPECT_EQ(ArchName(), "amd64");
  EXPECT_EQ(ArchivePath(), "/downloads/quilmon_linux_intel.zip");
#endif
}

// Run from the update_test binary, the path is absolute and ends with that binary's name.
TEST(Platform, ExecutablePathIsThisProgram) {
  auto p = ExecutablePath();
  ASSERT_FALSE(p.err) << p.err.message();
  EXPECT_TRUE(p.value.starts_with("/")) << p.value;
  EXPECT_TRUE(p.value.ends_with("/update_test")) << p.value;
}

// Each case changes one field of this test's own program, so only that field decides whether
// IsNativeExecutable accepts it.
TEST(Platform, OnlyProgramsOfThisMachineAreNative) {
  const std::string own = updatetest::NativeProgram("x");
  const auto with = [&](size_t at, uint8_t v) {
    std::string s = own;
    s[at] = static_cast<char>(v);
    return s;
  };
  const auto machine = [&](uint16_t m) {
    std::string s = own;
    std::memcpy(s.data() + offsetof(Elf64_Ehdr, e_machine), &m, sizeof m);
    return s;
  };
  const auto type = [&](uint16_t t) {
    std::string s = own;
    std::memcpy(s.data() + offsetof(Elf64_Ehdr, e_type), &t, sizeof t);
    return s;
  };
  // The program interpreter's entry turned into an unused one.
  const auto withoutInterpreter = [&] {
    std::string s = own;
    Elf64_Ehdr eh{};
    std::memcpy(&eh, s.data(), sizeof eh);
    // Walks the program headers, which start at e_phoff and are e_phentsize apart, and turns each
    // PT_INTERP entry into PT_NULL.
    for (size_t i = 0; i < eh.e_phnum; ++i) {
      const size_t at = eh.e_phoff + i * eh.e_phentsize + offsetof(Elf64_Phdr, p_type);
      uint32_t t = 0;
      std::memcpy(&t, s.data() + at, sizeof t);
      if (t == PT_INTERP) {
        t = PT_NULL;
        std::memcpy(s.data() + at, &t, sizeof t);
      }
    }
    return s;
  };
  const std::string libz = updatetest::SharedLibrary();
  ASSERT_FALSE(libz.empty()) << "the test program has no libz loaded";
  struct Case {
    const char* name;
    std::string bytes;
    bool native;
  };
  const Case cases[] = {
      {"this_program", own, true},
      {"system_shell", updatetest::ReadAll("/bin/sh"), true},
      {"executable_type", type(ET_EXEC), true},
      {"shared_library", libz, false},
      {"position_independent_without_interpreter", withoutInterpreter(), false},
      {"program_headers_cut", own.substr(0, own.size() - std::string("\nx").size() - 1), false},
      {"other_processor", updatetest::ForeignProgram("x"), false},
      {"i386", machine(EM_386), false},
      {"32_bit", with(EI_CLASS, ELFCLASS32), false},
      {"big_endian", with(EI_DATA, ELFDATA2MSB), false},
      {"relocatable_object", type(ET_REL), false},
      {"core_dump", type(ET_CORE), false},
      {"script", "#!/bin/sh\necho hi\n" + std::string(64, ' '), false},
      {"cut_header", own.substr(0, sizeof(Elf64_Ehdr) - 1), false},
      {"empty", "", false},
  };
  for (const Case& tc : cases) {
    const auto* p = reinterpret_cast<const uint8_t*>(tc.bytes.data());
    // Only the first kExecutableHeadSize bytes are passed, or fewer for a shorter file.
    const size_t n = std::min(tc.bytes.size(), kExecutableHeadSize);
    EXPECT_EQ(IsNativeExecutable({p, n}), tc.native) << tc.name;
  }
}

}  // namespace
