#include "client/app/fatal.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace app {

std::string FatalLine(std::string_view message, std::time_t now) {
  static std::once_flag tz;
  std::call_once(tz, [] { tzset(); });
  std::tm tm{};
  localtime_r(&now, &tm);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string line = stamp;
  line += message;
  if (line.back() != '\n') line += '\n';
  return line;
}

void Fatal(std::string_view message) {
  const std::string line = FatalLine(message, std::time(nullptr));
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    const ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n <= 0) break;
    p += n;
    left -= static_cast<size_t>(n);
  }
  std::_Exit(1);
}

}  // namespace app
