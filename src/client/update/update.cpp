#include "client/update/update.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "client/addresses/addresses.h"
#include "client/update/os.h"
#include "client/update/platform.h"
#include "modules/files/files.h"
#include "modules/runtime/clock.h"
#include "modules/runtime/stop_signals.h"

extern char** environ;

namespace update {

namespace {

using detail::BaseName;
using detail::DirName;
using detail::OsError;

// Where ApplyUpdate waits before starting the new program.
constexpr int64_t kRestartDelayMs = 1000;
// How often the watch looks whether the new program has ended.
constexpr int64_t kWatchStepMs = 20;
// How long a new program the stop signal caught in its watch gets to end by SIGTERM.
constexpr int64_t kTermGraceMs = 1000;

// Sleeps ms on the runtime clock, waking early once a stop signal has come.
void SleepUnlessStopped(int64_t ms) {
  const runtime::Clock& clk = runtime::clock();
  const int64_t deadline = runtime::DeadlineAfterMs(clk, ms);
  while (!runtime::StopRequested() && clk.MonotonicNs() < deadline) clk.SleepMs(kWatchStepMs);
}

ext::Error RenameFile(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return {};
  return OsError("rename", from + " " + to, errno);
}

// Starts path with no arguments in dir, sharing this process's output and environment, and
// waits up to watchMs for it to end.
ext::Result<Started> StartProgram(const std::string& path, const std::string& dir,
                                  int64_t watchMs) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  // This process ignores SIGPIPE; the new program starts with the default, as from a shell.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t def;
  sigemptyset(&def);
  sigaddset(&def, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &def);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  std::string arg0 = path;
  char* argv[] = {arg0.data(), nullptr};
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, path.c_str(), &fa, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return {{}, OsError("fork/exec", path, rc)};

  const runtime::Clock& clk = runtime::clock();
  int64_t deadline = runtime::DeadlineAfterMs(clk, watchMs);
  bool stopping = false;
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return {{.running = false, .status = status}, {}};
    if (r < 0 && errno != EINTR) return {{.running = true}, {}};  // not ours to watch
    // This program is asked to end: the one it just started ends with it, by SIGTERM and,
    // after a grace, SIGKILL.
    if (!stopping && runtime::StopRequested()) {
      stopping = true;
      ::kill(pid, SIGTERM);
      deadline = runtime::DeadlineAfterMs(clk, kTermGraceMs);
    }
    if (clk.MonotonicNs() >= deadline) {
      if (!stopping) return {{.running = true}, {}};
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return {{.running = false, .status = status}, {}};
    }
    clk.SleepMs(kWatchStepMs);
  }
}

// Why a watched program has not shown that it runs; none when it has.
ext::Error NotRunning(const Started& s) {
  if (s.running) return {};
  if (WIFEXITED(s.status)) {
    if (WEXITSTATUS(s.status) == 0) return {};
    return ext::Error("программа завершилась с кодом " + std::to_string(WEXITSTATUS(s.status)));
  }
  if (WIFSIGNALED(s.status)) {
    return ext::Error("программа остановлена сигналом " + std::to_string(WTERMSIG(s.status)));
  }
  return ext::Error("программа завершилась с состоянием " + std::to_string(s.status));
}

void EndProcess(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  // Nothing of the session runs during an update; background threads must not meet
  // destructors of static objects.
  std::_Exit(status);
}

std::string CurrentDir() {
  std::vector<char> buf(PATH_MAX);
  return ::getcwd(buf.data(), buf.size()) != nullptr ? std::string(buf.data()) : std::string(".");
}

// Removes a file, or an empty folder of that name.
bool RemovePath(const std::string& path) {
  return ::unlink(path.c_str()) == 0 || ::rmdir(path.c_str()) == 0;
}

}  // namespace

void PrintLine(std::string_view line) {
  std::string s(line);
  s.push_back('\n');
  std::fwrite(s.data(), 1, s.size(), stdout);
  std::fflush(stdout);
}

bool UpdateAtStart(bool due, const std::string& published,
                   const std::function<void(std::string_view line)>& print) {
  if (!due) return false;
  const char* installed = std::getenv(kInstalledForEnv);
  if (installed != nullptr && published == installed) {
    print("Обновление " + published + " уже установлено, повторная установка пропущена");
    return false;
  }
  // Read by the program the update starts. Set while the start still runs on this one thread.
  ::setenv(kInstalledForEnv, published.c_str(), 1);
  return true;
}

