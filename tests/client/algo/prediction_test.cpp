#include "client/algo/prediction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "client/algo/algo.h"
#include "client/algo/algo_fixture.h"
#include "modules/ext/ext.h"
#include "modules/runtime/worker_pool.h"

namespace algo {
namespace {

using algotest::MinuteTs;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// An extremum confirmed at minute m whose price was reached 30 s before that minute.
ExtremumItem Ext(int64_t m, float price, float weightPrice, float weightDelta) {
  ExtremumItem e;
  e.CompleteTS = MinuteTs(m);
  e.TS = e.CompleteTS - 30'000;
  e.Price = price;
  e.WeightPrice = weightPrice;
  e.WeightDelta = weightDelta;
  e.Type = ExtremumHigh;
  return e;
}

TEST(PredictionLines, ExactGroup) {
  // Base point: price (3*110 + 2*106 + 3*108) / 8 = 108.25, time midway between e4 and the
  // weighted time of e3/e4 (minute 3): minute 1.5. Slope 3.75 over 10.5 minutes.
  const std::vector<ExtremumItem> e = {Ext(0, 100, 100, 1), Ext(4, 110, 108, -3),
                                       Ext(8, 104, 106, 2), Ext(12, 112, 110, -3),
                                       Ext(16, 106, 105, 1)};
  const auto lines = PredictionLines(e);
  ASSERT_EQ(lines.size(), 1u);
  const PredictionItem& p = lines[0];
  EXPECT_EQ(p.RTFromTS, MinuteTs(12));
  EXPECT_EQ(p.RTFromPrice, 112.0f);
  EXPECT_EQ(p.FromTS, MinuteTs(16));
  EXPECT_EQ(p.ToTS, MinuteTs(16) + 100'000'000);
  EXPECT_EQ(p.FromPrice, 113.428574f);  // 112 + 3.75 * 4 / 10.5
  EXPECT_EQ(p.ToPrice, 708.666687f);
  EXPECT_EQ(p.PType, 0);
  EXPECT_EQ(p.CountHits, 0);
  EXPECT_FALSE(p.Undefined);
  EXPECT_EQ(p.Line(), (base::Line{{static_cast<double>(MinuteTs(16)), 113.428574f},
                                  {static_cast<double>(MinuteTs(16) + 100'000'000), 708.666687f}}));
}

TEST(PredictionLines, SinglePrecisionWhereItIsSingle) {
  // Values that round differently in double: the weighted price is a float, the slope and
  // both ends are computed in double and rounded to float.
  const std::vector<ExtremumItem> e = {
      Ext(0, 100.1f, 100.3f, 1.7f), Ext(7, 103.7f, 102.9f, -2.3f), Ext(11, 101.3f, 101.9f, 0.9f),
      Ext(19, 104.9f, 103.3f, -1.1f), Ext(23, 102.2f, 102.8f, 0.6f)};
  const auto lines = PredictionLines(e);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].FromPrice, 105.396126f);
  EXPECT_EQ(lines[0].ToPrice, 312.114532f);  // a double weighted price gives 312.114227
}

TEST(PredictionLines, OneLinePerGroupOfFive) {
  std::vector<ExtremumItem> e;
  for (int64_t i = 0; i < 9; ++i) {
    e.push_back(Ext(4 * i, i % 2 ? 110.0f : 100.0f, 105.0f + static_cast<float>(i), 1.0f));
  }
  for (size_t n = 0; n <= e.size(); ++n) {
    const auto lines = PredictionLines(std::span(e).first(n));
    ASSERT_EQ(lines.size(), n < 5 ? 0 : n - 4) << n;
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].FromTS, e[i + 4].CompleteTS);
      EXPECT_EQ(lines[i].RTFromTS, e[i + 3].CompleteTS);
    }
  }
}

