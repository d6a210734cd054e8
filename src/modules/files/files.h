#pragma once
// The executable's folder, folder trees and whole-file reads and writes. Every file the
// program keeps lies beside its executable.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "modules/ext/error.h"

namespace files {

// The running executable's absolute path, asked of the system on every call.
ext::Result<std::string> ExecutablePath();

// The folder of the running executable (symbolic links in the folder are kept). Computed
// on the first call, then every call returns the same text and error; the error is
// "cannot find executable path" when the system gives no path.
ext::Result<std::string> GetExecutableDir();

// Makes GetExecutableDir return path (and no error) from now on; tests point it at a
// temporary folder so nothing is written beside the test program.
void SetExecutableDirForTesting(std::string path);

// Creates the folder and every missing parent with mode 0755 narrowed by the umask (0700
// under umask 077); an existing folder is no error and keeps its mode.
// Error: "не удалось создать папку: <cause>".
ext::Error CreateDir(const std::string& path);

// Removes path and everything below it; a path where nothing exists is no error.
// Error: "не удалось удалить директорию <path>: <cause>".
ext::Error RemoveDirAll(const std::string& path);

namespace detail {
std::string JoinPathList(std::initializer_list<std::string_view> parts);
}

// The non-empty parts joined with "/" and cleaned lexically: repeated "/" collapsed, "."
// dropped, ".." cancels the element before it (and is dropped right after the root), no
// trailing "/". ("a", "..") gives "."; ("/", "..", "x") gives "/x"; no non-empty part gives "".
template <class... Parts>
std::string JoinPath(const Parts&... parts) {
  return detail::JoinPathList({std::string_view(parts)...});
}

// The whole file, or the contents handed to WriteLater (writer.h) and not written yet. The
// error is the system's ("open <path>: no such file or directory").
ext::Result<std::vector<uint8_t>> ReadFromFile(const std::string& path);

// Replaces the file with data: the bytes go to a temporary file in the same folder, which
// is synced and renamed over path, so the file is either the old one or the new one, never
// a part. A new file gets mode 0644 narrowed by the umask; a replaced file keeps its
// permission bits. The error is the system's ("open <path>: permission denied").
ext::Error WriteToFile(const std::string& path, std::span<const uint8_t> data);
ext::Error WriteToFile(const std::string& path, std::string_view data);

}  // namespace files
