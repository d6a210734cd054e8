#include <cstdint>
#include <string>
#include <string_view>

#include "modules/ext/ext.h"

namespace ext {
namespace {

constexpr int64_t kHourMinutes = 60;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int64_t UnitMinutes(char c) {
  switch (c) {
    case 'W':
      return kWeekMinutes;
    case 'D':
      return kDayMinutes;
    case 'H':
      return kHourMinutes;
    default:
      return 0;
  }
}

// Adds group * unit to total; false when any step leaves signed 64 bits.
bool AddGroup(std::string_view group, int64_t unit, int64_t& total) {
  int64_t g = 0;
  for (char c : group) {
    if (__builtin_mul_overflow(g, int64_t{10}, &g) ||
        __builtin_add_overflow(g, int64_t{c - '0'}, &g)) {
      return false;
    }
  }
  return !__builtin_mul_overflow(g, unit, &g) && !__builtin_add_overflow(total, g, &total);
}

}  // namespace

bool Validate(std::string_view s) {
  if (s.empty() || UnitMinutes(s.front()) != 0) return false;
  size_t group = 0;  // digits in the current group
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (IsDigit(c)) {
      if (c == '0' && group == 0 && i + 1 < s.size() && IsDigit(s[i + 1])) return false;
      ++group;
    } else if (UnitMinutes(c) != 0) {
      if (group == 0) return false;
      group = 0;
    } else {
      return false;
    }
  }
  return true;
}

Result<int64_t> ParseToMinutes(std::string_view s) {
  const auto invalid = [&] {
    return Result<int64_t>{0, Error("invalid time format: " + std::string(s))};
  };
  if (!Validate(s)) return invalid();
  int64_t total = 0;
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const int64_t unit = UnitMinutes(s[i]);
    if (unit == 0) continue;
    if (!AddGroup(s.substr(start, i - start), unit, total)) return invalid();
    start = i + 1;
  }
  if (start < s.size() && !AddGroup(s.substr(start), 1, total)) return invalid();
  return {total, Error()};
}

std::string FormatFromMinutes(int64_t m) {
  if (m <= 0) return "0";
  const int64_t weeks = m / kWeekMinutes;
  m %= kWeekMinutes;
  const int64_t days = m / kDayMinutes;
  m %= kDayMinutes;
  const int64_t hours = m / kHourMinutes;
  m %= kHourMinutes;
  std::string out;
  if (weeks != 0) out += std::to_string(weeks) + "W";
  if (days != 0) out += std::to_string(days) + "D";
  if (hours != 0) out += std::to_string(hours) + "H";
  if (m > 0) out += std::to_string(m);
  return out;
}

}  // namespace ext
