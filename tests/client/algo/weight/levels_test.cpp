// Weight levels, smart merges and cluster zones over small stores with chosen deltas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "client/algo/weight/weight.h"
#include "weight_fixture.h"

namespace {

using weight::Merge;
using weight::Weight;
using weight::WeightLevel;
using weighttest::MinuteCandle;
using weighttest::Minutes;
using weighttest::WeightTest;

constexpr int64_t kM = 20'000'000;  // minute of the first entry

int64_t Ms(int64_t minute) { return minute * ext::kMinuteMs; }

struct Want {
  int64_t offset;  // entry = minute kM + offset
  bool isLine;
};

struct LevelCase {
  std::string name;
  std::vector<float> deltas;
  int64_t from, to;  // minute offsets of the view
  int64_t cross;     // minute offset of the crosshair; < 0: crosshair off
  std::vector<Want> want;
};

std::vector<float> Alternating(int count, float magnitude, bool growing) {
  std::vector<float> d;
  for (int i = 0; i < count; ++i) {
    const float m = growing ? static_cast<float>(i + 1) : magnitude;
    d.push_back(i % 2 == 0 ? m : -m);
  }
  return d;
}

TEST_F(WeightTest, WeightLevels) {
  std::vector<Want> strongest;
  for (int64_t i = 15; i < 25; ++i) strongest.push_back({i, true});
  strongest.push_back({24, false});
  std::vector<Want> oldestOfEquals;
  for (int64_t i = 0; i < 10; ++i) oldestOfEquals.push_back({i, true});
  oldestOfEquals.push_back({11, false});

  const LevelCase cases[] = {
      {"four runs, crosshair inside",
       {1, 3, 2, -1, -4, 0, 2, 5, -3},
       0,
       8,
       2,
       {{1, true}, {4, true}, {7, true}, {8, true}, {2, false}, {8, false}}},
      {"only zero deltas", {0, 0, 0}, 0, 2, 1, {{1, false}, {2, false}}},
      {"a run past the range's end is followed to its strongest entry",
       {1, 2, 5, 9, -1},
       0,
       1,
       -1,
       {{3, true}, {1, false}}},
      {"equal extremes: the earliest",
       {2, 2, -1, -3, -3},
       0,
       4,
       -1,
       {{0, true}, {3, true}, {4, false}}},
      {"25 runs: the 10 strongest in time order", Alternating(25, 0, true), 0, 24, -1, strongest},
      {"equal magnitudes at the cut: the oldest", Alternating(12, 5, false), 0, 11, -1,
       oldestOfEquals},
      {"range starting inside a run", {4, 6, 1, -2}, 2, 3, -1, {{2, true}, {3, true}, {3, false}}},
  };
  for (const LevelCase& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<float> prices;
    for (size_t i = 0; i < k.deltas.size(); ++i) prices.push_back(100.0f + static_cast<float>(i));
    Weight w;  // depth 0: the series holds the raw prices and deltas
    w.SetCandles(Minutes(kM, k.deltas, prices));
    const std::vector<WeightLevel> got =
        w.GetDma1Levels(Ms(kM + k.from), Ms(kM + k.to), Ms(kM + k.cross) + 30'000, k.cross >= 0);
    ASSERT_EQ(got.size(), k.want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      const auto e = static_cast<size_t>(k.want[i].offset);
      EXPECT_EQ(got[i], (WeightLevel{Ms(kM + k.want[i].offset), 100.0 + static_cast<double>(e),
                                     k.deltas[e], k.want[i].isLine}))
          << "level " << i;
    }
  }
}

// The levels as the straightforward walk over every entry of the range finds them: the oracle
// the kept runs must equal. minutes holds each entry's minute.
std::vector<WeightLevel> WalkedLevels(const Weight::SeriesCopy& s,
                                      const std::vector<int64_t>& minutes, int64_t from, int64_t to,
                                      int64_t cross, bool showCrosshair) {
  if (s.firstValid < 0) return {};
  const int64_t nowMin = ext::Timestamp() / ext::kMinuteMs;
  const int64_t fromMin = ext::Module(from, ext::kMinuteMs) / ext::kMinuteMs;
  const int64_t toMin = std::min(ext::Module(to, ext::kMinuteMs) / ext::kMinuteMs, nowMin);
  const auto n = static_cast<int64_t>(minutes.size());
  int64_t lo = 0, hi = n - 1;
  while (lo < n && minutes[static_cast<size_t>(lo)] < fromMin) ++lo;
  while (hi >= 0 && minutes[static_cast<size_t>(hi)] > toMin) --hi;
  if (hi < lo) return {};
  auto at = [&](int64_t i) { return s.values[static_cast<size_t>(i)]; };
  auto level = [&](int64_t i, bool isLine) {
    return WeightLevel{minutes[static_cast<size_t>(i)] * ext::kMinuteMs, at(i).WeightPrice,
                       at(i).Delta, isLine};
  };
  std::vector<WeightLevel> levels;
  for (int64_t i = std::max(lo, s.firstValid); i <= hi;) {
    const double d = at(i).Delta;
    if (!(d > 0) && !(d < 0)) {
      ++i;
      continue;
    }
    int64_t best = i, j = i;
    while (j + 1 < n && (d > 0 ? at(j + 1).Delta > 0 : at(j + 1).Delta < 0)) {
      ++j;
      if (d > 0 ? at(j).Delta > at(best).Delta : at(j).Delta < at(best).Delta) best = j;
    }
    levels.push_back(level(best, true));
    i = j + 1;
  }
  std::stable_sort(levels.begin(), levels.end(), [](const WeightLevel& a, const WeightLevel& b) {
    return std::fabs(a.Delta) > std::fabs(b.Delta);
  });
  if (levels.size() > 10) levels.resize(10);
  std::stable_sort(levels.begin(), levels.end(),
                   [](const WeightLevel& a, const WeightLevel& b) { return a.TS < b.TS; });
  auto priced = [&](int64_t k) { return k >= s.firstValid && !std::isnan(at(k).WeightPrice); };
  if (showCrosshair) {
    const int64_t cm = ext::Module(cross, ext::kMinuteMs) / ext::kMinuteMs;
    const auto it = std::find(minutes.begin(), minutes.end(), cm);
    const int64_t k = it == minutes.end() ? -1 : it - minutes.begin();
    if (k >= 0 && priced(k)) levels.push_back(level(k, false));
  }
  if (priced(hi)) levels.push_back(level(hi, false));
  return levels;
}

// The levels read through the kept runs equal the walk over every entry: all three series, at
// windows from a few minutes to the whole store (starting inside runs, reaching past the
// current time), after live updates of the newest minute, after enough new minutes to extend the
// runs, and after a setting change that recomputes a series.
TEST_F(WeightTest, LevelsEqualTheWalkOverEveryEntry) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> price(90.0f, 110.0f);
  std::uniform_int_distribution<int> len(1, 40);
  std::uniform_real_distribution<float> size(0.5f, 20.0f);
  std::bernoulli_distribution gap(0.1);
  std::vector<int64_t> minutes;
  std::vector<market::Candle> candles;
  int64_t m = kM;
  float sign = 1;
  auto next = [&] {
    // Runs of 1 to 40 minutes of one sign, now and then a zero delta.
    const int run = len(rng);
    std::vector<market::Candle> out;
    for (int k = 0; k < run; ++k) {
      if (gap(rng)) ++m;
      const float d = k == run / 2 && run > 30 ? 0.0f : sign * size(rng);
      out.push_back(MinuteCandle(m, price(rng), d));
      ++m;
    }
    sign = -sign;
    return out;
  };
  while (candles.size() < 8000) {
    for (const market::Candle& c : next()) candles.push_back(c);
  }
  for (const market::Candle& c : candles) minutes.push_back(c.OpenTs / ext::kMinuteMs);

  Weight w;
  w.SetDma1(0);
  w.SetDma2(9);
  w.SetAbsorb(40);
  w.SetCandles(candles);
  clock_.SetMs((minutes.back() + 1) * ext::kMinuteMs);

  auto check = [&](const char* step) {
    SCOPED_TRACE(step);
    const int64_t first = minutes.front(), last = minutes.back();
    const int64_t span = last - first;
    const std::pair<int64_t, int64_t> windows[] = {
        {first, last},
        {first + 7, first + 20},
        {first + span / 3 + 1, first + span / 3 + 5},
        {first + span / 2, last + 100},
        {last - 30, last},
        {last - 3000, last + 5},
        {first - 50, first + 1000},
        {last - 2, last - 2},
    };
    for (const auto& [a, b] : windows) {
      SCOPED_TRACE(testing::Message() << "window " << a - first << ".." << b - first);
      const int64_t from = Ms(a), to = Ms(b) + 59'999;
      const int64_t cross = Ms(a + (b - a) / 2) + 30'000;
      for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(w.GetDma1Levels(from, to, cross, true),
                  WalkedLevels(w.Dma1Series(), minutes, from, to, cross, true));
        EXPECT_EQ(w.GetDma2Levels(from, to, cross, false),
                  WalkedLevels(w.Dma2Series(), minutes, from, to, cross, false));
        EXPECT_EQ(w.GetAbsorbLevels(from, to, cross, true),
                  WalkedLevels(w.AbsorbSeries(), minutes, from, to, cross, true));
      }
    }
  };
  check("built");
  // The newest minute again, first with the other sign, then with its own.
  market::Candle last = candles.back();
  for (const float d : {-500.0f, 3.0f, 700.0f}) {
    last = MinuteCandle(minutes.back(), price(rng), d);
    w.AppendOrUpdateCandle(last);
    check("newest minute rewritten");
  }
  // Enough new minutes to extend the kept runs, with checks on the way.
  for (int batch = 0; batch < 60; ++batch) {
    for (const market::Candle& c : next()) {
      w.AppendOrUpdateCandle(c);
      minutes.push_back(c.OpenTs / ext::kMinuteMs);
    }
    clock_.SetMs((minutes.back() + 1) * ext::kMinuteMs);
    if (batch % 15 == 14) check("new minutes");
  }
  w.RecalcDma2(3);
  check("a setting change");
  w.RecalcAbsorb(15);
  check("another setting change");
}

