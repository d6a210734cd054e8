// Command strings and the arithmetic of the stepping commands and keys.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "client/terminal/command_parse.h"
#include "modules/ext/ext.h"

namespace {

using client::SmartLevelPeriod;

using ext::kDayMs;
using ext::kHourMs;
using ext::kMinuteMs;
using ext::kWeekMs;

TEST(CommandString, SplitsIntoTwoNonEmptyParts) {
  struct Case {
    std::string text;
    bool ok;
    std::string prefix, param;
    std::string error;
  };
  const Case cases[] = {
      {"Mode|11", true, "Mode", "11", ""},
      {"Base|BINANCE_SP_BTC_USDT", true, "Base", "BINANCE_SP_BTC_USDT", ""},
      // The parameter is everything after the first bar: an instrument's fields may hold one.
      {"a|b|c", true, "a", "b|c", ""},
      {"Base|X_SP_A|B_USD", true, "Base", "X_SP_A|B_USD", ""},
      {"Mode||", true, "Mode", "|", ""},
      {"Mode", false, "", "", "неверный формат строки: ожидается 'префикс|число', получено: Mode"},
      {"", false, "", "", "неверный формат строки: ожидается 'префикс|число', получено: "},
      {"|0", false, "", "", "моде не может быть пустым"},
      {"|", false, "", "", "моде не может быть пустым"},
      {"Mode|", false, "", "", "параемтр часть не может быть пустой"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.text);
    const auto r = client::StringToModeParam(tc.text);
    // A case passes only when the error's presence matches ok. The split fields are compared only
    // on success, and the exact error text only on failure.
    EXPECT_EQ(!r.err, tc.ok);
    if (tc.ok) {
      EXPECT_EQ(r.value.prefix, tc.prefix);
      EXPECT_EQ(r.value.param, tc.param);
    } else {
      EXPECT_EQ(r.err.message(), tc.error);
    }
  }
  // The menu's value cells: built from an empty prefix, rejected by the parser.
  EXPECT_EQ(client::PID("", 0), "|0");
  // The largest uint32, 4294967295, is written out in full decimal after the bar. That is the same
  // top value ParamToUint32 accepts.
  EXPECT_EQ(client::PID("Mode", 4294967295u), "Mode|4294967295");
}

// Only bare decimal digits parse. A sign, spaces, a hex prefix, underscores or empty text all
// fail. Leading zeros are allowed ("007" gives 7), and 4294967296, one past the uint32 maximum,
// fails instead of wrapping.
TEST(CommandString, NumbersAreDecimalDigitsUpToUint32Max) {
  struct Case {
    std::string text;
    bool ok;
    uint32_t want;
  };
  const Case cases[] = {
      {"0", true, 0},           {"007", true, 7},
      {"61", true, 61},         {"4294967295", true, 4294967295u},
      {"4294967296", false, 0}, {"99999999999999999999999", false, 0},
      {"-1", false, 0},         {"+1", false, 0},
      {" 1", false, 0},         {"1 ", false, 0},
      {"1a", false, 0},         {"0x10", false, 0},
      {"1_000", false, 0},      {"", false, 0},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE("'" + tc.text + "'");
    const auto r = client::ParamToUint32(tc.text);
    EXPECT_EQ(!r.err, tc.ok);
    // The value is compared even on failure, so a rejected string must leave 0 in it.
    EXPECT_EQ(r.value, tc.want);
    if (!tc.ok) {
      // rfind with position 0 returns 0 only when the message starts with the expected prefix,
      // which quotes the input text. What follows the colon is not checked.
      EXPECT_EQ(r.err.message().rfind("ошибка преобразования '" + tc.text + "' в число: ", 0), 0u)
          << r.err.message();
    }
  }
}

// Steps move within the current unit: minutes below an hour, hours below a day, days below a week,
// then weeks. Stepping down from a unit's first value lands on the top of the unit below, e.g. 1
// day gives 23 hours and 1 week gives 6 days.
TEST(TimeframeSteps, UpAndDownAcrossMinuteHourDayAndWeekSteps) {
  struct Case {
    int64_t from;
    int64_t up;
    int64_t down;
  };
  const Case cases[] = {
      {1 * kMinuteMs, 2 * kMinuteMs, 1 * kMinuteMs},  // one minute is the smallest
      {2 * kMinuteMs, 3 * kMinuteMs, 1 * kMinuteMs},
      {59 * kMinuteMs, 60 * kMinuteMs, 58 * kMinuteMs},
      {60 * kMinuteMs, 2 * kHourMs, 59 * kMinuteMs},
      {2 * kHourMs, 3 * kHourMs, 1 * kHourMs},
      {23 * kHourMs, 24 * kHourMs, 22 * kHourMs},
      {1 * kDayMs, 2 * kDayMs, 23 * kHourMs},
      {2 * kDayMs, 3 * kDayMs, 1 * kDayMs},
      {6 * kDayMs, 7 * kDayMs, 5 * kDayMs},
      {1 * kWeekMs, 2 * kWeekMs, 6 * kDayMs},
      {2 * kWeekMs, 3 * kWeekMs, 1 * kWeekMs},
      {90 * kMinuteMs, 150 * kMinuteMs, 89 * kMinuteMs},  // off the grid
      {0, 1 * kMinuteMs, 0},                              // a zero frame from a damaged file
      {std::numeric_limits<int64_t>::max() - 5, std::numeric_limits<int64_t>::max() - 5,
       std::numeric_limits<int64_t>::max() - 5 - kWeekMs},  // no overflow at the top
  };
  // The off-grid 90 minutes is not snapped: up adds an hour (150 minutes) and down takes a minute
  // (89). At the top, max minus 5 is held by the four-week cap, and down subtracts a week without
  // overflow.
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.from);
    EXPECT_EQ(client::NextTimeframe(tc.from), tc.up);
    EXPECT_EQ(client::PrevTimeframe(tc.from), tc.down);
  }
}

