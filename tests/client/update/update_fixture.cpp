/*
 * Builds test inputs and a recording Updater for the self-update tests. MakeZip writes archives
 * through libzip and stores each entry's Unix file type and mode in its external attributes, and
 * ZipBytes reads such an archive back into memory. The program-file helpers copy the running test
 * binary's ELF header and program headers from /proc/self/exe and may switch its machine field,
 * find a loaded libz through dl_iterate_phdr, or patch a needed-library name inside /bin/true.
 * Harness::Options points the Updater's callbacks at fields of the Harness, so each Updater that
 * Make creates records into, and is steered by, that same Harness. Those callbacks capture this,
 * so the Harness must outlive anything that holds them.
 */
#include "update_fixture.h"

#include <elf.h>
#include <link.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <zip.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace updatetest {

bool MakeZip(const std::string& path, const std::vector<ZipEntry>& entries) {
  int code = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (za == nullptr) return false;
  for (const ZipEntry& e : entries) {
    zip_int64_t index = -1;
    if (e.dir) {
      index = zip_dir_add(za, e.name.c_str(), ZIP_FL_ENC_RAW);
    } else {
      // With freep 0, libzip neither copies nor frees this buffer and reads it at zip_close, so
      // the entries' contents must stay alive until the call below.
      zip_source_t* src = zip_source_buffer(za, e.content.data(), e.content.size(), 0);
      if (src == nullptr) break;
      index = zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_RAW);
      // A failed zip_file_add leaves the source with the caller, so it is freed here; after a
      // successful add the archive owns it.
      if (index < 0) zip_source_free(src);
    }
    if (index < 0) {
      zip_discard(za);
      return false;
    }
    const mode_t type = e.dir ? S_IFDIR : S_IFREG;
    // The Unix mode goes in the high 16 bits. For example, a 0755 file stores (S_IFREG | 0755) <<
    // 16, that is 0100755 << 16.
    zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                     static_cast<zip_uint32_t>(type | e.mode) << 16);
  }
  return zip_close(za) == 0;
}

std::string ZipBytes(const std::vector<ZipEntry>& entries) {
  TempDir d;
  // Returns an empty string when the archive cannot be made; TempDir removes the file when the
  // function returns.
  if (!MakeZip(d / "a.zip", entries)) return "";
  return ReadAll(d / "a.zip");
}

namespace {

// The test program's ELF header with its program headers.
std::string OwnHeader() {
  const std::string self = ReadAll("/proc/self/exe");
  Elf64_Ehdr eh{};
  std::memcpy(&eh, self.data(), sizeof eh);
  // Keeps the bytes up to the end of the program header table, e_phoff + e_phnum * e_phentsize.
  // With e_phoff 64 and 13 entries of 56 bytes, that is 64 + 728 = 792 bytes.
  return self.substr(0, eh.e_phoff + size_t{eh.e_phnum} * eh.e_phentsize);
}

int FindLibz(dl_phdr_info* info, size_t, void* data) {
  const std::string name = info->dlpi_name != nullptr ? info->dlpi_name : "";
  // A nonzero return stops dl_iterate_phdr, so only the first loaded object whose path contains
  // /libz.so is taken.
  if (name.find("/libz.so") == std::string::npos) return 0;
  *static_cast<std::string*>(data) = name;
  return 1;
}

}  // namespace

std::string NativeProgram(const std::string& tag) { return OwnHeader() + "\n" + tag; }

std::string ForeignProgram(const std::string& tag) {
  std::string head = OwnHeader();
  const uint16_t other =
      head[offsetof(Elf64_Ehdr, e_machine)] == EM_X86_64 ? EM_AARCH64 : EM_X86_64;
  std::memcpy(head.data() + offsetof(Elf64_Ehdr, e_machine), &other, sizeof other);
  return head + "\n" + tag;
}

std::string SharedLibrary() {
  std::string path;
  dl_iterate_phdr(&FindLibz, &path);
  return path.empty() ? "" : ReadAll(path);
}

std::string ProgramThatCannotLoad() {
  std::string prog = ReadAll("/bin/true");
  // The name includes its terminating NUL, so only an exact library name matches. The replacement
  // has the same length, so no offset in the file moves.
  const std::string lib("libc.so.6\0", 10);
  const size_t at = prog.find(lib);
  if (at == std::string::npos) return "";
  prog.replace(at, lib.size(), std::string("libq.so.6\0", 10));
  return prog;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteAll(const std::string& path, const std::string& data, mode_t mode) {
  {
    // The inner scope closes the stream before chmod, so the mode is set on the fully written
    // file.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
  }
  ::chmod(path.c_str(), mode);
}

bool Exists(const std::string& path) {
  struct stat st {};
  // Uses lstat, so a symlink counts as existing even when its target does not.
  return ::lstat(path.c_str(), &st) == 0;
}

Harness::Harness(std::string d, std::string h)
    : dir(std::move(d)), exe(dir + "/quilmon"), host(std::move(h)) {}

update::Options Harness::Options() {
  update::Options o;
  o.downloadHost = host;
  o.executablePath = [this]() -> ext::Result<std::string> {
    if (exePathFails) return {"", ext::Error("cannot find executable path")};
    return {exe, {}};
  };
  o.print = [this](std::string_view line) { lines.emplace_back(line); };
  // renames counts every call, failing ones included. A renameFailures entry whose number equals
  // the current count fails that call without touching the filesystem.
  o.rename = [this](const std::string& from, const std::string& to) -> ext::Error {
    ++renames;
    for (const auto& [n, reason] : renameFailures) {
      if (n == renames) return ext::Error("rename " + from + " " + to + ": " + reason);
    }
    if (::rename(from.c_str(), to.c_str()) != 0) {
      return ext::Error("rename " + from + " " + to + ": " + std::strerror(errno));
    }
    return {};
  };
  // When realStart is set, o.start is left as update::Options constructs it.
  if (!realStart) {
    o.start = [this](const std::string& path, const std::string& folder,
                     int64_t) -> ext::Result<update::Started> {
      if (startFailure) return {{}, ext::Error(*startFailure)};
      started.emplace_back(path, folder);
      // A successful start records the path and folder and returns the configured outcome; the
      // third argument is ignored.
      return {outcome, {}};
    };
  }
  o.exit = [this](int status) { exitStatus = status; };
  o.stallMs = stallMs;
  o.updateMs = updateMs;
  o.unpackLimit = unpackLimit;
  o.downloadLimit = downloadLimit;
  o.entryLimit = entryLimit;
  return o;
}

std::string Harness::Output() const {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

}  // namespace updatetest