TEST_F(WeightTest, CrosshairOnAMissingMinuteAddsNoLevel) {
  Weight w;
  w.SetCandles(
      std::vector<market::Candle>{MinuteCandle(kM, 100, 1), MinuteCandle(kM + 2, 101, -1)});
  const std::vector<WeightLevel> got = w.GetDma1Levels(Ms(kM), Ms(kM + 2), Ms(kM + 1), true);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got.back(), (WeightLevel{Ms(kM + 2), 101, -1, false}));
}

TEST_F(WeightTest, LevelsBeforeTheFirstValidEntryAreLeftOut) {
  Weight w;
  w.SetDma1(3);  // values from entry 4 on, each the sum of 4 deltas of 1
  w.SetCandles(Minutes(kM, std::vector<float>(10, 1.0f)));
  EXPECT_TRUE(w.GetDma1Levels(Ms(kM), Ms(kM + 2), Ms(kM + 1), true).empty());
  const std::vector<WeightLevel> got = w.GetDma1Levels(Ms(kM), Ms(kM + 6), Ms(kM + 1), true);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (WeightLevel{Ms(kM + 4), 100, 4, true}));
  EXPECT_EQ(got[1], (WeightLevel{Ms(kM + 6), 100, 4, false}));
}

TEST_F(WeightTest, EachLevelReaderUsesItsOwnSeries) {
  Weight w;
  w.SetDma1(1);
  w.SetDma2(2);
  w.SetAbsorb(3);
  w.SetCandles(Minutes(kM, std::vector<float>(10, 1.0f)));
  const int64_t from = Ms(kM), to = Ms(kM + 9);
  EXPECT_EQ(w.GetDma1Levels(from, to, 0, false).back().Delta, 2.0);
  EXPECT_EQ(w.GetDma2Levels(from, to, 0, false).back().Delta, 3.0);
  EXPECT_EQ(w.GetAbsorbLevels(from, to, 0, false).back().Delta, 3.0);
  w.RecalcAbsorb(1e9);
  EXPECT_TRUE(w.GetAbsorbLevels(from, to, 0, false).empty());
}

