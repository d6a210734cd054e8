#include "modules/logger/logger.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <string_view>

#include "modules/ext/ext.h"

namespace logger {
namespace {

constexpr std::string_view kTimeFormat = "02/01/2006 15:04:05 ";

constexpr std::string_view kTags[] = {
    "\u2B55[DEBUG] ",      // ⭕
    "\U0001F535[LOGS]  ",  // 🔵
    "\u26AA[INFO]  ",      // ⚪
    "\U0001F7E2[CONN]  ",  // 🟢
    "\U0001F7E4[DCNT]  ",  // 🟤
    "\U0001F7E1[WARN]  ",  // 🟡
    "\U0001F534[ERROR] ",  // 🔴
    "\U0001F7E3[PANIC] ",  // 🟣
    "\u26AB[FATAL] ",      // ⚫
};

std::atomic<int> g_fd{STDOUT_FILENO};
// Held for a whole line, so that even a line the kernel takes in parts stays whole.
std::mutex g_write_mu;

// The line writer: the time text in front of the body, then one write of the whole line.
// Returns the bytes written (time text included) and the error of the write.
ext::Result<int64_t> WriteLine(std::string_view body) {
  std::lock_guard lock(g_write_mu);
  std::string line = ext::TimestampToStringWithFormat(ext::Timestamp(), kTimeFormat);
  line += body;
  const int fd = g_fd.load();
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const std::string reason = std::strerror(errno);
      return {static_cast<int64_t>(done), ext::Error("write: " + reason)};
    }
    done += static_cast<size_t>(n);
  }
  return {static_cast<int64_t>(done), ext::Error()};
}

std::string Body(Level level, const detail::Position* where, const std::string& message) {
  std::string body(Tag(level));
  if (where != nullptr) {
    std::string_view file = where->file;
    if (const size_t slash = file.rfind('/'); slash != std::string_view::npos) {
      file.remove_prefix(slash + 1);
    }
    body += file;
    body += ':';
    body += std::to_string(where->line);
    body += ": ";
  }
  body += message;
  return body;
}

void FlushAll() {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
}

}  // namespace

std::string_view Tag(Level level) { return kTags[static_cast<size_t>(level)]; }

int SetOutputForTesting(int fd) { return g_fd.exchange(fd); }

namespace detail {

void AppendText(std::string& out, std::string_view v) { out += v; }

void AppendCString(std::string& out, const char* v) { out += v != nullptr ? v : "<nil>"; }

void AppendBool(std::string& out, bool v) { out += v ? "true" : "false"; }

void AppendSigned(std::string& out, long long v) { out += std::to_string(v); }

void AppendUnsigned(std::string& out, unsigned long long v) { out += std::to_string(v); }

void AppendFloat(std::string& out, float v) {
  if (!std::isfinite(v)) {
    out += ext::FormatShortest(v);
    return;
  }
  // Shortest text of the float itself (0.1f prints 0.1, not 0.10000000149011612).
  char buf[128];
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  out.append(buf, res.ptr);
}

void AppendDouble(std::string& out, double v) { out += ext::FormatShortest(v); }

void AppendError(std::string& out, const ext::Error& e) { out += e ? e.message() : "<nil>"; }

void Write(Level level, const Position* where, const std::string& message) {
  // A failed write loses the line; the caller goes on.
  (void)WriteLine(Body(level, where, message));
}

void WriteAndPanic(const Position& where, const std::string& message) {
  FlushAll();  // what was printed before comes first
  (void)WriteLine(Body(Level::kPanic, &where, message));
  const std::string reason = "panic: " + message;
  (void)!::write(STDERR_FILENO, reason.data(), reason.size());
  std::abort();
}

void WriteAndExit(const Position& where, const std::string& message) {
  FlushAll();
  (void)WriteLine(Body(Level::kFatal, &where, message));
  // No static destructors: background threads may still use those objects.
  std::_Exit(1);
}

}  // namespace detail
}  // namespace logger
