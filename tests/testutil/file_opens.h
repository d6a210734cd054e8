#pragma once
// Counts how often the files of one folder are opened, by any process (inotify): how often a
// cached day file is read. The kernel queues an open's event before the open returns, so a
// count taken after the work has settled sees every open made so far. Closes are watched too:
// the kernel folds an event into an equal one still unread, and a close between two opens of
// the same file keeps them apart.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <map>
#include <string>

namespace testutil {

class FileOpens {
 public:
  // The folder must exist.
  explicit FileOpens(const std::string& dir) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0 || inotify_add_watch(fd_, dir.c_str(), IN_OPEN | IN_CLOSE) < 0) {
      ADD_FAILURE() << "cannot watch " << dir << ": " << std::strerror(errno);
    }
  }
  ~FileOpens() {
    if (fd_ >= 0) close(fd_);
  }
  FileOpens(const FileOpens&) = delete;
  FileOpens& operator=(const FileOpens&) = delete;

  // Opens of the folder's file name since the watch began.
  int Count(const std::string& name) {
    Read();
    const auto it = opens_.find(name);
    return it == opens_.end() ? 0 : it->second;
  }

 private:
  void Read() {
    alignas(inotify_event) char buf[4096];
    for (;;) {
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) return;
      for (ssize_t at = 0; at < n;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
        if (ev->len > 0 && (ev->mask & IN_OPEN) != 0) ++opens_[ev->name];
        at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      }
    }
  }

  int fd_ = -1;
  std::map<std::string, int> opens_;
};

}  // namespace testutil
