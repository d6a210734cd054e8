/*
 * Tests for ext's helpers: snapping times to a grid, reading the installed clock, laying out local
 * times from Go-style reference tokens, number and price text, the K/M/B and W/D/H grammars with
 * their readers and writers, saturating float-to-int casts, version strings, UTF-8 decoding and
 * word wrapping. Most are tables of input and expected output. The time-zone tests pin TZ through
 * ScopedTz for their own duration, and the clock test installs a FakeClock and removes it again
 * before it ends.
 */
#include "modules/ext/ext.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "modules/runtime/clock.h"

#include "testutil/scoped_tz.h"

namespace {

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// 345'600'000 is 4 × 86'400'000, four days of milliseconds; the cases below treat it as a point on
// the grid for every step, so a week starts there.
constexpr int64_t kAnchor = 345'600'000;

using ext::kDayMs;
using ext::kMinuteMs;
using ext::kWeekMs;
using testutil::ScopedTz;

TEST(Module, Grid) {
  struct Case {
    int64_t ts, tf, want;
  };
  // The expected values follow anchor + trunc((ts - anchor) / tf) × tf, truncating toward zero.
  // E.g. ts = -1 with a day step: (-1 - 345'600'000) / 86'400'000 truncates to -4, and 345'600'000
  // - 4 × 86'400'000 = 0. The kMin result lies 25'975'808 ms above kMin, the nearest grid point on
  // the anchor's side.
  const Case cases[] = {
      {kAnchor + 90'000, kMinuteMs, kAnchor + kMinuteMs},
      {kAnchor + 5 * kMinuteMs, kMinuteMs, kAnchor + 5 * kMinuteMs},  // on the grid
      {kAnchor, kWeekMs, kAnchor},
      // Before the anchor the truncation moves the time up toward it.
      {kAnchor - 1, kDayMs, kAnchor},
      {0, kDayMs, 0},
      {-1, kDayMs, 0},
      {-kDayMs - 1, kDayMs, -kDayMs},
      // Monday-to-Monday weeks: Wed 2024-01-10 12:00 UTC falls in the week of Mon 01-08.
      {1'704'888'000'000, kWeekMs, 1'704'672'000'000},
      // A step of 0 or less leaves the time alone instead of dividing by zero.
      {123'456, 0, 123'456},
      {123'456, -kMinuteMs, 123'456},
      // Near the limits ts - anchor does not fit 64 bits; the result still does.
      {kMin, kDayMs, -9'223'372'036'828'800'000},
      {kMax, kDayMs, 9'223'372'036'828'800'000},
      {kMin, 1, kMin},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ext::Module(c.ts, c.tf), c.want) << "ts=" << c.ts << " tf=" << c.tf;
  }
}

TEST(Timestamp, ReadsTheInstalledClock) {
  // The fake clock starts at the given milliseconds and moves only on AdvanceMs; 123 + 877 brings
  // the reading to a whole second.
  runtime::FakeClock clock(1'700'000'000'123);
  runtime::SetClock(&clock);
  EXPECT_EQ(ext::Timestamp(), 1'700'000'000'123);
  clock.AdvanceMs(877);
  EXPECT_EQ(ext::Timestamp(), 1'700'000'001'000);
  // The clock lives in this stack frame, so it is uninstalled before it goes; failed EXPECTs above
  // do not return, so this line still runs.
  runtime::SetClock(nullptr);
}

TEST(TimestampToStringWithFormat, LayoutsInLocalZone) {
  // In a POSIX TZ string the offset is what local time adds to reach UTC, so "-9" is nine hours
  // ahead of UTC and "+5" further down is five behind.
  ScopedTz tz("XYZ-9");  // nine hours east of UTC, no daylight saving
  struct Case {
    int64_t ts;
    const char* layout;
    const char* want;
  };
  // Layouts use Go's reference time: 2006 year, 06 two-digit year, 01 month, Jan month name, 02
  // day, 15 hour, 04 minute, 05 second. For negative times, -1001 ms floors to -2 s, which is
  // 23:59:58 UTC and 08:59:58 in this zone.
  const Case cases[] = {
      {0, "15:04 02/Jan/06", "09:00 01/Jan/70"},
      {0, "02/01/2006 15:04:05 ", "01/01/1970 09:00:00 "},
      // 2026-05-18 05:07:09.999 UTC is 14:07:09 local.
      {1'779'080'829'999, "2006_01_02_15", "2026_05_18_14"},
      {1'779'080'829'999, "15:04:05", "14:07:09"},
      {1'779'080'829'999, "15:04 02/01", "14:07 18/05"},
      // Negative times floor to the second before, not after.
      {-1, "02/01/2006 15:04:05", "01/01/1970 08:59:59"},
      {-1000, "15:04:05", "08:59:59"},
      {-1001, "15:04:05", "08:59:58"},
      {-9 * 3'600'000 - 1, "02/01/2006 15:04:05", "31/12/1969 23:59:59"},
      // Anything that is not a token is copied; "03" is not a token here.
      {0, "x03y 2006-06 Jan!", "x03y 1970-70 Jan!"},
      {0, "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ext::TimestampToStringWithFormat(c.ts, c.layout), c.want) << c.ts << " " << c.layout;
  }
}

TEST(TimestampToStringWithFormat, EnglishMonthNames) {
  ScopedTz tz("UTC0");
  const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The 15th of each month of 2025, noon UTC.
  const int64_t first_of_month_days[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  const int64_t jan1_2025 = 1'735'689'600'000;
  for (int m = 0; m < 12; ++m) {
    // The day offsets are the days before each month in a non-leap year, and adding 14 lands on
    // the 15th: for March, 59 + 14 = 73 days after 1 January.
    const int64_t ts = jan1_2025 + (first_of_month_days[m] + 14) * kDayMs + 12 * 3'600'000;
    // The two-digit month has a leading zero only for January to September, m < 9.
    EXPECT_EQ(ext::TimestampToStringWithFormat(ts, "02 Jan 01 2006"),
              std::string("15 ") + months[m] + " " + (m < 9 ? "0" : "") + std::to_string(m + 1) +
                  " 2025");
  }
}

TEST(TimestampToStringWithFormat, FollowsTheZoneWest) {
  ScopedTz tz("ABC+5");  // five hours west of UTC
  EXPECT_EQ(ext::TimestampToStringWithFormat(0, "02/01/2006 15:04:05"), "31/12/1969 19:00:00");
}

TEST(AmountToString, Rows) {
  struct Case {
    double v;
    const char* want;
  };
  // The unit is the largest of K, M, B, T not above the absolute value; then 0 decimals from 10
  // units up, 1 from 1 to 10, and 2 below 1 with no unit. 999.96 stays in the unit-less row and
  // rounds to 1000, while 9'999.96 is 9.99996K and rounds to 10.0K. 1e25 is 1e13 T because T is
  // the top unit.
  const Case cases[] = {
      {1500, "1.5K"},
      {15000, "15K"},
      {-2'500'000, "-2.5M"},
      {0.256, "0.26"},
      {999.96, "1000"},  // the row is chosen before rounding
      {9'999.96, "10.0K"},
      {1e13, "10T"},
      {1e12, "1.0T"},
      {9.99e11, "999B"},
      {1e10, "10B"},
      {1e9, "1.0B"},
      {1e7, "10M"},
      {1e6, "1.0M"},
      {1e4, "10K"},
      {1e3, "1.0K"},
      {10, "10"},
      {9.5, "9.5"},
      {1, "1.0"},
      {0.999, "1.00"},
      {0, "0.00"},
      {-0.001, "-0.00"},  // the sign stays
      {0.125, "0.12"},    // an exact tie goes to the even digit
      {12.5, "12"},
      {1e25, "10000000000000T"},  // never exponent form
      {kNaN, "NaN"},
      {kInf, "+Inf"},
      {-kInf, "-Inf"},
  };
  for (const Case& c : cases) EXPECT_EQ(ext::AmountToString(c.v), c.want) << c.v;
}

TEST(PriceToString, DecimalsByMagnitude) {
  struct Case {
    double v;
    const char* want;
  };
  // Decimals drop as the magnitude grows: 8 at 0.005 and 0, 6 from 0.01, 5 from 0.1, 4 from 1, 3
  // from 10, 2 from 100, 1 from 1000, none from 10'000. 99.9999 sits in the three-decimal row, so
  // it prints 100.000 and not 100.00.
  const Case cases[] = {
      {25'000.4, "25000"},
      {10'000, "10000"},
      {1'234.56, "1234.6"},
      {-1'234.56, "-1234.6"},
      {1'000, "1000.0"},
      {123.456, "123.46"},
      {100, "100.00"},  // powers of ten need the exact 1/ln 10 constant
      {10, "10.000"},
      {-10, "-10.000"},
      {99.9999, "100.000"},  // decimals come from the value before rounding
      {1.5, "1.5000"},
      {1, "1.0000"},
      {0.5, "0.50000"},
      {0.1, "0.10000"},
      {0.05, "0.050000"},
      {0.01, "0.010000"},
      {0.005, "0.00500000"},
      {0, "0.00000000"},
      {1e20, "100000000000000000000"},
      {kNaN, "NaN"},
      {kInf, "+Inf"},
      {-kInf, "-Inf"},
  };
  for (const Case& c : cases) EXPECT_EQ(ext::PriceToString(c.v), c.want) << c.v;
}

TEST(FormatFixedAndShortest, NoExponentAndGoStyleNonFinite) {
  EXPECT_EQ(ext::FormatFixed(1e22, 0), "10000000000000000000000");
  EXPECT_EQ(ext::FormatFixed(1e-7, 9), "0.000000100");
  EXPECT_EQ(ext::FormatFixed(2.675, 2), "2.67");  // the binary value lies below the tie
  EXPECT_EQ(ext::FormatFixed(kNaN, 2), "NaN");
  EXPECT_EQ(ext::FormatFixed(-kInf, 2), "-Inf");
  EXPECT_EQ(ext::FormatShortest(0.1), "0.1");
  EXPECT_EQ(ext::FormatShortest(1234567), "1234567");
  EXPECT_EQ(ext::FormatShortest(1e21), "1000000000000000000000");
  EXPECT_EQ(ext::FormatShortest(1e-7), "0.0000001");
  EXPECT_EQ(ext::FormatShortest(kInf), "+Inf");
}

TEST(FormatFromNumber, Suffixes) {
  struct Case {
    double v;
    const char* want;
  };
  // Negative values, -Inf included, print as "0". The number keeps its shortest digits, so 123'456
  // is 123.456K, and B is the largest suffix, so 1e22 is 1e13 B.
  const Case cases[] = {
      {999.5, "999.5"},
      {1000, "1K"},
      {-3, "0"},
      {0, "0"},
      {1500, "1.5K"},
      {2e9, "2B"},
      {123'456, "123.456K"},
      {1e6, "1M"},
      {2.5e7, "25M"},
      {0.25, "0.25"},
      {1e22, "10000000000000B"},
      {kNaN, "NaN"},
      {kInf, "+Inf"},
      {-kInf, "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(ext::FormatFromNumber(c.v), c.want) << c.v;
}

TEST(ParseToNumber, Accepts) {
  struct Case {
    const char* text;
    double want;
  };
  // The grammar: digits with no leading zero (a lone 0 aside), optionally a point and at least one
  // more digit, then optionally an uppercase K, M or B for 1e3, 1e6 or 1e9. ValidateNumber and
  // ParseToNumber have to agree on every case.
  const Case cases[] = {
      {"1.5K", 1500}, {"0.5", 0.5}, {"0K", 0},  {"250", 250},     {"20M", 2e7},
      {"1B", 1e9},    {"0", 0},     {"0.0", 0}, {"10.25", 10.25}, {"7.5B", 7.5e9},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(ext::ValidateNumber(c.text)) << c.text;
    const auto [v, err] = ext::ParseToNumber(c.text);
    EXPECT_FALSE(err) << c.text << ": " << err.message();
    EXPECT_EQ(v, c.want) << c.text;
  }
}

TEST(ParseToNumber, Rejects) {
  // Each rejection gives value 0 and a message made of the fixed prefix and the text itself, the
  // empty text included.
  const char* cases[] = {"",    ".5", "5.", "1.2.3", "05", "1k", "K1",  "1KK", "K",
                         "1.K", "-1", "+1", "1e5",   " 1", "1 ", "0x1", "00",  "1,5"};
  for (const char* text : cases) {
    EXPECT_FALSE(ext::ValidateNumber(text)) << text;
    const auto [v, err] = ext::ParseToNumber(text);
    EXPECT_EQ(err.message(), std::string("invalid number format: ") + text);
    EXPECT_EQ(v, 0) << text;
  }
}

TEST(ParseToNumber, OutOfRange) {
  // Too large for a double: the reader's error, wrapped.
  const std::string huge(400, '9');
  auto r = ext::ParseToNumber(huge);
  EXPECT_EQ(r.value, 0);
  EXPECT_EQ(r.err.message().rfind("failed to parse number part: ", 0), 0u) << r.err.message();

  // Fits, but not once the suffix multiplies it.
  const std::string big = "1" + std::string(305, '0') + "B";
  r = ext::ParseToNumber(big);
  EXPECT_EQ(r.value, 0);
  EXPECT_EQ(r.err.message(), "invalid number format: " + big);
  EXPECT_FALSE(std::isinf(r.value));

  // Too small: reads as zero, no error.
  r = ext::ParseToNumber("0." + std::string(400, '0') + "1");
  EXPECT_FALSE(r.err) << r.err.message();
  EXPECT_EQ(r.value, 0);
}

TEST(ParseToMinutes, Accepts) {
  struct Case {
    const char* text;
    int64_t want;
  };
  // The units are W = 10'080, D = 1'440 and H = 60 minutes, and a bare number counts as minutes.
  // Parts may repeat and come in any order: 1W2D3H4 = 10'080 + 2'880 + 180 + 4 = 13'144, and 3H2W
  // = 180 + 20'160 = 20'340.
  const Case cases[] = {
      {"90", 90},
      {"1H30", 90},
      {"2D", 2880},
      {"1W2D3H4", 13'144},
      {"1W1D1H1", 11'581},
      {"0", 0},
      {"1D1D", 2880},
      {"0D", 0},
      {"10H", 600},
      {"3H2W", 20'340},
      {"9223372036854775807", kMax},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(ext::Validate(c.text)) << c.text;
    const auto [v, err] = ext::ParseToMinutes(c.text);
    EXPECT_FALSE(err) << c.text << ": " << err.message();
    EXPECT_EQ(v, c.want) << c.text;
  }
}

TEST(ParseToMinutes, Rejects) {
  // Grammar errors.
  const char* bad_grammar[] = {"", "H1", "W", "1h", "01", "1D05", "1DD", "1M", "1 H", "-5", "00"};
  for (const char* text : bad_grammar) {
    EXPECT_FALSE(ext::Validate(text)) << text;
    const auto [v, err] = ext::ParseToMinutes(text);
    EXPECT_EQ(err.message(), std::string("invalid time format: ") + text);
    EXPECT_EQ(v, 0);
  }
  // Valid grammar whose total leaves signed 64 bits: rejected the same way.
  const char* overflow[] = {"9223372036854775808", "153722867280912931H", "1H9223372036854775807",
                            "99999999999999999999999W"};
  for (const char* text : overflow) {
    EXPECT_TRUE(ext::Validate(text)) << text;
    const auto [v, err] = ext::ParseToMinutes(text);
    EXPECT_EQ(err.message(), std::string("invalid time format: ") + text);
    EXPECT_EQ(v, 0);
  }
}

TEST(FormatFromMinutes, Texts) {
  struct Case {
    int64_t m;
    const char* want;
  };
  // Zero and negative values print as "0". Otherwise the largest units come first and leftover
  // minutes trail as a bare number, e.g. 1441 = 1D + 1 gives "1D1".
  const Case cases[] = {
      {-5, "0"},    {0, "0"},       {60, "1H"}, {1441, "1D1"},       {1500, "1D1H"},
      {90, "1H30"}, {10'080, "1W"}, {45, "45"}, {13'144, "1W2D3H4"}, {kMin, "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(ext::FormatFromMinutes(c.m), c.want) << c.m;
}

TEST(FormatFromMinutes, ReadsBack) {
  // Each value makes a round trip through the text, kMax included, so the writer never produces
  // something the reader refuses or reads differently.
  for (int64_t m : {int64_t{1}, int64_t{59}, int64_t{1439}, int64_t{10'081}, int64_t{20'160},
                    int64_t{987'654'321}, kMax}) {
    const auto [v, err] = ext::ParseToMinutes(ext::FormatFromMinutes(m));
    EXPECT_FALSE(err) << m;
    EXPECT_EQ(v, m);
  }
}

TEST(Padding, NeverCuts) {
  // Padding fills up to the width but never truncates, and a negative width adds nothing.
  EXPECT_EQ(ext::AppendSpaceTo("abc", 2), "abc");
  EXPECT_EQ(ext::AppendSpaceTo("abc", 5), "abc  ");
  EXPECT_EQ(ext::PrependSpaceTo("7", 3), "  7");
  EXPECT_EQ(ext::PrependSpaceTo("7", -1), "7");
  EXPECT_EQ(ext::AppendSpaceTo("", 0), "");
  EXPECT_EQ(ext::AppendSpaceTo("\u00e9", 3), "\u00e9 ");  // widths are bytes
}

TEST(ToInt, SaturatesAndTruncates) {
  struct Case64 {
    double v;
    int64_t want;
  };
  // NaN maps to 0, values out of range clamp to the int64 limits, and everything else truncates
  // toward zero. 2^63 itself is one past kMax, so it clamps, while the largest double below it
  // converts exactly.
  const Case64 cases64[] = {
      {kNaN, 0},
      {kInf, kMax},
      {-kInf, kMin},
      {1e19, kMax},
      {-1e19, kMin},
      {9223372036854775808.0, kMax},  // 2^63
      {-9223372036854775808.0, kMin},
      {9223372036854774784.0, 9'223'372'036'854'774'784},  // largest double below 2^63
      {1.9, 1},
      {-1.9, -1},
      {-0.5, 0},
  };
  for (const Case64& c : cases64) EXPECT_EQ(ext::ToInt64(c.v), c.want) << c.v;

  struct Case32 {
    double v;
    int32_t want;
  };
  // 2147483647.9 truncates to the int32 maximum and -2147483648.5 to the minimum, so truncation
  // and clamping meet at the limits.
  const Case32 cases32[] = {
      {kNaN, 0},
      {kInf, std::numeric_limits<int32_t>::max()},
      {-kInf, std::numeric_limits<int32_t>::min()},
      {2147483647.9, std::numeric_limits<int32_t>::max()},
      {2147483648.0, std::numeric_limits<int32_t>::max()},
      {-2147483648.5, std::numeric_limits<int32_t>::min()},
      {-2147483647.9, -2147483647},
      {1e12, std::numeric_limits<int32_t>::max()},
  };
  for (const Case32& c : cases32) EXPECT_EQ(ext::ToInt32(c.v), c.want) << c.v;
}

TEST(GetDateVersion, Texts) {
  struct Case {
    const char* text;
    const char* want;  // nullptr: an error
  };
  // The expected text is the year minus 2024, then the month with no leading zero, then the
  // unpadded day followed by the two-digit hour: 2025_01_03_09 gives 1.1.309. Input must be four,
  // two, two and two digits joined by underscores, with a real calendar date and an hour from 0 to
  // 23.
  const Case cases[] = {
      {"2026_05_18_14", "2.5.1814"}, {"2025_01_03_09", "1.1.309"},
      {"2024_02_29_00", "0.2.2900"}, {"2025_12_31_23", "1.12.3123"},
      {"2026_5_18_14", nullptr},  // every field needs its full width
      {"2026_05_8_14", nullptr},     {"2026_05_18_4", nullptr},
      {"26_05_18_14", nullptr},      {"2026_13_01_00", nullptr},
      {"2026_00_01_00", nullptr},    {"2026_02_29_00", nullptr},  // not a leap year
      {"2026_04_31_00", nullptr},    {"2026_05_00_00", nullptr},
      {"2026_05_18_24", nullptr},    {"2026_05_18_14x", nullptr},
      {"2026-05-18-14", nullptr},    {"", nullptr},
  };
  for (const Case& c : cases) {
    const auto [v, err] = ext::GetDateVersion(c.text);
    if (c.want != nullptr) {
      EXPECT_FALSE(err) << c.text << ": " << err.message();
      EXPECT_EQ(v, c.want) << c.text;
    } else {
      EXPECT_TRUE(err) << c.text;
      EXPECT_EQ(v, "") << c.text;
    }
  }
}

TEST(GetVersionAsInt64, Values) {
  struct Case {
    const char* text;
    int64_t want;
    bool ok;
  };
  // Underscores are skipped and the rest is read as a signed 64-bit integer, with an optional
  // sign. At least one digit is needed, leading space fails, and values out of range fail with 0.
  const Case cases[] = {
      {"2026_05_18_14", 2'026'051'814, true},
      {"2025010309", 2'025'010'309, true},
      {"-1_0", -10, true},
      {"+5", 5, true},
      {"9223372036854775807", kMax, true},
      {"-9223372036854775808", kMin, true},
      {"9223372036854775808", 0, false},
      {"-9223372036854775809", 0, false},
      {"", 0, false},
      {"_", 0, false},
      {"-", 0, false},
      {"2026_05_x", 0, false},
      {" 1", 0, false},
  };
  for (const Case& c : cases) {
    const auto [v, err] = ext::GetVersionAsInt64(c.text);
    EXPECT_EQ(!err, c.ok) << c.text << ": " << err.message();
    EXPECT_EQ(v, c.want) << c.text;
  }
}

TEST(Utf8, DecodesAndCountsInvalidBytesOneEach) {
  struct Case {
    std::string text;
    std::u32string want;
  };
  const char32_t E = ext::kRuneError;
  // Each byte of a malformed sequence yields one kRuneError, while a properly encoded U+FFFD is a
  // valid rune that happens to equal it. In the last case 0x41 ends the broken sequence and is
  // read afresh as 'A', not swallowed.
  const Case cases[] = {
      {"", U""},
      {"abc", U"abc"},
      {"\u00e9\u20ac\U0001F535", U"\u00e9\u20ac\U0001F535"},  // 2, 3 and 4 bytes
      {"\xEF\xBF\xBD", {E}},                                  // U+FFFD itself is valid
      {"\x80", {E}},                                          // lone continuation byte
      {"\xC0\x80", {E, E}},                                   // overlong NUL
      {"\xC1\xBF", {E, E}},
      {"\xE0\x80\x80", {E, E, E}},         // overlong 3-byte
      {"\xF0\x80\x80\x80", {E, E, E, E}},  // overlong 4-byte
      {"\xED\xA0\x80", {E, E, E}},         // encoded surrogate
      {"\xED\x9F\xBF", U"\uD7FF"},         // just below the surrogates
      {"\xF4\x90\x80\x80", {E, E, E, E}},  // beyond U+10FFFF
      {"\xF4\x8F\xBF\xBF", U"\U0010FFFF"},
      {"\xF5\x80", {E, E}},
      {"\xE2\x82", {E, E}},  // truncated
      {"a\xE2\x82"
       "b",
       {U'a', E, E, U'b'}},
      {"\xE2\x82\x41", {E, E, U'A'}},  // bad continuation
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ext::DecodeUtf8(c.text), c.want) << testing::PrintToString(c.text);
    // RuneCount must agree with the decoded length, invalid bytes included.
    EXPECT_EQ(ext::RuneCount(c.text), c.want.size()) << testing::PrintToString(c.text);
  }
  // DecodeRune reports how many bytes the first rune used: two for é, zero for empty input.
  EXPECT_EQ(ext::DecodeRune("\xC3\xA9x").size, 2u);
  EXPECT_EQ(ext::DecodeRune("").size, 0u);
}

}  // namespace

// Lines of at most the width in code points, broken at spaces; a longer word is broken inside
// it, nothing lost; runs of spaces count as one.
TEST(WrapWords, BreaksAtSpacesAndInsideLongWords) {
  struct Case {
    const char* text;
    size_t width;
    std::vector<std::string> lines;
  };
  // Width counts code points, so the six bytes of "été" fill width 3. A long word begins a line of
  // its own before being cut, so "ab abcdefgh c" gives "ab", then the word in chunks of 4. After
  // "abcd", the line "ef gh" would be 5 wide, so "gh" moves down. At width 0 each word still gets
  // a line of its own.
  const Case cases[] = {
      {"", 5, {}},
      {"one two three", 7, {"one two", "three"}},
      {"one  two", 20, {"one two"}},
      {"ab abcdefgh c", 4, {"ab", "abcd", "efgh", "c"}},
      {"abcdef gh", 4, {"abcd", "ef", "gh"}},
      {"\xc3\xa9t\xc3\xa9 \xc3\xa0", 3, {"\xc3\xa9t\xc3\xa9", "\xc3\xa0"}},
      {"\xc3\xa9t\xc3\xa9s", 2, {"\xc3\xa9t", "\xc3\xa9s"}},
      {"a b", 0, {"a", "b"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ext::WrapWords(c.text, c.width), c.lines) << c.text << " / " << c.width;
  }
}
