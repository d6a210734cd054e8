// Smart levels from chosen runs, from a weight store, and the zone's bounds and levels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "client/algo/smartlevel/smartlevel.h"
#include "client/algo/weight/weight_fixture.h"

namespace {

using settings::SmartLevelItem;
using smartlevel::FromRuns;
using weight::Merge;

constexpr int32_t kM = 20'000'000;  // a minute since 1970
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();

int64_t Ms(int64_t minute) { return minute * ext::kMinuteMs; }

SmartLevelItem Dashed(const char* name, float segment, double delta, double price, int64_t minute) {
  return {true, delta, 0, price, Ms(minute), name, true, segment, 4.0f};
}

SmartLevelItem Solid(const char* name, double delta, double price, int64_t minute) {
  return {true, delta, 0, price, Ms(minute), name, false, 0.0f, 0.0f};
}

std::vector<std::string> Names(const std::vector<SmartLevelItem>& levels) {
  std::vector<std::string> out;
  for (const auto& l : levels) out.push_back(l.Name);
  return out;
}

TEST(SmartLevel, FromRuns) {
  struct Case {
    std::string name;
    std::array<Merge, 3> runs;  // strongest first
    bool zone;
    std::vector<SmartLevelItem> want;
  };
  const Case cases[] = {
      // Oldest first in time: 100 (+50), 110 (-150), 130 (+100). Newest to oldest a = 130,
      // b = 110, c = 100: P1 = (130 x 100 + 110 x 150) / 250, P2 = (110 x 150 + 100 x 50) /
      // 200; P2's |delta| 100 puts it before P1's 50.
      {"three runs with their pairs",
       {{{kM + 10, 110, -150}, {kM + 20, 130, 100}, {kM, 100, 50}}},
       false,
       {Dashed(" HI-Liq", 4, -150, 110, kM + 10), Dashed(" MD-Liq", 3, 100, 130, kM + 20),
        Dashed(" LO-Liq", 2, 50, 100, kM), Solid(" P2-Liq", -100, 107.5, kM + 10),
        Solid(" P1-Liq", -50, 118, kM + 20)}},
      {"the zone draws its strongest level with a longer dash",
       {{{kM + 10, 110, -150}, {kM + 20, 130, 100}, {kM, 100, 50}}},
       true,
       {Dashed(" HI-Liq", 6, -150, 110, kM + 10), Dashed(" MD-Liq", 3, 100, 130, kM + 20),
        Dashed(" LO-Liq", 2, 50, 100, kM), Solid(" P2-Liq", -100, 107.5, kM + 10),
        Solid(" P1-Liq", -50, 118, kM + 20)}},
      {"two runs: no pairs",
       {{{kM + 3, 120, 9}, {kM + 1, 100, -4}, {}}},
       false,
       {Dashed(" HI-Liq", 4, 9, 120, kM + 3), Dashed(" MD-Liq", 3, -4, 100, kM + 1)}},
      {"no runs", {{{}, {}, {}}}, false, {}},
      {"a missing place keeps the others' rows",
       {{{0, 120, 9}, {kM + 1, 100, -4}, {kM + 2, 90, 3}}},
       false,
       {Dashed(" MD-Liq", 3, -4, 100, kM + 1), Dashed(" LO-Liq", 2, 3, 90, kM + 2)}},
      {"a run before 1970 counts as missing",
       {{{-5, 120, 9}, {kM + 1, 100, -4}, {kM + 2, 90, 3}}},
       false,
       {Dashed(" MD-Liq", 3, -4, 100, kM + 1), Dashed(" LO-Liq", 2, 3, 90, kM + 2)}},
      // Equal and opposite neighbours cancel: both pairs have delta 0 and keep P1 first.
      {"pairs of cancelling runs keep their order",
       {{{kM + 2, 120, 100}, {kM + 1, 110, -100}, {kM, 100, 100}}},
       false,
       {Dashed(" HI-Liq", 4, 100, 120, kM + 2), Dashed(" MD-Liq", 3, -100, 110, kM + 1),
        Dashed(" LO-Liq", 2, 100, 100, kM), Solid(" P1-Liq", 0, 115, kM + 2),
        Solid(" P2-Liq", 0, 105, kM + 1)}},
      // Two runs of the same minute (a run closed by the entry that starts the next one):
      // the stronger counts as the newer. a = 200 (+4), b = 100 (-3), c = 150 (+3).
      {"runs of the same minute keep their strength order",
       {{{kM + 3, 200, 4}, {kM + 3, 100, -3}, {kM + 2, 150, 3}}},
       false,
       {Dashed(" HI-Liq", 4, 4, 200, kM + 3), Dashed(" MD-Liq", 3, -3, 100, kM + 3),
        Dashed(" LO-Liq", 2, 3, 150, kM + 2), Solid(" P1-Liq", 1, 1100.0 / 7.0, kM + 3),
        Solid(" P2-Liq", 0, 125, kM + 3)}},
      // A run without a usable price or delta is left out like a missing one.
      {"a NaN price counts as missing",
       {{{kM + 3, kNaN, 9}, {kM + 1, 100, -4}, {kM + 2, 90, 3}}},
       false,
       {Dashed(" MD-Liq", 3, -4, 100, kM + 1), Dashed(" LO-Liq", 2, 3, 90, kM + 2)}},
      {"an infinite delta counts as missing",
       {{{kM + 3, 120, kInf}, {kM + 1, 100, -4}, {kM + 2, 90, kNaN}}},
       false,
       {Dashed(" MD-Liq", 3, -4, 100, kM + 1)}},
      // Weights too large for a double: the pair prices are inf / inf and are left out.
      {"pairs without a finite price are left out",
       {{{kM + 2, 120, 1e308}, {kM + 1, 110, 1e308}, {kM, 100, 1e308}}},
       false,
       {Dashed(" HI-Liq", 4, 1e308, 120, kM + 2), Dashed(" MD-Liq", 3, 1e308, 110, kM + 1),
        Dashed(" LO-Liq", 2, 1e308, 100, kM)}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    EXPECT_EQ(FromRuns(tc.runs, tc.zone), tc.want);
  }
}

TEST(SmartLevel, StepMinutes) {
  struct Case {
    int64_t count, unit, want;
  };
  const Case cases[] = {
      {1, 60'000, 1},
      {5, 3'600'000, 300},
      {4, 604'800'000, 40'320},
      {59'999, 1, 1},  // a unit below a minute: whole-number division gives 0
      {1, 1'000, 1},
      {0, 60'000, 1},
      {-3, 60'000, 1},
      {kMax64, 60'000, kMax64 / 60'000},  // overflow saturates
      {kMax64, -2, 1},
      {std::numeric_limits<int64_t>::min(), -1, kMax64 / 60'000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(smartlevel::StepMinutes(c.count, c.unit), c.want) << c.count << " x " << c.unit;
  }
}

using SmartLevelStore = weighttest::WeightTest;

// Oldest first: +50 at 100, -150 at 110, +100 at 130, then -1: four runs, each closed by the
// next minute, so the three strong ones lie one minute apart.
std::vector<market::Candle> ExampleMinutes(int64_t first) {
  return weighttest::Minutes(first, {50, -150, 100, -1}, {100, 110, 130, 130});
}

TEST_F(SmartLevelStore, LevelsOfTheWeightStore) {
  weight::Weight w;
  w.SetCandles(ExampleMinutes(kM));
  const auto levels = smartlevel::GetSmartLevel(w, Ms(kM), Ms(kM + 3), 1);
  EXPECT_EQ(Names(levels),
            (std::vector<std::string>{" HI-Liq", " MD-Liq", " LO-Liq", " P2-Liq", " P1-Liq"}));
  ASSERT_EQ(levels.size(), 5u);
  EXPECT_EQ(levels[3].SmartPrice, 107.5);
  EXPECT_EQ(levels[4].SmartPrice, 118);
  // A period of 0 or below is taken as one minute.
  EXPECT_EQ(smartlevel::GetSmartLevel(w, Ms(kM), Ms(kM + 3), 0), levels);
  EXPECT_EQ(smartlevel::GetSmartLevel(w, Ms(kM), Ms(kM + 3), -60), levels);
  // An empty store has no levels.
  weight::Weight empty;
  EXPECT_TRUE(smartlevel::GetSmartLevel(empty, Ms(kM), Ms(kM + 3), 1).empty());
}

TEST(SmartLevelZone, Keys) {
  settings::SmartLevelItem kept;
  kept.Name = " kept";
  const settings::SmartLevelZone start{false, 0, 0, {kept}};

  // The left bound alone leaves no span; the right one after it makes one.
  auto z = smartlevel::ZoneLeftAt(start, 1'000.9);
  EXPECT_EQ(z, (settings::SmartLevelZone{true, 1'000, 0, {kept}}));
  EXPECT_FALSE(smartlevel::HasSpan(z));
  z = smartlevel::ZoneRightAt(z, 2'000.7);
  EXPECT_EQ(z, (settings::SmartLevelZone{true, 1'000, 2'000, {kept}}));
  EXPECT_TRUE(smartlevel::HasSpan(z));
  // Moving the left bound onto the right one closes the span.
  EXPECT_FALSE(smartlevel::HasSpan(smartlevel::ZoneLeftAt(z, 2'000.2)));
  // Times without a value are truncated defined: NaN to 0, infinities to the limits.
  EXPECT_EQ(smartlevel::ZoneLeftAt(z, kNaN).LeftZoneI, 0);
  EXPECT_EQ(smartlevel::ZoneRightAt(z, kInf).RightZoneI, kMax64);

  struct Case {
    std::string name;
    double origin, target;
    int64_t left, right;
  };
  const Case cases[] = {
      {"earlier extreme first", 1'000.5, 5'000.2, 1'000, 65'000},
      {"later extreme first, within a minute", 5'000, 1'000, 5'000, 61'000},
      {"later extreme first", 200'000, 100'000, 100'000, 260'000},
      {"no wrap past the largest time", 1'000, kInf, 1'000, kMax64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const base::Line extremes{{c.origin, 0}, {c.target, 0}};
    EXPECT_EQ(smartlevel::ZoneFromExtremes(start, extremes),
              (settings::SmartLevelZone{true, c.left, c.right, {kept}}));
  }
}

TEST_F(SmartLevelStore, ZoneLevelsCoverTheZoneOnly) {
  // A much stronger run lies after the zone; the zone's levels are those of its own span.
  auto candles = ExampleMinutes(kM);
  const auto later = weighttest::Minutes(kM + 10, {5'000, -1}, {300, 300});
  candles.insert(candles.end(), later.begin(), later.end());
  weight::Weight w;
  w.SetCandles(candles);

  auto z = smartlevel::ZoneLeftAt({}, static_cast<double>(Ms(kM)));
  z = smartlevel::ZoneRightAt(z, static_cast<double>(Ms(kM + 3)) + 0.5);
  ASSERT_TRUE(smartlevel::HasSpan(z));
  z.ZoneItems = smartlevel::GetSmartLevelZone(w, z.LeftZoneI, z.RightZoneI, 1);
  ASSERT_EQ(z.ZoneItems.size(), 5u);
  EXPECT_EQ(z.ZoneItems[0], Dashed(" HI-Liq", 6, -150, 110, kM + 2));
  EXPECT_EQ(z.ZoneItems[3].SmartPrice, 107.5);
  EXPECT_EQ(z.ZoneItems[4].SmartPrice, 118);

  // The visible window over everything finds the later run first.
  const auto all = smartlevel::GetSmartLevel(w, Ms(kM), Ms(kM + 11), 1);
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all[0].MaxSmartDelta, 5'000);
  EXPECT_EQ(all[0].Segment, 4.0f);
}

TEST_F(SmartLevelStore, BucketedPeriod) {
  // Hour buckets fold each hour whatever the signs: +50 and -20 make +30 in the first hour,
  // -70 in the second, +10 in the third (anchored on the Monday grid).
  const int32_t hour = weight::kAnchorMinute + 60 * 1'000;
  std::vector<market::Candle> c = weighttest::Minutes(hour, {50, -20}, {100, 200});
  for (const auto& x : weighttest::Minutes(hour + 60, {-70}, {150})) c.push_back(x);
  for (const auto& x : weighttest::Minutes(hour + 120, {10}, {120})) c.push_back(x);
  weight::Weight w;
  w.SetCandles(c);
  const auto levels = smartlevel::GetSmartLevel(w, Ms(hour), Ms(hour + 121), 60);
  ASSERT_EQ(levels.size(), 5u);
  EXPECT_EQ(levels[0].MaxSmartDelta, -70);
  EXPECT_EQ(levels[1].MaxSmartDelta, 30);
  EXPECT_EQ(levels[2].MaxSmartDelta, 10);
}

}  // namespace
