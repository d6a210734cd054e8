#pragma once
// Shared pieces of the self-update tests: temporary folders, archives made with libzip,
// program files of this machine's format and of another, and an Updater whose output,
// renames, program start and process end are recorded instead of done.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client/update/update.h"
#include "testutil/temp_dir.h"

namespace updatetest {

// A fresh folder under /tmp, removed with everything in it at the end of the scope.
using TempDir = testutil::TempDir;

struct ZipEntry {
  std::string name;
  std::string content;
  mode_t mode = 0644;  // stored as made on a Unix system
  bool dir = false;
};

// Writes a ZIP archive holding the entries in this order; false when libzip fails.
bool MakeZip(const std::string& path, const std::vector<ZipEntry>& entries);
// The archive's bytes.
std::string ZipBytes(const std::vector<ZipEntry>& entries);

// A program file this machine runs (the test program's own header and program headers),
// ending in tag so that tests can tell copies apart.
std::string NativeProgram(const std::string& tag);
// The same header for another processor.
std::string ForeignProgram(const std::string& tag);
// A shared library the test program has loaded (libz): of this machine, but no program.
std::string SharedLibrary();
// A copy of a system program that asks for a library no system has: it starts, and the
// dynamic loader ends it at once with status 127.
std::string ProgramThatCannotLoad();

std::string ReadAll(const std::string& path);
void WriteAll(const std::string& path, const std::string& data, mode_t mode = 0644);
bool Exists(const std::string& path);

// An Updater for a terminal installed as <dir>/quilmon, with everything it would do to the
// process recorded.
struct Harness {
  explicit Harness(std::string dir, std::string host = "https://127.0.0.1:9");

  update::Options Options();
  update::Updater Make() { return update::Updater(Options()); }
  std::string Output() const;  // the lines printed, each followed by "\n"

  std::string dir;
  std::string exe;
  std::string host;
  std::vector<std::string> lines;
  std::vector<std::pair<std::string, std::string>> started;  // path, folder
  std::optional<int> exitStatus;
  // Makes the n-th rename (1-based) fail with this reason instead of renaming.
  std::vector<std::pair<int, std::string>> renameFailures;
  int renames = 0;
  std::optional<std::string> startFailure;
  update::Started outcome{.running = true};  // how a started program fares
  bool realStart = false;                    // start programs for real instead
  bool exePathFails = false;
  int64_t stallMs = update::kStallMs;
  int64_t updateMs = update::kUpdateMs;
  uint64_t unpackLimit = update::kUnpackLimit;
  uint64_t downloadLimit = update::kDownloadLimit;
  uint64_t entryLimit = update::kEntryLimit;
};

}  // namespace updatetest
