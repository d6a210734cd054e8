#include "modules/files/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

#include <cerrno>
#include <chrono>
#include <climits>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "modules/files/writer.h"

namespace files {
namespace {

// "<op> <path>: <reason>", the reason in lower case as the rest of the system prints it.
ext::Error OsError(std::string_view op, std::string_view path, int err) {
  std::string reason = std::error_code(err, std::generic_category()).message();
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') reason[0] += 'a' - 'A';
  return ext::Error(std::string(op) + " " + std::string(path) + ": " + reason);
}

std::string Clean(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::vector<std::string_view> elems;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    const std::string_view e = path.substr(i, j - i);
    i = j + 1;
    if (e.empty() || e == ".") continue;
    if (e == "..") {
      if (!elems.empty() && elems.back() != "..") {
        elems.pop_back();
      } else if (!rooted) {
        elems.push_back(e);
      }
      continue;
    }
    elems.push_back(e);
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < elems.size(); ++k) {
    if (k > 0) out += '/';
    out += elems[k];
  }
  return out.empty() ? "." : out;
}

// Everything but the last element, cleaned ("/a/b" gives "/a", "b" gives ".").
std::string Dir(std::string_view path) {
  const size_t slash = path.rfind('/');
  return Clean(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1));
}

std::string Base(std::string_view path) {
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string CurrentDir() {
  std::vector<char> buf(PATH_MAX);
  return ::getcwd(buf.data(), buf.size()) != nullptr ? std::string(buf.data()) : std::string();
}

// The folder the process started in, for a relative executable path.
const std::string g_start_dir = CurrentDir();

struct ExecutableDir {
  std::string dir;
  ext::Error err;
};

ExecutableDir FindExecutableDir() {
  auto path = ExecutablePath();
  if (path.err) return {"", ext::Error("cannot find executable path")};
  return {Dir(path.value), ext::Error()};
}

std::mutex g_exe_mu;
std::optional<std::string> g_exe_override;

// Removes path and everything below it, going on past failures; keeps the first error.
void RemoveTree(const std::string& path, ext::Error& first) {
  const auto fail = [&](std::string_view op) {
    const int err = errno;
    if (err != ENOENT && !first) first = OsError(op, path, err);
  };
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return fail("lstat");
  if (!S_ISDIR(st.st_mode)) {
    if (::unlink(path.c_str()) != 0) fail("remove");
    return;
  }
  std::vector<std::string> names;
  if (DIR* d = ::opendir(path.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string_view name = e->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(d);
  } else {
    fail("open");
  }
  for (const std::string& name : names) RemoveTree(path + "/" + name, first);
  if (::rmdir(path.c_str()) != 0) fail("remove");
}

ext::Error WriteAll(int fd, const uint8_t* data, size_t size, const std::string& path) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return OsError("write", path, errno);
    }
    done += static_cast<size_t>(n);
  }
  return ext::Error();
}

// Creates a new file "<prefix>" plus six random letters and digits, open for writing, with
// mode 0644 narrowed by the umask as for any file the user creates. Returns the descriptor
// (name set), or -1 with errno set.
int CreateTemp(const std::string& prefix, std::string& name) {
  static constexpr std::string_view kChars =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // The name only has to be unlikely to be taken: O_EXCL decides.
  thread_local std::mt19937_64 rng(
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      std::hash<std::thread::id>{}(std::this_thread::get_id()) ^ static_cast<uint64_t>(::getpid()));
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = prefix;
    for (int i = 0; i < 6; ++i) name += kChars[rng() % kChars.size()];
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

#if defined(__APPLE__)

ext::Result<std::string> ExecutablePath() {
  uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);  // -1, with the size needed
  std::vector<char> buf(size + 1);
  if (_NSGetExecutablePath(buf.data(), &size) != 0) {
    return {"", ext::Error("_NSGetExecutablePath: path does not fit")};
  }
  std::string path(buf.data());
  if (path.empty()) return {"", ext::Error("_NSGetExecutablePath: empty path")};
  if (path[0] != '/') {
    if (g_start_dir.empty()) return {"", ext::Error("_NSGetExecutablePath: relative path")};
    path = g_start_dir + "/" + path;
  }
  return {path, {}};
}

#else

