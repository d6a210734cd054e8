#pragma once
// Everything the self-update needs to know about the machine, in one place: where the running
// program lies, the names printed for the system and the processor, which archive to fetch and
// which executable format may be installed. Linux is built and tested; the macOS branch
// follows the platform's documented calls and is not built here.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "modules/ext/error.h"

namespace update::platform {

// The running executable's absolute path.
ext::Result<std::string> ExecutablePath();

// The system's name as printed ("linux", "darwin") and the processor's ("amd64", "arm64").
std::string_view OSName();
std::string_view ArchName();

// The archive's path on the download host for a system and processor name:
// "/downloads/quilmon_<linux|mac>_<arm|intel>.zip", "arm" when the processor name contains
// it in any case.
std::string ArchivePathFor(std::string_view os, std::string_view arch);
// The archive for this build.
std::string ArchivePath();

// Bytes of a file's start that IsNativeExecutable is given: room for the header and the
// program headers, which linkers put right after it.
inline constexpr size_t kExecutableHeadSize = 64 * 1024;
// True when head (a file's first bytes, or all of a shorter file) starts a program this
// machine runs: on Linux a 64-bit ELF file of this processor and byte order that is an
// executable, or position independent with a program interpreter (a shared library has
// none); its program headers must lie within head.
bool IsNativeExecutable(std::span<const uint8_t> head);

}  // namespace update::platform