// "=" goes no further than the largest time frame the keys and the menu offer, four weeks; a
// longer one (an older settings file) is not raised either.
TEST(TimeframeSteps, UpStopsAtFourWeeks) {
  struct Case {
    int64_t from;
    int64_t up;
  };
  // Three weeks and a day rises to exactly four weeks, not four weeks and a day. Four and five
  // weeks come back unchanged.
  const Case cases[] = {
      {3 * kWeekMs, 4 * kWeekMs},
      {3 * kWeekMs + kDayMs, 4 * kWeekMs},
      {4 * kWeekMs, 4 * kWeekMs},
      {5 * kWeekMs, 5 * kWeekMs},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.from);
    EXPECT_EQ(client::NextTimeframe(tc.from), tc.up);
  }
}

// From 0 the walk goes up nine times, then down nine times from where it stopped. Steps are 1 up
// to 5, then 5 up to 20. The bound repeats at each end, 20 at the top and 0 at the bottom.
TEST(CommandSteps, ClusterZonesWalkAndStopAtTheirBounds) {
  std::vector<double> up, down;
  double z = 0;
  for (int i = 0; i < 9; ++i) up.push_back(z = client::ClusterZonesUp(z));
  for (int i = 0; i < 9; ++i) down.push_back(z = client::ClusterZonesDown(z));
  EXPECT_EQ(up, (std::vector<double>{1, 2, 3, 4, 5, 10, 15, 20, 20}));
  EXPECT_EQ(down, (std::vector<double>{15, 10, 5, 4, 3, 2, 1, 0, 0}));
}

