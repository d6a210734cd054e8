#pragma once
// Small system helpers of the self-update, with error texts in the form the rest of the
// program prints ("open <path>: no such file or directory").
#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "modules/ext/error.h"

namespace update::detail {

// "<op> <path>: <reason>", the reason in lower case.
ext::Error OsError(std::string_view op, std::string_view path, int err);

struct DirEntry {
  std::string name;
  bool isDir = false;   // the entry itself, links not followed
  bool statOk = false;  // its details could be read
  mode_t mode = 0;      // permission bits and type, when statOk
};

// The folder's entries (without "." and "..") sorted by name; an error when it cannot be read.
ext::Result<std::vector<DirEntry>> ReadDir(const std::string& dir);

// The last element of a path or address ("a/b.zip" gives "b.zip").
std::string BaseName(std::string_view path);
// Everything before the last element ("/a/b" gives "/a", "b" gives ".").
std::string DirName(std::string_view path);

}  // namespace update::detail