Updater::Updater(Options opts)
    : opts_(std::move(opts)),
      deadlineNs_(runtime::DeadlineAfterMs(runtime::clock(), opts_.updateMs)) {
  if (opts_.downloadHost.empty()) opts_.downloadHost = addresses::DownloadHost();
  if (!opts_.executablePath) opts_.executablePath = platform::ExecutablePath;
  if (!opts_.print) opts_.print = PrintLine;
  if (!opts_.rename) opts_.rename = RenameFile;
  if (!opts_.start) opts_.start = StartProgram;
  if (!opts_.exit) opts_.exit = EndProcess;
}

void Updater::print(std::string_view line) const { opts_.print(line); }

ext::Error Updater::interruption() const {
  if (runtime::StopRequested()) return ext::Error("update stopped by a signal");
  if (runtime::clock().MonotonicNs() >= deadlineNs_) {
    return ext::Error("update took longer than " + std::to_string(opts_.updateMs) + " ms");
  }
  return {};
}

ext::Error Updater::putBack(const std::string& old, const std::string& current,
                            const ext::Error& why) const {
  if (ext::Error restore = opts_.rename(old, current)) {
    return ext::Error("критическая ошибка: не удалось восстановить: " + restore.message() +
                      " (оригинальная ошибка: " + why.message() + ")");
  }
  return {};
}

void Updater::DownloadUpdate() {
  const auto exe = opts_.executablePath();
  if (exe.err) {
    const std::string cwd = CurrentDir();
    print("Используется рабочая директория: " + cwd);
    return;
  }
  const std::string dir = DirName(exe.value);
  print("Директория приложения: " + dir);
  if (::chdir(dir.c_str()) != 0) {
    print("Ошибка смены директории: " + OsError("chdir", dir, errno).message());
    print("Продолжаем в текущей директории...");
  }
  // Only what this run downloaded and unpacked completely is ever installed.
  if (!runDownload(dir)) return;
  if (ext::Error err = ApplyUpdate()) {
    print("Ошибка применения обновления: " + err.message());
    // Nothing installed: what was unpacked goes too (a previous program that could not be put
    // back stays as ".old", beside and not inside it).
    static_cast<void>(files::RemoveDirAll(files::JoinPath(dir, "update")));
  }
}

bool Updater::runDownload(const std::string& folder) {
  const std::string url = getDownloadURL();
  const std::string archive = files::JoinPath(folder, BaseName(url));
  print("Платформа: " + std::string(platform::OSName()) + "/" + std::string(platform::ArchName()));
  print("Скачивание: " + url);
  print("В папку: " + folder);
  // Whatever ended it (a failure, a bound, a stop signal): nothing of the archive stays.
  auto abandon = [&] {
    ::unlink(archive.c_str());
    return false;
  };
  if (ext::Error err = downloadFile(url, archive)) {
    print("Ошибка скачивания: " + err.message());
    return abandon();
  }
  print("Архив успешно скачан");
  const std::string dest = files::JoinPath(folder, "update");
  // Files left by an earlier attempt must not end up among this archive's.
  ext::Error err = files::RemoveDirAll(dest);
  if (!err) err = unzip(archive, dest);
  if (err) {
    print("Ошибка распаковки: " + err.message());
    return abandon();
  }
  print("Архив успешно распакован в папку: " + dest);
  if (::unlink(archive.c_str()) != 0) {
    print("Ошибка удаления архива: " + OsError("remove", archive, errno).message());
    return true;
  }
  print("Архив удален");
  print("Готово!");
  return true;
}

std::string Updater::getDownloadURL() const { return opts_.downloadHost + platform::ArchivePath(); }

ext::Error Updater::ApplyUpdate() {
  const auto exe = opts_.executablePath();
  if (exe.err) return exe.err.wrap("не удалось получить путь к исполняемому файлу");
  const std::string& current = exe.value;
  const std::string dir = DirName(current);
  const std::string base = BaseName(current);
  const std::string updateDir = files::JoinPath(dir, "update");
  struct stat st {};
  if (::stat(updateDir.c_str(), &st) != 0 && errno == ENOENT) {
    return ext::Error("папка с обновлением не найдена: " + updateDir);
  }
  const auto found = findExecutableInUpdate(updateDir, current);
  if (found.err) return found.err.wrap("не найден исполняемый файл в обновлении");
  print("Текущий файл: " + current);
  print("Новый файл: " + found.value);
  if (runtime::StopRequested()) return interruption();
  if (ext::Error err = applyUpdateFromLibrary(current, found.value, dir, base)) {
    return err.wrap("ошибка обновления");
  }
  print("Обновление успешно! Перезапускаю программу...");
  SleepUnlessStopped(kRestartDelayMs);

  const std::string old = files::JoinPath(dir, "." + base + ".old");
  // A stop signal since the swap began: the previous program goes back, nothing is started.
  if (runtime::StopRequested()) {
    const ext::Error stopped = interruption();
    if (ext::Error err = putBack(old, current, stopped)) return err;
    return stopped;
  }
  // The previous program is kept until the new one has shown that it runs: a build that
  // cannot load (a missing library) starts as a process all the same and ends at once.
  const auto started = opts_.start(current, dir, opts_.watchMs);
  // A stop signal during the watch ends the new program with this one; it is judged by how it
  // ended.
  ext::Error failed = started.err;
  if (!failed) failed = NotRunning(started.value);
  if (failed) {
    if (ext::Error err = putBack(old, current, failed)) return err;
    return failed.wrap("не удалось запустить новую версию");
  }
  if (!RemovePath(old)) {
    print("Не удалось удалить старый файл: " + OsError("remove", old, errno).message() +
          " (это нормально на Windows)");
  } else {
    print("Старый файл успешно удален");
  }
  opts_.exit(0);
  return {};
}

