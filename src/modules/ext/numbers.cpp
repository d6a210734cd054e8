#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

#include "modules/ext/ext.h"

namespace ext {
namespace {

// Texts of the non-finite values, as the rest of the system prints them.
const char* NonFiniteText(double v) {
  if (std::isnan(v)) return "NaN";
  return v > 0 ? "+Inf" : "-Inf";
}

// The double nearest to 1/ln 10. Computing it as 1.0 / std::log(10.0) is one ulp off and
// turns 10, 100 and 1000 into 0.999..., 1.999..., 2.999...
constexpr double kInvLn10 = 0.4342944819032518;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsNumberSuffix(char c) { return c == 'K' || c == 'M' || c == 'B'; }

}  // namespace

std::string FormatFixed(double v, int decimals) {
  if (!std::isfinite(v)) return NonFiniteText(v);
  if (decimals < 0) decimals = 0;
  // Integer part: at most 309 digits; sign and point included with room to spare.
  std::string out(static_cast<size_t>(decimals) + 320, '\0');
  auto res =
      std::to_chars(out.data(), out.data() + out.size(), v, std::chars_format::fixed, decimals);
  out.resize(static_cast<size_t>(res.ptr - out.data()));
  return out;
}

std::string FormatShortest(double v) {
  if (!std::isfinite(v)) return NonFiniteText(v);
  // The smallest subnormal needs 1074 digits after the point.
  char buf[1100];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, res.ptr);
}

std::string AmountToString(double v) {
  if (std::isinf(v)) return NonFiniteText(v);
  struct Row {
    double bound;
    int decimals;
    const char* suffix;
    double divisor;
  };
  static constexpr Row kRows[] = {
      {1e13, 0, "T", 1e12}, {1e12, 1, "T", 1e12}, {1e10, 0, "B", 1e9}, {1e9, 1, "B", 1e9},
      {1e7, 0, "M", 1e6},   {1e6, 1, "M", 1e6},   {1e4, 0, "K", 1e3},  {1e3, 1, "K", 1e3},
      {10, 0, "", 1},       {1, 1, "", 1},
  };
  const double a = std::fabs(v);
  for (const Row& r : kRows) {
    if (a >= r.bound) return FormatFixed(v / r.divisor, r.decimals) + r.suffix;
  }
  return FormatFixed(v, 2);  // below 1, and NaN
}

std::string PriceToString(double v) {
  const double a = std::fabs(v);
  int decimals;
  if (a >= 10000) {
    decimals = 0;
  } else if (a >= 1000) {
    decimals = 1;
  } else if (a >= 1) {
    decimals = 4 - static_cast<int>(std::floor(std::log(a) * kInvLn10));
    if (decimals < 0) decimals = 0;
  } else if (a >= 0.1) {
    decimals = 5;
  } else if (a >= 0.01) {
    decimals = 6;
  } else {
    decimals = 8;
  }
  return FormatFixed(v, decimals);
}

std::string FormatFromNumber(double v) {
  if (v < 0 || v == 0) return "0";
  if (std::isinf(v)) return NonFiniteText(v);
  if (v >= 1e9) return FormatShortest(v / 1e9) + "B";
  if (v >= 1e6) return FormatShortest(v / 1e6) + "M";
  if (v >= 1e3) return FormatShortest(v / 1e3) + "K";
  return FormatShortest(v);  // NaN included
}

bool ValidateNumber(std::string_view s) {
  if (s.empty() || IsNumberSuffix(s.front())) return false;
  if (IsNumberSuffix(s.back())) s.remove_suffix(1);
  const size_t n = s.size();
  if (n == 0) return false;
  int dots = 0;
  bool digits = false;
  for (size_t i = 0; i < n; ++i) {
    const char c = s[i];
    if (c == '.') {
      ++dots;
      if (dots > 1 || i == 0 || i == n - 1) return false;
      continue;
    }
    if (!IsDigit(c)) return false;
    if (c == '0' && i == 0 && n > 1 && s[1] != '.') return false;
    digits = true;
  }
  return digits;
}

Result<double> ParseToNumber(std::string_view s) {
  const std::string text(s);
  if (!ValidateNumber(s)) return {0, Error("invalid number format: " + text)};
  double mult = 1;
  switch (s.back()) {
    case 'B':
      mult = 1e9;
      s.remove_suffix(1);
      break;
    case 'K':
      mult = 1e3;
      s.remove_suffix(1);
      break;
    case 'M':
      mult = 1e6;
      s.remove_suffix(1);
      break;
    default:
      break;
  }
  double v = 0;
  auto res = std::from_chars(s.data(), s.data() + s.size(), v);
  if (res.ec == std::errc::result_out_of_range) {
    // The grammar forbids leading zeros, so only a text starting "0." can be too small;
    // such an underflow reads as zero, anything too large is an error.
    if (s.front() != '0') {
      return {0, Error("failed to parse number part: parsing \"" + std::string(s) +
                       "\": value out of range")};
    }
    v = 0;
  } else if (res.ec != std::errc() || res.ptr != s.data() + s.size()) {
    return {0, Error("failed to parse number part: parsing \"" + std::string(s) +
                     "\": invalid syntax")};
  }
  const double out = v * mult;
  // A value that overflows only through its suffix is rejected as any other bad input.
  if (std::isinf(out)) return {0, Error("invalid number format: " + text)};
  return {out, Error()};
}

std::string IntToString(int64_t n) { return std::to_string(n); }

int64_t ToInt64(double v) {
  if (std::isnan(v)) return 0;
  // 2^63 is exact as a double; every double below it truncates into range.
  if (v >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (v <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

int32_t ToInt32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483648.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

}  // namespace ext