struct MergeCase {
  std::string name;
  std::vector<int64_t> minutes;
  std::vector<float> deltas;
  std::vector<float> prices;
  int64_t tf;
  std::array<Merge, 3> want;
};

TEST_F(WeightTest, SmartLevels) {
  const MergeCase cases[] = {
      // Runs +3, -3, +4: a run closed by the other sign takes the closing entry's minute, the
      // last keeps its own; the zero delta of minute 103 starts a positive run; of the equal
      // +3 and -3 the newer ranks first.
      {"worked example",
       {100, 101, 102, 103, 104},
       {1, 2, -3, 0, 4},
       {10, 13, 20, 30, 40},
       1,
       {Merge{103, 40, 4}, Merge{103, 20, -3}, Merge{102, (10.0 * 1 + 13.0 * 2) / 3, 3}}},
      {"no bucket width below one minute",
       {100, 101, 102, 103, 104},
       {1, 2, -3, 0, 4},
       {10, 13, 20, 30, 40},
       0,
       {Merge{103, 40, 4}, Merge{103, 20, -3}, Merge{102, 12, 3}}},
      {"two runs leave a zero third",
       {100, 101, 102},
       {1, 1, -5},
       {10, 20, 30},
       1,
       {Merge{102, 30, -5}, Merge{102, 15, 2}, Merge{}}},
      {"only zero deltas: no run has weight", {100, 101}, {0, 0}, {10, 20}, 1, {}},
      // Buckets of 5 minutes from minute 5760, folded whatever the sign (the -1 adds its own
      // weight to the bucket's price), then runs of same-signed buckets.
      {"buckets",
       {5760, 5761, 5762, 5763, 5764, 5767, 5770, 5771, 5775},
       {1, 1, -1, 2, 0, 1, -2, -2, 2},
       {10, 10, 16, 10, 50, 20, 30, 34, 40},
       5,
       {Merge{5775, 32, -4}, Merge{5770, (32.0 + 20.0) / 4, 4}, Merge{5775, 40, 2}}},
      {"a bucket before the anchor minute moves up to it",
       {5758, 5761},
       {1, 3},
       {10, 20},
       5,
       {Merge{5760, 17.5, 4}, Merge{}, Merge{}}},
      // A bucket whose deltas cancel has no weight and brings no price into its run.
      {"cancelled bucket",
       {5760, 5761, 5765},
       {1, -1, 2},
       {10, 20, 40},
       5,
       {Merge{5760, 40, 2}, Merge{}, Merge{}}},
      {"weightless bucket",
       {5760, 5761, 5765},
       {0, 0, 2},
       {10, 20, 40},
       5,
       {Merge{5760, 40, 2}, Merge{}, Merge{}}},
  };
  for (const MergeCase& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<market::Candle> c;
    for (size_t i = 0; i < k.minutes.size(); ++i)
      c.push_back(MinuteCandle(k.minutes[i], k.prices[i], k.deltas[i]));
    Weight w;
    w.SetCandles(c);
    const std::array<Merge, 3> got =
        w.GetSmartLevel(Ms(k.minutes.front()), Ms(k.minutes.back()), k.tf);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(got[i].TS, k.want[i].TS) << i;
      EXPECT_DOUBLE_EQ(got[i].WeightPrice, k.want[i].WeightPrice) << i;
      EXPECT_EQ(got[i].Delta, k.want[i].Delta) << i;
    }
  }
  Weight empty;
  EXPECT_EQ(empty.GetSmartLevel(0, Ms(kM), 1), (std::array<Merge, 3>{}));
}

