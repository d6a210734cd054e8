#pragma once
// Sends the loggers' lines to an anonymous in-memory file while alive, then restores the
// previous output.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "modules/logger/logger.h"

namespace testutil {

class LogCapture {
 public:
  // Where the lines go. A pipe is for tests that lower the file-size limit, which a file in
  // memory obeys too; it holds 64 KiB, lines beyond that are dropped.
  enum class Sink { Memory, Pipe };

  explicit LogCapture(Sink sink = Sink::Memory) {
    if (sink == Sink::Pipe) {
      int ends[2] = {-1, -1};
      if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) == 0) {
        read_ = ends[0];
        fd_ = ends[1];
      }
    } else {
      fd_ = memfd_create("quilmon-test-log", 0);
    }
    prev_ = logger::SetOutputForTesting(fd_);
  }
  ~LogCapture() {
    logger::SetOutputForTesting(prev_);
    close(fd_);
    if (read_ >= 0) close(read_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Everything written so far.
  std::string Text() const {
    char buf[4096];
    if (read_ >= 0) {
      for (ssize_t n; (n = read(read_, buf, sizeof buf)) > 0;)
        piped_.append(buf, static_cast<size_t>(n));
      return piped_;
    }
    std::string out;
    off_t off = 0;
    for (ssize_t n; (n = pread(fd_, buf, sizeof buf, off)) > 0; off += n) {
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
  // The complete lines written so far, without their line ends.
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    const std::string t = Text();
    size_t from = 0;
    for (size_t nl = t.find('\n'); nl != std::string::npos; nl = t.find('\n', from)) {
      out.push_back(t.substr(from, nl - from));
      from = nl + 1;
    }
    return out;
  }
  // How often needle occurs in the text.
  size_t Count(std::string_view needle) const {
    const std::string t = Text();
    size_t n = 0;
    for (size_t at = t.find(needle); at != std::string::npos; at = t.find(needle, at + 1)) ++n;
    return n;
  }

 private:
  int fd_ = -1;
  int prev_ = -1;
  int read_ = -1;              // the pipe's end the lines are read from
  mutable std::string piped_;  // what was read from it so far
};

}  // namespace testutil
