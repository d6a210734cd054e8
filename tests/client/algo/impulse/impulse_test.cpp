/*
 * Tests the impulse functions with tables of cases checked against hand-worked or directly summed
 * values. impulseCalcCache turns newest-first candles into per-candle measures, stored oldest
 * first. impulseCheckCache and impulseCheckCacheWaps turn those measures into bullish or bearish
 * impulses. impulseCalcSeries pairs opposite impulses into trades, and SeriesProfit, TimeFrameMs
 * and GetImpulse build on these for settings. Results are compared exactly, often bit for bit, so
 * the fixtures keep float arithmetic exact.
 */
#include "client/algo/impulse/impulse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "fixtures.h"

namespace impulse {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Equal bit for bit, NaN included.
bool Same(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Candles (newest first) with whole-number flows, so that any order of summing is exact.
std::vector<market::Candle> WholeFlowCandles(int64_t n, uint32_t seed) {
  // A fixed seed makes each case's candles the same on every run, so a failure can be reproduced.
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> flow(0, 9);
  std::vector<market::Candle> out;
  for (int64_t i = 0; i < n; ++i) {
    market::Candle c;
    // Index 0 is the newest candle; each older one closes 60 s earlier and spans 60 s less one
    // millisecond.
    c.CloseTs = 1'000'000 - i * 60'000;
    c.OpenTs = c.CloseTs - 59'999;
    c.ClosePrice = static_cast<float>(100 + i);
    c.LowPrice = static_cast<float>(90 + i);
    c.HighPrice = static_cast<float>(110 + i);
    // WeightPrice lies between LowPrice and LowPrice + 18 of a 20-wide range, so the candle's WAP
    // stays in [0, 0.9] and is never undefined.
    c.WeightPrice = static_cast<float>(90 + i + flow(rng) * 2);
    c.BuyFlow = static_cast<float>(flow(rng));
    c.SellFlow = static_cast<float>(flow(rng));
    out.push_back(c);
  }
  return out;
}

// Each measured candle against the windows of the candles just older than itself, summed
// directly. The windows hold the counts asked for, or fewer when the candles run out first.
TEST(ImpulseCalcCacheTest, WindowsMatchDirectSums) {
  struct Case {
    int64_t vc, dc, n;
  };
  const Case cases[] = {
      {20, 5, 60}, {5, 20, 60}, {1, 1, 8},
      {3, 3, 9},   {7, 2, 30},  {6, 2, 12},  // the volume window runs out of candles
      {4, 4, 8},                             // both windows take one candle
      {3, 3, 6},                             // no window candle at all: undefined means
      {0, 2, 10},  {2, 0, 10},  {-3, -3, 10},
  };
  for (const Case& c : cases) {
    const auto candles = WholeFlowCandles(c.n, static_cast<uint32_t>(c.n + c.vc * 7 + c.dc));
    const auto got = impulseCalcCache(c.vc, c.dc, candles);
    // The expected count: the newest candle is never measured, and the larger window plus one more
    // candle is kept back. For {7, 2, 30}: 30 - 7 - 2 = 21 measures; a negative count means none.
    const int64_t last = c.n - std::max<int64_t>({c.vc, c.dc, 0}) - 2;
    ASSERT_EQ(static_cast<int64_t>(got.size()), std::max<int64_t>(last, 0))
        << c.vc << "/" << c.dc << "/" << c.n;
    // Window lengths are clamped to [0, last - 1]. For {6, 2, 12}: last = 4, room = 3, so the
    // volume window holds 3 candles, not 6. Zero or negative counts give empty windows.
    const int64_t room = std::max<int64_t>(last - 1, 0);
    const int64_t nv = std::clamp<int64_t>(c.vc, 0, room);
    const int64_t nd = std::clamp<int64_t>(c.dc, 0, room);
    for (int64_t k = 1; k <= last; ++k) {
      // The oldest measured candle, k = last, is stored first, and candle 1 is stored last.
      const ImpulsesCacheItem& r = got[static_cast<size_t>(last - k)];  // oldest first
      const market::Candle& ck = candles[static_cast<size_t>(k)];
      float vol = 0, abs = 0, sgn = 0;
      // The window of candle k is the candles k + 1 .. k + nv, all older than k.
      for (int64_t i = k + 1; i <= k + nv; ++i) vol += candles[static_cast<size_t>(i)].Volume32();
      for (int64_t i = k + 1; i <= k + nd; ++i) {
        abs += candles[static_cast<size_t>(i)].AbsDelta32();
        sgn += candles[static_cast<size_t>(i)].Delta32();
      }
      const std::string at = std::to_string(c.vc) + "/" + std::to_string(c.dc) + "/" +
                             std::to_string(c.n) + " k=" + std::to_string(k);
      EXPECT_EQ(r.CandleTS, ck.CloseTs) << at;
      EXPECT_EQ(r.CandleClosePrice, ck.ClosePrice) << at;
      EXPECT_EQ(r.CandleDelta, ck.BuyFlow - ck.SellFlow) << at;
      EXPECT_TRUE(Same(r.CandleWap, (ck.WeightPrice - ck.LowPrice) / (ck.HighPrice - ck.LowPrice)))
          << at;
      // An empty window gives 0 / 0, an undefined mean, and an undefined anomaly. Same() compares
      // bits, so the NaN must match too.
      EXPECT_TRUE(Same(r.MAVolumeAnomaly, ck.Volume32() / (vol / static_cast<float>(nv)))) << at;
      EXPECT_TRUE(Same(r.MAAbsDeltaAnomaly, ck.AbsDelta32() / (abs / static_cast<float>(nd))))
          << at << " got " << r.MAAbsDeltaAnomaly;
      EXPECT_EQ(r.MADeltaTrend, sgn) << at;
    }
  }
}

TEST(ImpulseCalcCacheTest, TooFewCandlesGiveNoMeasures) {
  const auto candles = WholeFlowCandles(5, 1);
  EXPECT_TRUE(impulseCalcCache(1, 1, {}).empty());
  EXPECT_TRUE(impulseCalcCache(4, 4, std::span(candles).first(4)).empty());  // 4 > n - 1
  // Five candles with windows of 4: 5 - 4 - 2 = -1, so no measure.
  EXPECT_TRUE(impulseCalcCache(4, 4, candles).empty());  // nothing between newest and windows
  // The largest count must give no measures, not a wrapped-around result.
  EXPECT_TRUE(impulseCalcCache(std::numeric_limits<int64_t>::max(), 1, candles).empty());
  // 5 - 2 - 2 = 1: exactly one measure, for candle 1.
  EXPECT_EQ(impulseCalcCache(2, 1, candles).size(), 1u);
}

TEST(ImpulseRuleTest, Table) {
  struct Case {
    const char* name;
    float cw, delta, trend, vol, abs;
    ImpulseType want;
  };
  // The cases show the rule: bullish needs WAP >= 1 - wap, bearish needs WAP <= wap, and both need
  // delta and trend of the same sign. Both also need the anomalies strictly above the thresholds
  // of 2. A NaN fails every comparison, while an infinite value passes.
  const float wap = 0.2f;
  const Case cases[] = {
      {"bullish", 0.9f, 1, 1, 3, 3, ImpulseBullish},
      {"bullish at 1 - wap", 1.0f - wap, 1, 1, 3, 3, ImpulseBullish},
      {"just below 1 - wap", std::nextafter(1.0f - wap, 0.0f), 1, 1, 3, 3, ImpulseNone},
      {"bearish", 0.1f, -1, -1, 3, 3, ImpulseBearish},
      {"bearish at wap", wap, -1, -1, 3, 3, ImpulseBearish},
      {"just above wap", std::nextafter(wap, 1.0f), -1, -1, 3, 3, ImpulseNone},
      {"volume at the threshold", 0.9f, 1, 1, 2, 3, ImpulseNone},
      {"delta at the threshold", 0.9f, 1, 1, 3, 2, ImpulseNone},
      {"trend against a bullish candle", 0.9f, 1, -1, 3, 3, ImpulseNone},
      {"trend against a bearish candle", 0.1f, -1, 1, 3, 3, ImpulseNone},
      {"zero delta", 0.9f, 0, 1, 3, 3, ImpulseNone},
      {"zero trend", 0.1f, -1, 0, 3, 3, ImpulseNone},
      {"high side with a falling delta", 0.9f, -1, -1, 3, 3, ImpulseNone},
      {"infinite volume anomaly", 1.0f, 1, 1, kInf, 3, ImpulseBullish},
      {"infinite delta anomaly", 0.0f, -1, -1, 3, kInf, ImpulseBearish},
      {"undefined volume anomaly", 1.0f, 1, 1, kNaN, 3, ImpulseNone},
      {"undefined delta anomaly", 1.0f, 1, 1, 3, kNaN, ImpulseNone},
      {"flat candle", kNaN, 1, 1, 3, 3, ImpulseNone},
      {"undefined trend", 1.0f, 1, kNaN, 3, 3, ImpulseNone},
      {"infinite trend", 1.0f, 1, kInf, 3, 3, ImpulseBullish},
  };
  for (const Case& c : cases) {
    // Fields are given in the order TS, close price, WAP, delta, volume anomaly, abs delta
    // anomaly, trend.
    const ImpulsesCacheItem it{7, 42.5f, c.cw, c.delta, c.vol, c.abs, c.trend};
    const auto got = impulseCheckCache(std::span(&it, 1), wap, 2.0f, 2.0f);
    if (c.want == ImpulseNone) {
      EXPECT_TRUE(got.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(got.size(), 1u) << c.name;
    // The impulse carries the candle's TS as a double and its close price.
    EXPECT_EQ(got[0], (ImpulseItem{c.want, 7.0, 42.5})) << c.name;
  }
}

TEST(ImpulseRuleTest, RangeEndsPassForEveryWap) {
  // WAP 1.0 and 0.0 are the range's ends, so they must pass for every tuning WAP, even the
  // largest.
  const ImpulsesCacheItem high{1, 10, 1.0f, 1, 3, 3, 1};
  const ImpulsesCacheItem low{2, 10, 0.0f, -1, 3, 3, -1};
  for (float wap : kTuningWaps) {
    EXPECT_EQ(impulseCheckCache(std::span(&high, 1), wap, 1, 1).size(), 1u) << wap;
    EXPECT_EQ(impulseCheckCache(std::span(&low, 1), wap, 1, 1).size(), 1u) << wap;
  }
}

// The one-pass check of many WAP values finds what a check per value finds.
TEST(ImpulseRuleTest, ManyWapsEqualOneAtATime) {
  const auto candles = impulse_test::MakeCandles({.candles = 300, .seed = 5, .flatEvery = 13});
  const auto cache = impulseCalcCache(6, 3, candles);
  for (float va : {1.0f, 1.5f, 3.0f}) {
    for (float da : {1.0f, 2.5f}) {
      const auto many = impulseCheckCacheWaps(kTuningWaps, va, da, cache);
      ASSERT_EQ(many.size(), std::size(kTuningWaps));
      size_t found = 0;
      for (size_t w = 0; w < many.size(); ++w) {
        EXPECT_EQ(many[w].Wap, kTuningWaps[w]);
        EXPECT_EQ(many[w].LongWap, 1.0f - kTuningWaps[w]);
        // Each WAP's row must hold the same impulses, in the same order, as a separate check with
        // that WAP.
        EXPECT_EQ(many[w].impulses, impulseCheckCache(cache, kTuningWaps[w], va, da));
        found += many[w].impulses.size();
      }
      // At the lowest thresholds something must be found, so the comparison is not only between
      // empty lists.
      if (va == 1.0f && da == 1.0f) {
        EXPECT_GT(found, 0u);
      }
    }
  }
}

TEST(ImpulseSeriesTest, Table) {
  using I = ImpulseItem;
  struct Trade {
    ImpulseType type;
    double percent;
    size_t from, to;  // impulse indices
  };
  struct Case {
    const char* name;
    std::vector<I> impulses;
    std::vector<Trade> want;
  };
  // A trade opens at the first impulse of a run and closes at the next impulse of the other type,
  // which opens the next trade. Long: (110 - 100) / 100 = 10 %; short: (110 - 99) / 110 = 10 %.
  const Case cases[] = {
      {"none", {}, {}},
      {"one", {{ImpulseBullish, 1, 100}}, {}},
      {"a run of one type", {{ImpulseBearish, 1, 100}, {ImpulseBearish, 2, 50}}, {}},
      {"long", {{ImpulseBullish, 1, 100}, {ImpulseBearish, 2, 110}}, {{ImpulseBullish, 10, 0, 1}}},
      {"short", {{ImpulseBearish, 1, 100}, {ImpulseBullish, 2, 90}}, {{ImpulseBearish, 10, 0, 1}}},
      {"losing short",
       {{ImpulseBearish, 1, 100}, {ImpulseBullish, 2, 125}},
       {{ImpulseBearish, -25, 0, 1}}},
      {"the first of a run opens",
       {{ImpulseBullish, 1, 100},
        {ImpulseBullish, 2, 200},
        {ImpulseBearish, 3, 110},
        {ImpulseBullish, 4, 99}},
       {{ImpulseBullish, 10, 0, 2}, {ImpulseBearish, 10, 2, 3}}},
  };
  for (const Case& c : cases) {
    const auto got = impulseCalcSeries(c.impulses);
    ASSERT_EQ(got.size(), c.want.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) {
      const Trade& t = c.want[i];
      const I& a = c.impulses[t.from];
      const I& b = c.impulses[t.to];
      EXPECT_EQ(got[i].Type, t.type) << c.name << " " << i;
      EXPECT_NEAR(got[i].Percent, t.percent, 1e-9) << c.name << " " << i;
      // The trade's line runs from the opening impulse's (TS, price) to the closing one's.
      EXPECT_EQ(got[i].line, (base::Line{{a.TS, a.Price}, {b.TS, b.Price}})) << c.name << " " << i;
    }
  }
}

TEST(ImpulseSeriesTest, ProfitSubtractsTheFeePerTrade) {
  std::vector<ImpulseSeriesItem> two(2);
  two[0].Percent = 1;
  two[1].Percent = 1;
  // The fee is taken once per trade: 1 + 1 - 2 × 0.1 = 1.8.
  EXPECT_DOUBLE_EQ(SeriesProfit(two, 0.1), 1.8);
  EXPECT_EQ(SeriesProfit({}, 0.1), 0.0);
}

// A trade opened at a close price of 0 has no finite percent: it counts 0, neither a win nor
// a loss; the fee still applies. Closing at 0 is an ordinary result.
TEST(ImpulseSeriesTest, ZeroOpeningPriceCountsNothing) {
  struct Case {
    const char* name;
    ImpulseType open;
    float p0, p1;
    double want;
  };
  const Case cases[] = {
      {"long opened at 0", ImpulseBullish, 0, 5, 0},
      {"short opened at 0", ImpulseBearish, 0, 5, 0},
      {"both at 0", ImpulseBullish, 0, 0, 0},
      {"unusable opening price", ImpulseBearish, std::numeric_limits<float>::quiet_NaN(), 5, 0},
      {"long closed at 0", ImpulseBullish, 50, 0, -100},
      {"short closed at 0", ImpulseBearish, 50, 0, 100},
  };
  for (const Case& c : cases) {
    // The closing impulse is always of the other type, so each case makes exactly one trade.
    const ImpulseType close = c.open == ImpulseBullish ? ImpulseBearish : ImpulseBullish;
    const std::vector<ImpulseItem> items{{c.open, 1, c.p0}, {close, 2, c.p1}};
    const auto series = impulseCalcSeries(items);
    ASSERT_EQ(series.size(), 1u) << c.name;
    // Closing at 0 gives (0 - 50) / 50 = -100 % for a long and +100 % for a short.
    EXPECT_EQ(series[0].Percent, c.want) << c.name;
    EXPECT_DOUBLE_EQ(SeriesProfit(series, 0.1), c.want - 0.1) << c.name;
  }
}

TEST(ImpulseTest, TimeFrame) {
  struct Case {
    int64_t count;
    bool hour;
    int64_t want;
  };
  // Minutes count 60 000 ms and hours 3 600 000 ms. A negative count is kept, and a product beyond
  // int64 gives 0.
  const Case cases[] = {
      {1, false, 60'000},
      {59, false, 59 * 60'000},
      {24, true, 86'400'000},
      {0, true, 0},
      {-2, false, -120'000},
      {std::numeric_limits<int64_t>::max() / 60'000 + 1, false, 0},
      {std::numeric_limits<int64_t>::min(), true, 0},
  };
  for (const Case& c : cases) {
    settings::ImpulsePref p;
    p.TFCount = c.count;
    p.Hour = c.hour;
    EXPECT_EQ(TimeFrameMs(p), c.want) << c.count << (c.hour ? "h" : "m");
  }
}

TEST(ImpulseTest, GetImpulseUsesTheSettingsOnlyOnceTuned) {
  const auto candles = impulse_test::MakeCandles({.candles = 200, .seed = 9});
  settings::ImpulsePref p = settings::DefaultImpulse();
  p.VA = 1.0;
  p.DA = 1.0;
  p.WAP = 0.3;
  // With Tuned unset the settings are not used at all, even with thresholds low enough to find
  // impulses.
  EXPECT_TRUE(GetImpulse(candles, p).empty()) << "never tuned";
  p.Tuned = true;
  const auto got = GetImpulse(candles, p);
  EXPECT_FALSE(got.empty());
  // The expected value uses windows of 20 and 5 and the settings' WAP, VA and DA narrowed to
  // float.
  EXPECT_EQ(got, impulseCheckCache(impulseCalcCache(20, 5, candles), 0.3f, 1.0f, 1.0f));
  // Thresholds beyond single precision are infinite: nothing passes them.
  p.VA = 1e300;
  // 1e300 as a float is infinite, and no anomaly is strictly above infinity.
  EXPECT_TRUE(GetImpulse(candles, p).empty());
  p.VA = 1.0;
  p.WAP = std::nan("");
  // A NaN WAP fails both range comparisons, so no candle qualifies.
  EXPECT_TRUE(GetImpulse(candles, p).empty());
}

}  // namespace
}  // namespace impulse