TEST_F(WeightTest, SmartLevelRangeIsNotCutAtTheCurrentTime) {
  Weight w;
  w.SetCandles(Minutes(kM, {1, -2, 3}));
  clock_.SetMs(Ms(kM));
  const std::array<Merge, 3> got = w.GetSmartLevel(Ms(kM), Ms(kM + 2) + 59'999, 1);
  EXPECT_EQ(got[0].Delta, 3.0);
}

TEST_F(WeightTest, ClusterZones) {
  Weight w;
  w.SetCandles(std::vector<market::Candle>{MinuteCandle(kM, 100, 2), MinuteCandle(kM + 1, 105, -3),
                                           MinuteCandle(kM + 2, 110, 1),
                                           MinuteCandle(kM + 3, 120, 4)});
  std::vector<settings::ClusterItem> items = {
      {95, 105, 1, 1},  // bounds are strict: 105 is outside; sums are added to, not reset
      {100, 110, 0, 0},
      {99, 111, 0, 0},
      {100, 100, 0, 0},
  };
  items = w.CalcClusterZones(Ms(kM), Ms(kM + 2) + 59'999, items);
  EXPECT_EQ(items[0], (settings::ClusterItem{95, 105, 3, 201}));
  EXPECT_EQ(items[1], (settings::ClusterItem{100, 110, -3, -315}));
  EXPECT_EQ(items[2], (settings::ClusterItem{99, 111, 0, -5}));
  EXPECT_EQ(items[3], (settings::ClusterItem{100, 100, 0, 0}));
  // A range without entries changes nothing.
  const auto same = w.CalcClusterZones(Ms(kM + 10), Ms(kM + 20), items);
  EXPECT_EQ(same, items);
}

}  // namespace