bool Updater::isInstallable(const std::string& path) const {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::vector<uint8_t> head(platform::kExecutableHeadSize);
  size_t got = 0;
  while (got < head.size()) {
    const ssize_t n = ::read(fd, head.data() + got, head.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  return platform::IsNativeExecutable(std::span<const uint8_t>(head.data(), got));
}

ext::Result<std::string> Updater::findExecutableInUpdate(const std::string& dir,
                                                         const std::string& current) {
  const std::string names[] = {BaseName(current), "app",        "application", "main",
                               "client",          "server",     "quilmon",     "quilmon_win",
                               "quilmon_linux",   "quilmon_mac"};
  for (const std::string& name : names) {
    const std::string path = files::JoinPath(dir, name);
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && isInstallable(path)) {
      return {path, {}};
    }
  }
  auto entries = detail::ReadDir(dir);
  if (entries.err) return {"", entries.err};
  for (const auto& e : entries.value) {
    if (!e.statOk || e.isDir || (e.mode & 0111) == 0) continue;
    const std::string path = files::JoinPath(dir, e.name);
    if (isInstallable(path)) return {path, {}};
  }
  return searchForExecutable(dir);
}

ext::Result<std::string> Updater::searchForExecutable(const std::string& dir) {
  auto entries = detail::ReadDir(dir);
  if (entries.err) return {"", entries.err};
  for (const auto& e : entries.value) {
    const std::string path = files::JoinPath(dir, e.name);
    if (e.isDir) {
      auto found = searchForExecutable(path);
      if (!found.err) return found;
      continue;
    }
    if (e.statOk && (e.mode & 0111) != 0 && isInstallable(path)) return {path, {}};
  }
  return {"", ext::Error("исполняемый файл не найден в " + dir)};
}

ext::Error Updater::applyUpdateFromLibrary(const std::string& current, const std::string& newPath,
                                           const std::string& folder, const std::string& base) {
  const auto data = files::ReadFromFile(newPath);
  if (data.err) return data.err.wrap("ошибка чтения нового файла");

  const std::string staged = files::JoinPath(folder, "." + base + ".new");
  const std::string old = files::JoinPath(folder, "." + base + ".old");
  // A fresh file, so a leftover's mode or a link of that name cannot carry over.
  ::unlink(staged.c_str());
  const int fd =
      ::open(staged.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0755);
  if (fd < 0) return OsError("open", staged, errno).wrap("ошибка создания временного файла");
  ext::Error writeErr;
  size_t done = 0;
  while (done < data.value.size()) {
    const ssize_t n = ::write(fd, data.value.data() + done, data.value.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      writeErr = OsError("write", staged, errno);
      break;
    }
    done += static_cast<size_t>(n);
  }
  // On disk before it replaces the running program.
  if (!writeErr && ::fsync(fd) != 0) writeErr = OsError("sync", staged, errno);
  if (::close(fd) != 0 && !writeErr) writeErr = OsError("close", staged, errno);
  if (writeErr) {
    ::unlink(staged.c_str());
    return writeErr.wrap("ошибка записи во временный файл");
  }

  RemovePath(old);
  if (ext::Error err = opts_.rename(current, old)) {
    ::unlink(staged.c_str());
    return err.wrap("ошибка переименования текущего файла");
  }
  if (ext::Error err = opts_.rename(staged, current)) {
    const ext::Error restore = opts_.rename(old, current);
    ::unlink(staged.c_str());
    if (restore) {
      return ext::Error("критическая ошибка: не удалось восстановить: " + restore.message() +
                        " (оригинальная ошибка: " + err.message() + ")");
    }
    return err.wrap("ошибка переименования нового файла");
  }
  static_cast<void>(files::RemoveDirAll(files::JoinPath(folder, "update")));
  print("Обновление выполнено успешно!");
  return {};
}

}  // namespace update
