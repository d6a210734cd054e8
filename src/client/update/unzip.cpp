// Unpacking the update archive: every entry below the destination, none outside it, no more
// than the unpack limit in total and no more entries than the entry limit; a stop signal or
// the update's time bound ends it between blocks. A failed unpack takes back what it made.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "client/update/os.h"
#include "client/update/update.h"
#include "modules/files/files.h"

namespace update {

namespace {

std::string LowerFirst(std::string s) {
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

ext::Error ZipError(int code) {
  zip_error_t e;
  zip_error_init_with_code(&e, code);
  std::string msg = zip_error_strerror(&e);
  zip_error_fini(&e);
  return ext::Error("zip: " + LowerFirst(msg));
}

struct Entry {
  bool isDir = false;
  mode_t perm = 0666;
};

// Folder or file, and the permission bits stored with the entry: those of the system that
// made the archive where it records them.
Entry EntryKind(zip_t* za, zip_uint64_t index, const std::string& name) {
  Entry e;
  zip_uint8_t opsys = 0;
  zip_uint32_t attr = 0;
  if (zip_file_get_external_attributes(za, index, 0, &opsys, &attr) == 0) {
    if (opsys == ZIP_OPSYS_UNIX || opsys == ZIP_OPSYS_OS_X) {
      const auto mode = static_cast<mode_t>(attr >> 16);
      e.isDir = S_ISDIR(mode);
      e.perm = mode & 0777;
    } else if (opsys == ZIP_OPSYS_DOS || opsys == ZIP_OPSYS_WINDOWS_NTFS ||
               opsys == ZIP_OPSYS_VFAT) {
      e.isDir = (attr & 0x10) != 0;
      e.perm = (attr & 0x01) != 0 ? 0444 : 0666;  // the read-only flag
    }
  }
  if (!name.empty() && name.back() == '/') e.isDir = true;
  return e;
}

// What one unpack made, taken back when it fails: the files it wrote, then the folders it
// created, deepest first. Nothing that was there before it is touched but the files it wrote.
class Made {
 public:
  Made() = default;
  Made(const Made&) = delete;
  Made& operator=(const Made&) = delete;
  ~Made() {
    if (kept_) return;
    for (const std::string& f : files_) ::unlink(f.c_str());
    for (auto it = dirs_.rbegin(); it != dirs_.rend(); ++it) ::rmdir(it->c_str());
  }

  // files::CreateDir, noting the folders that did not exist before.
  ext::Error CreateDir(const std::string& path) {
    std::vector<std::string> missing;
    for (std::string p = files::JoinPath(path); !Exists(p); p = detail::DirName(p)) {
      missing.push_back(p);
      if (p == "/" || p == ".") break;
    }
    const ext::Error err = files::CreateDir(path);
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
      if (Exists(*it)) dirs_.push_back(*it);
    }
    return err;
  }
  void File(const std::string& path) { files_.push_back(path); }
  void Keep() { kept_ = true; }

 private:
  static bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
  }

  std::vector<std::string> files_;
  std::vector<std::string> dirs_;
  bool kept_ = false;
};

}  // namespace

ext::Error Updater::unzip(const std::string& archive, const std::string& dest) {
  int code = 0;
  struct Discard {
    void operator()(zip_t* z) const { zip_discard(z); }
  };
  std::unique_ptr<zip_t, Discard> za(zip_open(archive.c_str(), ZIP_RDONLY, &code));
  if (!za) return ZipError(code);
  const zip_int64_t count = zip_get_num_entries(za.get(), 0);
  if (count < 0 || static_cast<uint64_t>(count) > opts_.entryLimit) {
    return ext::Error("распаковка остановлена: в архиве больше " +
                      std::to_string(opts_.entryLimit) + " элементов");
  }
  Made made;
  if (ext::Error err = made.CreateDir(dest)) return err;

  const std::string root = files::JoinPath(dest);
  const std::string inside = root == "/" ? root : root + "/";
  uint64_t total = 0;
  std::vector<char> buf(64 * 1024);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* raw = zip_get_name(za.get(), index, ZIP_FL_ENC_RAW);
    if (raw == nullptr) return ext::Error("zip: " + LowerFirst(zip_strerror(za.get())));
    const std::string name = raw;
    const std::string target = files::JoinPath(dest, name);
    if (!target.starts_with(inside)) return ext::Error("недопустимый путь в архиве: " + name);

    const Entry kind = EntryKind(za.get(), index, name);
    if (kind.isDir) {
      static_cast<void>(made.CreateDir(target));
      continue;
    }
    if (ext::Error err = made.CreateDir(detail::DirName(target))) return err;
    zip_file_t* zf = zip_fopen_index(za.get(), index, 0);
    if (zf == nullptr) return ext::Error("zip: " + LowerFirst(zip_strerror(za.get())));
    const int fd =
        ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, kind.perm);
    if (fd < 0) {
      const int err = errno;
      zip_fclose(zf);
      return detail::OsError("open", target, err);
    }
    made.File(target);
    ext::Error copyErr;
    for (;;) {
      copyErr = interruption();
      if (copyErr) break;
      const zip_int64_t n = zip_fread(zf, buf.data(), buf.size());
      if (n < 0) {
        copyErr = ext::Error("zip: " + LowerFirst(zip_file_strerror(zf)));
        break;
      }
      if (n == 0) break;
      const auto got = static_cast<size_t>(n);
      if (got > opts_.unpackLimit - total) {
        copyErr = ext::Error("распаковка остановлена: данные архива больше " +
                             std::to_string(opts_.unpackLimit) + " байт");
        break;
      }
      total += got;
      size_t done = 0;
      while (done < got && !copyErr) {
        const ssize_t w = ::write(fd, buf.data() + done, got - done);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) {
          copyErr = detail::OsError("write", target, errno);
        } else {
          done += static_cast<size_t>(w);
        }
      }
      if (copyErr) break;
    }
    if (::close(fd) != 0 && !copyErr) copyErr = detail::OsError("close", target, errno);
    const int closed = zip_fclose(zf);
    if (closed != 0 && !copyErr) copyErr = ZipError(closed);
    if (copyErr) return copyErr;
  }
  made.Keep();
  return {};
}

}  // namespace update
