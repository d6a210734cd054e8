/*
 * Wraps directory listing and path splitting for the self-update, turning errno into "<op> <path>:
 * <reason>" errors. ReadDir opens, reads and closes a folder itself and lstats each entry. It
 * returns the names sorted, so callers walk a folder in a fixed order.
 */
#include "client/update/os.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>

#include "modules/files/files.h"

namespace update::detail {

ext::Error OsError(std::string_view op, std::string_view path, int err) {
  std::string reason = std::error_code(err, std::generic_category()).message();
  // Only the first letter is lowered, so "No such file or directory" becomes "open /x: no such
  // file or directory".
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') reason[0] += 'a' - 'A';
  return ext::Error(std::string(op) + " " + std::string(path) + ": " + reason);
}

ext::Result<std::vector<DirEntry>> ReadDir(const std::string& dir) {
  struct Closer {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  std::unique_ptr<DIR, Closer> d(::opendir(dir.c_str()));
  if (!d) return {{}, OsError("open", dir, errno)};
  std::vector<DirEntry> out;
  for (;;) {
    // readdir returns null both at the end and on failure; only errno, cleared before each call,
    // tells the two apart.
    errno = 0;
    const dirent* e = ::readdir(d.get());
    if (e == nullptr) {
      if (errno != 0) return {{}, OsError("readdirent", dir, errno)};
      break;
    }
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    DirEntry entry;
    entry.name = name;
    struct stat st {};
    if (::lstat(files::JoinPath(dir, entry.name).c_str(), &st) == 0) {
      entry.statOk = true;
      entry.mode = st.st_mode;
      entry.isDir = S_ISDIR(st.st_mode);
    } else {
      // When lstat fails, the entry is still kept with statOk false, and the folder flag falls
      // back to the type readdir reported.
      entry.isDir = e->d_type == DT_DIR;
    }
    out.push_back(std::move(entry));
  }
  std::sort(out.begin(), out.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return {std::move(out), {}};
}

std::string BaseName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string DirName(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // A path like "/a" has its only slash at index 0, so it gives "/" rather than an empty string.
  if (slash == 0) return "/";
  return files::JoinPath(path.substr(0, slash));
}

}  // namespace update::detail
