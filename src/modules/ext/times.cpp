#include <time.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "modules/ext/ext.h"
#include "modules/runtime/clock.h"

namespace ext {
namespace {

__extension__ typedef __int128 Int128;

constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct CalendarFields {
  int64_t year = 1970;
  int month = 1;  // 1-12
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

CalendarFields LocalFields(int64_t ts) {
  static std::once_flag tz_once;
  std::call_once(tz_once, [] { tzset(); });
  // Floor division: -1 ms is the last second of 1969, not the first of 1970.
  time_t secs = static_cast<time_t>(ts / 1000);
  if (ts % 1000 < 0) --secs;
  struct tm tm {};
  if (localtime_r(&secs, &tm) == nullptr && gmtime_r(&secs, &tm) == nullptr) return {};
  return {static_cast<int64_t>(tm.tm_year) + 1900,
          tm.tm_mon + 1,
          tm.tm_mday,
          tm.tm_hour,
          tm.tm_min,
          tm.tm_sec};
}

// x in decimal, zero-padded to width digits, a minus sign in front of the padding.
void AppendPadded(std::string& out, int64_t x, size_t width) {
  if (x < 0) out.push_back('-');
  std::string digits = std::to_string(x < 0 ? -static_cast<uint64_t>(x) : static_cast<uint64_t>(x));
  if (digits.size() < width) out.append(width - digits.size(), '0');
  out += digits;
}

}  // namespace

int64_t Module(int64_t ts, int64_t tf) {
  if (tf <= 0) return ts;
  // Wide arithmetic: near the int64 limits ts - anchor would overflow; the result itself
  // always lies between ts and the anchor, so it fits.
  const Int128 d = static_cast<Int128>(ts) - kGridAnchorMs;
  return static_cast<int64_t>(d / tf * tf + kGridAnchorMs);
}

int64_t Timestamp() { return runtime::clock().NowMs(); }

std::string TimestampToStringWithFormat(int64_t ts, std::string_view layout) {
  const CalendarFields f = LocalFields(ts);
  std::string out;
  out.reserve(layout.size() + 8);
  size_t i = 0;
  while (i < layout.size()) {
    const std::string_view rest = layout.substr(i);
    if (rest.starts_with("2006")) {
      AppendPadded(out, f.year, 4);
      i += 4;
    } else if (rest.starts_with("Jan")) {
      out += kMonths[f.month - 1];
      i += 3;
    } else if (rest.starts_with("15")) {
      AppendPadded(out, f.hour, 2);
      i += 2;
    } else if (rest.size() >= 2 && rest[0] == '0') {
      switch (rest[1]) {
        case '1':
          AppendPadded(out, f.month, 2);
          break;
        case '2':
          AppendPadded(out, f.day, 2);
          break;
        case '4':
          AppendPadded(out, f.minute, 2);
          break;
        case '5':
          AppendPadded(out, f.second, 2);
          break;
        case '6':
          AppendPadded(out, f.year % 100, 2);
          break;
        default:
          out.push_back('0');
          i += 1;
          continue;
      }
      i += 2;
    } else {
      out.push_back(layout[i]);
      i += 1;
    }
  }
  return out;
}

}  // namespace ext