TEST(CommandSteps, SmartLevelPeriod) {
  struct Case {
    const char* name;
    SmartLevelPeriod from;
    SmartLevelPeriod up, down, unit;
  };
  // Up and down carry across units as time frames do: 59 minutes up is 1 hour, 1 hour down is 59
  // minutes. NextUnit keeps the count and rotates the unit minute, hour, day, week, minute, so 59
  // minutes becomes 59 hours.
  const Case cases[] = {
      {"1 min", {1, kMinuteMs}, {2, kMinuteMs}, {1, kMinuteMs}, {1, kHourMs}},
      {"59 min", {59, kMinuteMs}, {1, kHourMs}, {58, kMinuteMs}, {59, kHourMs}},
      {"1 hour", {1, kHourMs}, {2, kHourMs}, {59, kMinuteMs}, {1, kDayMs}},
      {"23 hours", {23, kHourMs}, {1, kDayMs}, {22, kHourMs}, {23, kDayMs}},
      {"1 day", {1, kDayMs}, {2, kDayMs}, {23, kHourMs}, {1, kWeekMs}},
      {"6 days", {6, kDayMs}, {1, kWeekMs}, {5, kDayMs}, {6, kWeekMs}},
      {"1 week", {1, kWeekMs}, {2, kWeekMs}, {6, kDayMs}, {1, kMinuteMs}},
      {"4 weeks", {4, kWeekMs}, {4, kWeekMs}, {3, kWeekMs}, {4, kMinuteMs}},
      // A unit none of the four (a hand-edited settings file): the count stays at least 1.
      {"odd unit", {1, 1000}, {2, 1000}, {1, 1000}, {1, 1000}},
      {"zero count", {0, kHourMs}, {1, kHourMs}, {59, kMinuteMs}, {0, kDayMs}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    EXPECT_EQ(client::SmartLevelPeriodUp(tc.from), tc.up);
    EXPECT_EQ(client::SmartLevelPeriodDown(tc.from), tc.down);
    EXPECT_EQ(client::SmartLevelNextUnit(tc.from), tc.unit);
  }
}

// Below 0.5 the fee steps by 0.01, from 0.5 upward by 0.1, and it never goes below 0. For example,
// 0.005 goes up to 0.015 and down to 0, and 0.5 goes down to 0.49.
TEST(CommandSteps, SeriesFee) {
  struct Case {
    double from, up, down;
  };
  const Case cases[] = {
      {0, 0.01, 0}, {0.005, 0.015, 0}, {0.49, 0.5, 0.48}, {0.5, 0.6, 0.49}, {0.6, 0.7, 0.5},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.from);
    // A tolerance of 1e-12 absorbs binary rounding, since sums such as 0.49 + 0.01 are not exact
    // doubles.
    EXPECT_NEAR(client::SeriesFeeUp(tc.from), tc.up, 1e-12);
    EXPECT_NEAR(client::SeriesFeeDown(tc.from), tc.down, 1e-12);
  }
  // 0.49 + 0.01 lands within rounding of 0.5 and from there the step is 0.1.
  EXPECT_NEAR(client::SeriesFeeUp(client::SeriesFeeUp(0.49)), 0.6, 1e-12);
}

// Each up step adds one unit of the current decade: 1 to 9 by 1, 10 to 90 by 10, then 100s. The
// loop ends once 300 is reached.
TEST(CommandSteps, DeltaAmountWalksTheDecadesUpAndBack) {
  std::vector<double> up{1};
  while (up.back() < 300) up.push_back(client::DeltaAmountUp(up.back()));
  const std::vector<double> want = {1,  2,  3,  4,  5,  6,  7,  8,   9,   10, 20,
                                    30, 40, 50, 60, 70, 80, 90, 100, 200, 300};
  EXPECT_EQ(up, want);
  std::vector<double> down{300};
  while (down.size() < want.size() + 1) down.push_back(client::DeltaAmountDown(down.back()));
  std::vector<double> back(want.rbegin(), want.rend());
  back.push_back(1);  // and it stays at 1
  EXPECT_EQ(down, back);

  struct Case {
    double from, up, down;
  };
  // Off-grid values step by their own decade: 1500 rises to 2500 and falls to 500. At 1000 the
  // down step is the lower decade's, giving 900. Below 1 the up step is 1 and down returns 1. NaN
  // yields 1 both ways.
  const Case cases[] = {
      {1000, 2000, 900},
      {10000, 20000, 9000},
      {1500, 2500, 500},
      {0.5, 1.5, 1},
      {0.05, 1.05, 1},  // below 0.1 the step would be a fraction taken as 0:
                        // stuck
      {std::nan(""), 1, 1},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.from);
    EXPECT_EQ(client::DeltaAmountUp(tc.from), tc.up);
    EXPECT_EQ(client::DeltaAmountDown(tc.from), tc.down);
  }
}

}  // namespace