ext::Result<std::string> ExecutablePath() {
  std::vector<char> buf(PATH_MAX + 1);
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n < 0) return {"", OsError("readlink", "/proc/self/exe", errno)};
  if (n == 0) return {"", ext::Error("readlink /proc/self/exe: empty path")};
  std::string path(buf.data(), static_cast<size_t>(n));
  // The system marks an executable replaced on disk while running (self-update).
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  if (path.front() != '/') {
    if (path.starts_with("./")) path.erase(0, 2);
    path = g_start_dir + "/" + path;
  }
  return {path, {}};
}

#endif

ext::Result<std::string> GetExecutableDir() {
  {
    std::lock_guard lock(g_exe_mu);
    if (g_exe_override) return {*g_exe_override, ext::Error()};
  }
  static const ExecutableDir kFound = FindExecutableDir();
  return {kFound.dir, kFound.err};
}

void SetExecutableDirForTesting(std::string path) {
  std::lock_guard lock(g_exe_mu);
  g_exe_override = std::move(path);
}

ext::Error CreateDir(const std::string& path) {
  const auto wrap = [](const ext::Error& cause) {
    return ext::Error("не удалось создать папку: " + cause.message());
  };
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return ext::Error();
  // One level at a time, each prefix up to a "/" and then the whole path.
  for (size_t end = 1; end <= path.size(); ++end) {
    if (end < path.size() && path[end] != '/') continue;
    const std::string prefix = path.substr(0, end);
    if (::mkdir(prefix.c_str(), 0755) == 0) continue;
    const int err = errno;
    if (err == EEXIST) {
      if (::stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
      return wrap(OsError("mkdir", prefix, ENOTDIR));
    }
    return wrap(OsError("mkdir", prefix, err));
  }
  if (path.empty()) return wrap(OsError("mkdir", path, ENOENT));
  return ext::Error();
}

ext::Error RemoveDirAll(const std::string& path) {
  const auto wrap = [&](const ext::Error& cause) {
    return ext::Error("не удалось удалить директорию " + path + ": " + cause.message());
  };
  // Removing "." or "x/.." would take the folder the caller stands in.
  const std::string_view base = std::string_view(path).substr(path.rfind('/') + 1);
  if (base == "." || base == "..") return wrap(OsError("RemoveAll", path, EINVAL));
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) return ext::Error();
  ext::Error first;
  RemoveTree(path, first);
  return first ? wrap(first) : ext::Error();
}

namespace detail {
std::string JoinPathList(std::initializer_list<std::string_view> parts) {
  std::string joined;
  bool any = false;
  for (std::string_view p : parts) {
    if (p.empty()) continue;
    if (any) joined += '/';
    joined += p;
    any = true;
  }
  return any ? Clean(joined) : std::string();
}
}  // namespace detail

ext::Result<std::vector<uint8_t>> ReadFromFile(const std::string& path) {
  // What the background writer holds for the file is what the file is about to be.
  if (auto pending = detail::PendingWrite(path)) return {std::move(*pending), ext::Error()};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {{}, OsError("open", path, errno)};
  std::vector<uint8_t> data;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) data.reserve(static_cast<size_t>(st.st_size));
  uint8_t buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const ext::Error err = OsError("read", path, errno);
      ::close(fd);
      return {{}, err};
    }
    data.insert(data.end(), buf, buf + n);
  }
  ::close(fd);
  return {std::move(data), ext::Error()};
}

ext::Error WriteToFile(const std::string& path, std::span<const uint8_t> data) {
  struct stat st {};
  const bool replacing = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);

  std::string tmp;
  const int fd = CreateTemp(Dir(path) + "/." + Base(path) + ".tmp-", tmp);
  if (fd < 0) return OsError("open", path, errno);
  ext::Error err;
  // A replaced file keeps its permissions (the access key stays private).
  if (replacing && ::fchmod(fd, st.st_mode & 07777) != 0) err = OsError("chmod", path, errno);
  if (!err) err = WriteAll(fd, data.data(), data.size(), path);
  // Synced before the rename, so a crash leaves the old file or the whole new one.
  if (!err && ::fsync(fd) != 0) err = OsError("sync", path, errno);
  if (::close(fd) != 0 && !err) err = OsError("close", path, errno);
  if (!err && ::rename(tmp.c_str(), path.c_str()) != 0) err = OsError("rename", path, errno);
  if (err) ::unlink(tmp.c_str());
  return err;
}

ext::Error WriteToFile(const std::string& path, std::string_view data) {
  return WriteToFile(
      path, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
}

}  // namespace files
