#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "modules/ext/ext.h"

namespace ext {
namespace {

// Only the year of the version base date 2025-01-01 00:00 UTC is used.
constexpr int64_t kBaseYear = 2025;
constexpr std::string_view kVersionLayout = "2006_01_02_15";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsLeapYear(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysIn(int month, int64_t year) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Reads exactly n digits from the front of s.
bool TakeDigits(std::string_view& s, size_t n, int64_t& out) {
  if (s.size() < n) return false;
  out = 0;
  for (size_t i = 0; i < n; ++i) {
    if (!IsDigit(s[i])) return false;
    out = out * 10 + (s[i] - '0');
  }
  s.remove_prefix(n);
  return true;
}

struct VersionDate {
  int64_t year = 0, month = 0, day = 0, hour = 0;
};

// Reads v with the layout "2006_01_02_15" (every field its full width of digits).
Error ReadVersionDate(std::string_view v, VersionDate& d) {
  const std::string prefix = "parsing time \"" + std::string(v) + "\"";
  std::string_view s = v;  // what is left to read
  const auto cannot = [&](std::string_view elem) {
    return Error(prefix + " as \"" + std::string(kVersionLayout) + "\": cannot parse \"" +
                 std::string(s) + "\" as \"" + std::string(elem) + "\"");
  };
  const auto sep = [&]() {
    if (s.empty() || s.front() != '_') return false;
    s.remove_prefix(1);
    return true;
  };
  if (!TakeDigits(s, 4, d.year)) return cannot("2006");
  if (!sep()) return cannot("_");
  if (!TakeDigits(s, 2, d.month)) return cannot("01");
  if (d.month < 1 || d.month > 12) return Error(prefix + ": month out of range");
  if (!sep()) return cannot("_");
  if (!TakeDigits(s, 2, d.day)) return cannot("02");
  if (!sep()) return cannot("_");
  if (!TakeDigits(s, 2, d.hour)) return cannot("15");
  if (d.hour > 23) return Error(prefix + ": hour out of range");
  if (!s.empty()) return Error(prefix + ": extra text: \"" + std::string(s) + "\"");
  if (d.day < 1 || d.day > DaysIn(static_cast<int>(d.month), d.year)) {
    return Error(prefix + ": day out of range");
  }
  return Error();
}

}  // namespace

Result<std::string> GetDateVersion(std::string_view v) {
  VersionDate d;
  if (Error err = ReadVersionDate(v, d)) return {"", err};
  return {std::to_string(d.year - kBaseYear + 1) + "." + std::to_string(d.month) + "." +
              std::to_string(d.day * 100 + d.hour),
          Error()};
}

Result<int64_t> GetVersionAsInt64(std::string_view v) {
  std::string s;
  for (char c : v) {
    if (c != '_') s.push_back(c);
  }
  const auto fail = [&](const char* why) {
    return Result<int64_t>{0, Error("parsing \"" + s + "\": " + why)};
  };
  size_t i = 0;
  const bool negative = !s.empty() && s[0] == '-';
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) i = 1;
  if (i == s.size()) return fail("invalid syntax");
  for (size_t j = i; j < s.size(); ++j) {
    if (!IsDigit(s[j])) return fail("invalid syntax");
  }
  // Accumulate as a negative number so that the int64 minimum fits.
  int64_t n = 0;
  for (; i < s.size(); ++i) {
    if (__builtin_mul_overflow(n, int64_t{10}, &n) ||
        __builtin_sub_overflow(n, int64_t{s[i] - '0'}, &n)) {
      return fail("value out of range");
    }
  }
  if (!negative) {
    if (n == std::numeric_limits<int64_t>::min()) return fail("value out of range");
    n = -n;
  }
  return {n, Error()};
}

}  // namespace ext
