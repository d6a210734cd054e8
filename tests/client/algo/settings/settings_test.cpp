/*
 * Tests the settings step methods and time helpers, some against a fake clock installed for the
 * fixture. Period steps run through minutes and then hours, clamping at each end. Section toggles
 * return the state they had before. The forecast time moves an anchor forward along its step grid
 * to the current minute. The ruler's endpoints round down to whole minutes in time order.
 */
#include "client/algo/settings/settings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <utility>

#include "modules/ext/ext.h"
#include "modules/runtime/clock.h"

namespace settings {
namespace {

// 2026-05-18 10:00:00 UTC.
constexpr int64_t kTen = 1779098400000;

base::Line L(double x1, double y1, double x2, double y2) { return base::Line{{x1, y1}, {x2, y2}}; }

class SettingsClockTest : public ::testing::Test {
 protected:
  // Every code path that reads the current time sees clock_ while the test runs. TearDown removes
  // it again, because the pointer would otherwise outlive this fixture's member.
  void SetUp() override { runtime::SetClock(&clock_); }
  void TearDown() override { runtime::SetClock(nullptr); }

  runtime::FakeClock clock_{kTen};
};

// Minutes step from 1 to 59, and one more up becomes 1 hour. Hours stop at 24, and one down from 1
// hour gives 59 minutes. Counts out of range land on the nearest allowed value, so 75 minutes up
// gives 1 hour and 40 hours up gives 24.
TEST(ImpulseSteps, PeriodRunsThroughMinutesThenHours) {
  struct Case {
    int64_t count;
    bool hour;
    bool up;
    int64_t want_count;
    bool want_hour;
  };
  const Case cases[] = {
      {1, false, true, 2, false},
      {58, false, true, 59, false},
      {59, false, true, 1, true},
      {75, false, true, 1, true},
      {1, true, true, 2, true},
      {23, true, true, 24, true},
      {24, true, true, 24, true},
      {40, true, true, 24, true},
      {5, false, false, 4, false},
      {1, false, false, 1, false},
      {0, false, false, 1, false},
      {2, true, false, 1, true},
      {1, true, false, 59, false},
      {0, true, false, 59, false},
      {std::numeric_limits<int64_t>::max(), false, true, 1, true},
      {std::numeric_limits<int64_t>::max(), true, true, 24, true},
      {std::numeric_limits<int64_t>::min(), true, false, 59, false},
      {std::numeric_limits<int64_t>::min(), false, false, 1, false},
  };
  for (const Case& c : cases) {
    ImpulsePref p;
    p.TFCount = c.count;
    p.Hour = c.hour;
    p.ChangeImpulseTFCount(c.up);
    // The message names the failing row, for example "59m up".
    EXPECT_EQ(p.TFCount, c.want_count)
        << c.count << (c.hour ? "h" : "m") << (c.up ? " up" : " down");
    EXPECT_EQ(p.Hour, c.want_hour) << c.count << (c.hour ? "h" : "m") << (c.up ? " up" : " down");
  }

  // Switching from minutes to hours resets the count, while switching from hours to minutes keeps
  // it (5 stays 5).
  ImpulsePref m{false, 37, false, 0, 0, 0, 0, 0};
  m.ChangeImpulseHourMode();
  EXPECT_EQ(m.TFCount, 1);  // minutes to hours always starts at 1 hour
  EXPECT_TRUE(m.Hour);
  ImpulsePref h{false, 5, true, 0, 0, 0, 0, 0};
  h.ChangeImpulseHourMode();
  EXPECT_EQ(h.TFCount, 5);
  EXPECT_FALSE(h.Hour);
}

TEST(SectionSteps, TogglesReturnThePreviousState) {
  DmaPref d;
  // ChangeOn returns the value before the flip, so the first call on a default DmaPref returns
  // false and leaves On true.
  EXPECT_FALSE(d.ChangeOn());
  EXPECT_TRUE(d.On);
  EXPECT_TRUE(d.ChangeOn());
  EXPECT_FALSE(d.On);
  d.ChangeShowLevels();
  d.ChangeShowCrosshair();
  EXPECT_EQ(d, (DmaPref{false, true, true, 0, ""}));
  AbsorbPref a;
  EXPECT_FALSE(a.ChangeOn());
  a.ChangeIsQuote();
  a.ChangeShowLevels();
  a.ChangeShowCrosshair();
  EXPECT_EQ(a, (AbsorbPref{true, true, true, true, 0, ""}));
}

// ---- times ----

TEST_F(SettingsClockTest, NextForecasteTime) {
  // Now lies 30.5 s into kTen's minute, yet an anchor at kTen still returns kTen. The grid is
  // compared with the start of the current minute, not with now.
  const int64_t now = kTen + 30'500;  // half a minute into 10:00
  clock_.SetMs(now);
  const int64_t step = 15 * ext::kMinuteMs;
  struct Case {
    const char* name;
    int64_t ts, step_min;
    int64_t want;
  };
  const int64_t kMax = std::numeric_limits<int64_t>::max();
  const int64_t kMin = std::numeric_limits<int64_t>::min();
  // A zero anchor, a step of zero or below, or a next point beyond int64 all return 0. Three and a
  // half steps back lands half a step, 7.5 minutes, after kTen.
  const Case cases[] = {
      {"no anchor", 0, 15, 0},
      {"no step", kTen, 0, 0},
      {"negative step", kTen - 10 * step, -15, 0},
      {"anchor in the future", kTen + 7 * step + 1, 15, kTen + 7 * step + 1},
      {"anchor at the current minute", kTen, 15, kTen},
      {"three and a half steps back", kTen - 3 * step - step / 2, 15, kTen + step / 2},
      {"exactly three steps back", kTen - 3 * step, 15, kTen},
      {"one ms after a grid point", kTen - step + 1, 15, kTen + 1},
      {"a year back in minutes", kTen - 525600 * ext::kMinuteMs - 1, 1, kTen + ext::kMinuteMs - 1},
      {"step beyond the int64 range", kTen - 1, kMax, 0},
      {"next point beyond the int64 range", kTen - 1, kMax / ext::kMinuteMs, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ForecastPref f;
    f.TS = c.ts;
    f.StepMin = c.step_min;
    EXPECT_EQ(f.NextForecasteTime(), c.want);
  }

  // Against a plain walk along the grid.
  for (int64_t step_min : {1, 7, 60, 1440}) {
    // The back values straddle a minute boundary (59,999, 60,000 and 60,001 ms) to catch
    // off-by-one rounding.
    for (int64_t back : {0LL, 1LL, 59'999LL, 60'000LL, 60'001LL, 10'000'000LL, 987'654'321LL}) {
      ForecastPref f;
      f.TS = kTen - back;
      f.StepMin = step_min;
      int64_t want = f.TS;
      while (want < kTen) want += step_min * ext::kMinuteMs;
      EXPECT_EQ(f.NextForecasteTime(), want) << step_min << " " << back;
    }
  }

  // The oldest anchor still lands on its grid within one step of now.
  ForecastPref oldest;
  // Even the smallest anchor with a one-minute step must land within the minute after kTen, which
  // needs the distance to now to be computed without overflow.
  oldest.TS = kMin;
  oldest.StepMin = 1;
  const int64_t got = oldest.NextForecasteTime();
  EXPECT_GE(got, kTen);
  EXPECT_LT(got, kTen + ext::kMinuteMs);
}

TEST(RulerDraw, LeftRightModuleTS) {
  RulerDraw r;
  // The endpoints come in reverse order and carry fractions. kTen − 1 rounds down to kTen − 60,000
  // and kTen + 90,500.9 rounds down to kTen + 60,000.
  r.Line = L(static_cast<double>(kTen + 90'500) + 0.9, 1, static_cast<double>(kTen - 1), 2);
  EXPECT_EQ(r.GetLeftRightModuleTS(), std::make_pair(kTen - ext::kMinuteMs, kTen + ext::kMinuteMs));
  r.Line = L(static_cast<double>(kTen), 1, static_cast<double>(kTen + 59'999), 2);
  // Both ends inside the same minute give an equal pair.
  EXPECT_EQ(r.GetLeftRightModuleTS(), std::make_pair(kTen, kTen));
}

TEST(ForecastPref, IsEmpty) {
  // A zero in the first or third field makes it empty, but a zero in the second does not.
  EXPECT_TRUE((ForecastPref{0, 5, 5, 0, "", ""}).IsEmpty());
  EXPECT_TRUE((ForecastPref{5, 5, 0, 0, "", ""}).IsEmpty());
  EXPECT_FALSE((ForecastPref{5, 0, 5, 0, "", ""}).IsEmpty());
}

}  // namespace
}  // namespace settings