TEST(PredictionLines, LinesWithoutSlopeStayMarked) {
  struct Case {
    const char* name;
    std::vector<ExtremumItem> group;
  };
  const std::vector<Case> cases = {
      {"e1..e3 weigh nothing",
       {Ext(0, 100, 100, 1), Ext(4, 110, 108, 0), Ext(8, 104, 106, 0), Ext(12, 112, 110, 0),
        Ext(16, 106, 105, 1)}},
      {"e3 and e4 weigh nothing",
       {Ext(0, 100, 100, 0), Ext(4, 110, 108, 0), Ext(8, 104, 106, 2), Ext(12, 112, 110, -3),
        Ext(16, 106, 105, 1)}},
      {"reference time equals the base time",
       {Ext(12, 100, 100, 0), Ext(12, 110, 108, 1), Ext(12, 104, 106, 2), Ext(12, 112, 110, -3),
        Ext(16, 106, 105, 1)}},
      {"infinite weight",
       {Ext(0, 100, 100, 1), Ext(4, 110, 108, kInf), Ext(8, 104, 106, 2), Ext(12, 112, 110, -3),
        Ext(16, 106, 105, 1)}},
      {"price not a number",
       {Ext(0, 100, 100, 1), Ext(4, 110, 108, -3), Ext(8, 104, 106, 2), Ext(12, kNaN, 110, -3),
        Ext(16, 106, 105, 1)}},
      {"end beyond the float range",
       {Ext(0, 100, 100, 1), Ext(4, 110, 108, -3), Ext(8, 104, 106, 2), Ext(12, 3e38f, -3e38f, -3),
        Ext(16, 106, 105, 1)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ExtremumItem> all = c.group;
    for (int64_t m = 20; m <= 36; m += 4) all.push_back(Ext(m, 100, 101, 1));
    const Prediction p = BuildPrediction(all, 5, 0, 10);
    ASSERT_EQ(p.Predictions.size(), 6u);
    const PredictionItem& bad = p.Predictions[0];
    EXPECT_TRUE(bad.Undefined);
    EXPECT_TRUE(std::isnan(bad.FromPrice));
    EXPECT_TRUE(std::isnan(bad.ToPrice));
    EXPECT_EQ(bad.CountHits, 0);
    EXPECT_EQ(bad.FromTS, MinuteTs(16));  // keeps its place and times
    EXPECT_EQ(bad.ToTS, MinuteTs(16) + kPredictionSpanMs);
    EXPECT_FALSE(p.Predictions.back().Undefined);  // a later group without the bad values
    EXPECT_EQ(p.Predictions.back().FromTS, MinuteTs(36));
  }
}

TEST(CountHits, BoundsAreInclusive) {
  // The line from (1000, 100) to (3000, 300); a 50 % band.
  struct Case {
    int64_t ts;
    float price;
    int64_t hits;
  };
  const Case cases[] = {
      {1000, 50, 1},  {1000, 150, 1}, {1000, 49.99f, 0}, {1000, 150.01f, 0},
      {2000, 100, 1}, {2000, 300, 1}, {2000, 99.99f, 0}, {3000, 450, 1},
      {3000, 150, 1}, {3001, 300, 0}, {999, 100, 0},     {2500, 250, 1},
  };
  for (const Case& c : cases) {
    ExtremumItem e;
    e.TS = c.ts;
    e.CompleteTS = c.ts + 1'000'000;  // the time test uses TS
    e.Price = c.price;
    const std::vector<ExtremumItem> items = {e};
    EXPECT_EQ(CountHits(items, 1000, 100, 3000, 300, 50), c.hits) << c.ts << " " << c.price;
    EXPECT_EQ(CountHits(items, 3000, 300, 1000, 100, 50), c.hits) << "reversed " << c.ts;
  }
}

TEST(BuildPrediction, HitsOnTheBackwardExtension) {
  // A flat line at 80 (e1's price equals the weighted price); deviation 25 with filter 2 is a
  // 12.5 % band: [70, 90].
  const std::vector<ExtremumItem> all = {
      Ext(0, 70, 1, 1),      Ext(4, 90, 1, 1),   Ext(8, 69.99f, 1, 1),
      Ext(12, 90.01f, 1, 1), Ext(16, 85, 1, 1),  Ext(20, 75, 80, 2),
      Ext(24, 85, 80, -1),   Ext(28, 80, 80, 3), Ext(32, 100, 120, 5),
  };
  const Prediction p = BuildPrediction(all, 25, 0, 2);
  EXPECT_EQ(p.Deviation, 25.0f);
  ASSERT_EQ(p.Predictions.size(), 5u);
  const PredictionItem& last = p.Predictions.back();
  EXPECT_EQ(last.FromPrice, 80.0f);
  EXPECT_EQ(last.ToPrice, 80.0f);
  EXPECT_EQ(last.CountHits, 6);  // 70, 90, 85, 75, 85, 80; not 69.99, 90.01 or 100
}

TEST(BuildPrediction, DepthTakesTheNewestAndCountsAgainstAll) {
  std::vector<ExtremumItem> all;
  for (int64_t i = 0; i < 40; ++i) {
    // A nearly flat market: most extremums lie within the band of every line.
    const float wiggle = 0.1f * static_cast<float>(i % 3);
    all.push_back(Ext(4 * i, 100.0f + wiggle, 100.0f + 0.1f * static_cast<float>(i % 2), 1.0f));
  }
  const Prediction deep = BuildPrediction(all, 5, 0, 10);
  const Prediction three = BuildPrediction(all, 5, 3, 10);
  ASSERT_EQ(deep.Predictions.size(), 36u);
  ASSERT_EQ(three.Predictions.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    // The same lines as the newest ones of depth 0, hits included: both count against all 40.
    EXPECT_EQ(three.Predictions[i], deep.Predictions[30 + i]) << i;
  }
  // Counted against the newest ten alone, the same lines find fewer hits.
  const Prediction tenOnly = BuildPrediction(std::span(all).last(10), 5, 3, 10);
  ASSERT_EQ(tenOnly.Predictions.size(), 6u);
  EXPECT_GT(three.Predictions.back().CountHits, tenOnly.Predictions.back().CountHits);

  struct Depth {
    int64_t count;
    size_t lines;
  };
  for (const Depth d : {Depth{1, 2}, Depth{18, 36}, Depth{100, 36}, Depth{-1, 0},
                        Depth{std::numeric_limits<int64_t>::max(), 36},
                        Depth{std::numeric_limits<int64_t>::min(), 0}}) {
    EXPECT_EQ(BuildPrediction(all, 5, d.count, 10).Predictions.size(), d.lines) << d.count;
  }
}

TEST(BuildPrediction, FilterDeviationFallsBackToTheDefault) {
  for (float fd : {0.0f, -3.0f, kNaN, kInf}) {
    EXPECT_EQ(EffectiveFilterDeviation(fd), 10.0f) << fd;
  }
  EXPECT_EQ(EffectiveFilterDeviation(2.5f), 2.5f);
  // A zero filter from a file counts as 10: the same hits as the default, not an infinite band.
  std::vector<ExtremumItem> all;
  for (int64_t i = 0; i < 12; ++i) {
    all.push_back(Ext(4 * i, 100.0f + static_cast<float>(i % 4), 101.0f, 1.0f));
  }
  EXPECT_EQ(BuildPrediction(all, 5, 0, 0).Predictions, BuildPrediction(all, 5, 0, 10).Predictions);
}

// The kept prediction must equal the full count at every step of a growing tracker, at every
// depth and filter, and start over when the list was replaced or the band changed.
TEST(PredictionCache, EqualsTheFullCount) {
  runtime::WorkerPool pool(2);
  Algo a(pool);
  const auto candles = algotest::Walk(2 * ext::kDayMinutes, 5);
  const size_t head = candles.size() / 4;
  a.UpdateNewHistory(std::span(candles).first(head));
  struct Ask {
    float deviation;
    int64_t count;
    float filter;
  };
  const Ask asks[] = {{0.5f, 0, 10}, {0.5f, 3, 10},  {0.5f, 0, 2},    {1.0f, 0, 10},
                      {1.0f, 1, 0},  {0.5f, -1, 10}, {0.5f, 500, 10}, {0.5f, 0, 10}};
  size_t checked = 0;
  auto check = [&](const char* stage) {
    for (const Ask& q : asks) {
      const auto all = a.GetExtremum(q.deviation, 0);
      ASSERT_TRUE(all);
      const Prediction want = BuildPrediction(*all, q.deviation, q.count, q.filter);
      const Prediction got = a.GetPrediction(q.deviation, q.count, q.filter);
      ASSERT_EQ(got.Deviation, want.Deviation) << stage;
      ASSERT_EQ(got.Predictions, want.Predictions)
          << stage << " dev " << q.deviation << " count " << q.count << " filter " << q.filter
          << " extremums " << all->size();
      checked += got.Predictions.size();
    }
  };
  check("history");
  // Live minutes in uneven steps: several new extremums at once and none at all.
  for (size_t i = head; i < candles.size();) {
    const size_t n = std::min<size_t>(1 + (i * 7) % 97, candles.size() - i);
    a.Update(std::span(candles).subspan(i, n));
    i += n;
    check("live");
  }
  EXPECT_GT(checked, 1000u);
  // A rebuild from another market of about the same size replaces every list.
  a.UpdateNewHistory(algotest::Walk(2 * ext::kDayMinutes, 9));
  check("rebuild");
  a.ResetToNewAsset();
  check("reset");
}

TEST(PredictionCache, SameSizeNewGeneration) {
  std::vector<ExtremumItem> first;
  std::vector<ExtremumItem> second;
  for (int64_t i = 0; i < 12; ++i) {
    const float wiggle = static_cast<float>(i % 3);
    first.push_back(Ext(4 * i, 100.0f + wiggle, 101.0f, 1.0f + wiggle));
    second.push_back(Ext(4 * i + 1, 100.0f - wiggle, 99.0f, 2.0f));
  }
  PredictionCache cache;
  EXPECT_EQ(cache.Get(first, 1, 5, 0, 10).Predictions,
            BuildPrediction(first, 5, 0, 10).Predictions);
  EXPECT_EQ(cache.Get(second, 2, 5, 0, 10).Predictions,
            BuildPrediction(second, 5, 0, 10).Predictions);
  EXPECT_EQ(cache.Get(second, 2, 5, 0, 1).Predictions,
            BuildPrediction(second, 5, 0, 1).Predictions);
}

// Hub times need not grow: an extremum appended with an earlier time lies on the older lines'
// backward extensions and adds to their hits.
TEST(PredictionCache, AnAppendedExtremumCountsOnOlderLines) {
  std::vector<ExtremumItem> all = {
      Ext(0, 70, 1, 1),      Ext(4, 90, 1, 1),   Ext(8, 69.99f, 1, 1),
      Ext(12, 90.01f, 1, 1), Ext(16, 85, 1, 1),  Ext(20, 75, 80, 2),
      Ext(24, 85, 80, -1),   Ext(28, 80, 80, 3), Ext(32, 100, 120, 5),
  };
  PredictionCache cache;
  const Prediction before = cache.Get(all, 0, 25, 0, 2);
  EXPECT_EQ(before.Predictions, BuildPrediction(all, 25, 0, 2).Predictions);
  all.push_back(Ext(10, 80, 80, 1));
  const Prediction after = cache.Get(all, 0, 25, 0, 2);
  const Prediction want = BuildPrediction(all, 25, 0, 2);
  EXPECT_EQ(after.Predictions, want.Predictions);
  ASSERT_EQ(want.Predictions.size(), 6u);
  EXPECT_EQ(want.Predictions[4].CountHits, before.Predictions[4].CountHits + 1);
}

// The newest extremum may be taken back and confirmed again with other values while its
// minute forms: the kept lines never take it in, so every call equals the full count.
TEST(PredictionCache, UnsettledNewestItemMayChange) {
  std::vector<ExtremumItem> all;
  for (int64_t i = 0; i < 12; ++i) {
    const float wiggle = static_cast<float>(i % 3);
    const float side = static_cast<float>(10 * (i % 2));
    all.push_back(Ext(4 * i, 100.0f + side + wiggle, 101.0f - wiggle, 1.0f + wiggle));
  }
  PredictionCache cache;
  const std::vector<ExtremumItem> tails[] = {
      {Ext(48, 109, 104, 3)}, {}, {Ext(47, 110, 101, 1)}, {Ext(49, 109.5f, 103, 2)}};
  for (int64_t count : {0, 2}) {
    for (const auto& tail : tails) {
      std::vector<ExtremumItem> now = all;
      now.insert(now.end(), tail.begin(), tail.end());
      EXPECT_EQ(cache.Get(now, all.size(), 0, 5, count, 10).Predictions,
                BuildPrediction(now, 5, count, 10).Predictions)
          << "count " << count << ", tail " << tail.size();
    }
  }
  // Once settled, the item is kept.
  all.push_back(Ext(49, 109.5f, 103, 2));
  EXPECT_EQ(cache.Get(all, 0, 5, 0, 10).Predictions, BuildPrediction(all, 5, 0, 10).Predictions);
}

TEST(GetPrediction, ReadsTheTrackerOfTheDeviation) {
  runtime::WorkerPool pool(2);
  Algo a(pool);
  a.UpdateNewHistory(algotest::Walk(ext::kDayMinutes));
  const auto all = a.GetExtremum(0.5f, 0);
  ASSERT_TRUE(all);
  ASSERT_GE(all->size(), 10u);
  const Prediction p = a.GetPrediction(0.5f, 2, 10);
  EXPECT_EQ(p.Deviation, 0.5f);
  EXPECT_EQ(p.Predictions, BuildPrediction(*all, 0.5f, 2, 10).Predictions);
  EXPECT_EQ(p.Predictions.size(), 4u);

  // No tracker with this deviation; a tracker with fewer than 5 extremums.
  const Prediction none = a.GetPrediction(0.3f, 0, 10);
  EXPECT_EQ(none.Deviation, 0.3f);
  EXPECT_TRUE(none.Predictions.empty());
  Algo fresh(pool);
  EXPECT_TRUE(fresh.GetPrediction(5, 0, 10).Predictions.empty());
}

TEST(GetPrediction, ReadsWhileLiveUpdatesWrite) {
  runtime::WorkerPool pool(2);
  Algo a(pool);
  const auto candles = algotest::Walk(ext::kDayMinutes / 2, 11);
  const size_t half = candles.size() / 2;
  a.UpdateNewHistory(std::span(candles).first(half));
  std::thread writer([&] {
    for (size_t i = half; i < candles.size(); ++i) a.Update(std::span(candles).subspan(i, 1));
  });
  size_t lines = 0;
  for (int i = 0; i < 200; ++i) lines += a.GetPrediction(0.5f, 0, 10).Predictions.size();
  writer.join();
  EXPECT_GT(lines, 0u);
}

}  // namespace
}  // namespace algo
