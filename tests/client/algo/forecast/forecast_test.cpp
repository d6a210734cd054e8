/*
 * Tests for the forecast engine, run on candles built by hand or by the shared market fixtures.
 * The candles are turned into a newest-first working form (reverseCandlesToForecastCandlesSoA).
 * Its weighted-price windows are then folded to a depth, and signals are read off a minute grid
 * fixed by an anchor and a step. The signal type comes from calc::DecideType. One test checks it
 * against a branch-by-branch table over all 4^10 input combinations. The real-time Forecast engine
 * and its cache are checked against that same full path, and the engine's step and depth settings
 * are covered at the end.
 */
#include "client/algo/forecast/forecast.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "client/algo/forecast/calc.h"
#include "fixtures.h"
#include "modules/ext/ext.h"

namespace forecast {
namespace {

// Stands for a value that does not compare: every ordered comparison with it is false, and
// std::isunordered reports it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Milliseconds per minute; the tests keep grid positions in minutes and turn them into timestamps
// with this factor.
constexpr int64_t kMin = ext::kMinuteMs;

// As the rows show, n of 29 or less gives the long forms and 30 or more the short ones. Type
// values outside the enum (7, -1) give an empty signal label but a single space as the series
// label.
TEST(ForecastLabelsTest, LongAndShortFormsByCount) {
  struct Row {
    // Kept as a raw int so that out-of-range values can be cast to SignalType and reach Label.
    int32_t type;
    bool dirFrom;
    int64_t n;
    const char* signal;
    const char* from;
    const char* series;
  };
  const Row rows[] = {
      {SignalNone, false, 29, "----", "", "----"},
      {SignalNone, false, 30, "-", "", "-"},
      {SignalLong, true, 29, "LONG", " FROM", "LONG"},
      {SignalLong, true, 30, "L", "F", "L"},
      {SignalShort, false, 0, "SHORT", "", "SHORT"},
      {SignalShort, true, 300, "S", "F", "S"},
      {7, false, 29, "", "", " "},
      {-1, false, 30, "", "", " "},
  };
  for (const Row& r : rows) {
    Signal s;
    s.Type = static_cast<SignalType>(r.type);
    s.DirFrom = r.dirFrom;
    Series se;
    se.Type = static_cast<SignalType>(r.type);
    EXPECT_EQ(s.Label(r.n), r.signal) << r.type << " n " << r.n;
    EXPECT_EQ(s.FromLabel(r.n), r.from) << r.type << " n " << r.n;
    EXPECT_EQ(se.Label(r.n), r.series) << r.type << " n " << r.n;
  }
}

// Every row of the decision table, and the values that do not compare.
TEST(ForecastSignalTypeTest, DecisionTable) {
  struct Row {
    const char* name;
    // Fields follow DecideType's parameter order; inputs that a row's branch never reads are set
    // to 0.
    double W, Wp, TP, Pp, sumD, Ap, revA, d1, D, Dp;
    SignalType want;
  };
  // Trace of "rise agree sumD<0 Ap=revA": Wp 2 > W 1 means rising, and TP 11 > Pp 10 means the
  // extrapolation agrees. sumD -4 is not above 0, and Ap 3 is not above revA 3, so the result is
  // long.
  const Row rows[] = {
      // rising (Wp > W), extrapolation agrees (TP > Pp)
      {"rise agree sumD>0", 1, 2, 11, 10, 1, 5, 3, 0, 0, 0, SignalLong},
      {"rise agree sumD<=0 Ap>revA", 1, 2, 11, 10, 0, 5, 3, 0, 0, 0, SignalShort},
      {"rise agree sumD<0 Ap=revA", 1, 2, 11, 10, -4, 3, 3, 0, 0, 0, SignalLong},
      // rising, extrapolation disagrees (TP <= Pp)
      {"rise disagree d1>0 D>Dp", 1, 2, 10, 10, 0, 0, 0, 1, 5, 4, SignalLong},
      {"rise disagree d1>0 D=Dp", 1, 2, 9, 10, 0, 0, 0, 1, 4, 4, SignalShort},
      {"rise disagree d1=0", 1, 2, 9, 10, 0, 0, 0, 0, 5, 4, SignalShort},
      {"rise disagree d1<0", 1, 2, 9, 10, 0, 0, 0, -1, 5, 4, SignalShort},
      // falling (W > Wp), extrapolation agrees (Pp > TP)
      {"fall agree sumD<0", 2, 1, 9, 10, -1, 5, 3, 0, 0, 0, SignalShort},
      {"fall agree sumD>=0 Ap>revA", 2, 1, 9, 10, 0, 5, 3, 0, 0, 0, SignalLong},
      {"fall agree sumD>0 Ap=revA", 2, 1, 9, 10, 4, 3, 3, 0, 0, 0, SignalShort},
      // falling, extrapolation disagrees (TP >= Pp)
      {"fall disagree d1<0 D>Dp", 2, 1, 10, 10, 0, 0, 0, -1, 5, 4, SignalShort},
      {"fall disagree d1<0 D=Dp", 2, 1, 11, 10, 0, 0, 0, -1, 4, 4, SignalLong},
      {"fall disagree d1=0", 2, 1, 11, 10, 0, 0, 0, 0, 5, 4, SignalLong},
      {"fall disagree d1>0", 2, 1, 11, 10, 0, 0, 0, 1, 5, 4, SignalLong},
      // neither
      {"flat", 2, 2, 11, 10, 1, 5, 3, 1, 5, 4, SignalNone},
      {"W NaN", kNaN, 2, 11, 10, 1, 5, 3, 1, 5, 4, SignalNone},
      {"Wp NaN", 2, kNaN, 11, 10, 1, 5, 3, 1, 5, 4, SignalNone},
      {"TP NaN", 1, 2, kNaN, 10, 1, 5, 3, 1, 5, 4, SignalNone},
      {"sumD NaN", 1, 2, 11, 10, kNaN, 5, 3, 1, 5, 4, SignalNone},
      {"revA NaN", 2, 1, 9, 10, 0, 5, kNaN, 1, 5, 4, SignalNone},
      {"d1 NaN", 2, 1, 11, 10, 0, 0, 0, kNaN, 5, 4, SignalNone},
      {"D NaN", 1, 2, 9, 10, 0, 0, 0, 1, kNaN, 4, SignalNone},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(calc::DecideType(r.W, r.Wp, r.TP, r.Pp, r.sumD, r.Ap, r.revA, r.d1, r.D, r.Dp),
              r.want)
        << r.name;
  }
}

// The decision table read row by row, a comparison with a NaN giving no signal.
SignalType TableType(double W, double Wp, double TP, double Pp, double sumD, double Ap, double revA,
                     double d1, double D, double Dp) {
  // True when either side is NaN, so each comparison below can be checked for that first.
  auto un = [](double a, double b) { return std::isunordered(a, b); };
  // Equal W and Wp is flat and gives no signal. This must be tested before the direction split,
  // because the code after the rising branch treats everything else as falling.
  if (un(W, Wp) || W == Wp || un(TP, Pp)) return SignalNone;
  if (Wp > W) {
    if (TP > Pp) {
      // Each guard sits directly before the comparison it protects, so a NaN only counts in an
      // input the branch actually reads. With sumD > 0 here, a NaN Ap still gives long.
      if (un(sumD, 0)) return SignalNone;
      if (sumD > 0) return SignalLong;
      if (un(Ap, revA)) return SignalNone;
      return Ap > revA ? SignalShort : SignalLong;
    }
    // TP equal to Pp also lands here. d1 of 0 or below decides short without D and Dp being read.
    if (un(d1, 0)) return SignalNone;
    if (d1 <= 0) return SignalShort;
    if (un(D, Dp)) return SignalNone;
    return D > Dp ? SignalLong : SignalShort;
  }
  // Mirror of the rising branch with the signs swapped. A negative sumD gives short, and otherwise
  // Ap above revA gives long.
  if (Pp > TP) {
    if (un(sumD, 0)) return SignalNone;
    if (sumD < 0) return SignalShort;
    if (un(Ap, revA)) return SignalNone;
    return Ap > revA ? SignalLong : SignalShort;
  }
  if (un(d1, 0)) return SignalNone;
  // Pp <= TP while falling: d1 of 0 or above decides long; otherwise D above Dp gives short.
  if (d1 >= 0) return SignalLong;
  if (un(D, Dp)) return SignalNone;
  return D > Dp ? SignalShort : SignalLong;
}

// Every combination of below, equal, above and NaN for the ten inputs.
TEST(ForecastSignalTypeTest, BranchFreeFormEqualsTheTableEverywhere) {
  // Relative to each other and to 0, these four values let every input be below, equal, above or
  // NaN.
  const double v[] = {kNaN, -1, 0, 1};
  int64_t checked = 0;
  // Two bits per input and ten inputs give 2^20 = 1,048,576 combinations.
  for (int code = 0; code < (1 << 20); ++code) {
    double x[10];
    // Input k reads bits 2k and 2k+1. For example, code 6 gives x[0] = v[2] = 0, x[1] = v[1] = -1,
    // and NaN for the rest.
    for (int k = 0; k < 10; ++k) x[k] = v[(code >> (2 * k)) & 3];
    const SignalType want = TableType(x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7], x[8], x[9]);
    const SignalType got =
        calc::DecideType(x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7], x[8], x[9]);
    if (got != want) {
      ADD_FAILURE() << "inputs code " << code << ": got " << got << ", table " << want;
      // At most six mismatches are reported before the sweep stops.
      if (++checked > 5) break;
    }
  }
}

// One-minute candles from (minute, close, weight price, delta), newest first.
struct Min {
  int64_t m;
  float close, wp, delta;
};
// Each Min becomes a one-minute candle whose open and close both equal the given close. The delta
// is encoded as BuyFlow minus SellFlow: delta 2 gives 3 and 1, delta -3 gives 1 and 4. Delta 0
// gives 1 and 1, so no candle is left with empty flows.
std::vector<market::Candle> Candles(const std::vector<Min>& mins) {
  std::vector<market::Candle> out;
  for (const Min& x : mins) {
    market::Candle c;
    c.OpenTs = x.m * kMin;
    // Ends one millisecond before the next minute opens.
    c.CloseTs = c.OpenTs + 59'999;
    c.OpenPrice = x.close;
    c.ClosePrice = x.close;
    c.WeightPrice = x.wp;
    c.BuyFlow = x.delta > 0 ? 1.0f + x.delta : 1.0f;
    c.SellFlow = x.delta > 0 ? 1.0f : 1.0f - x.delta;
    out.push_back(c);
  }
  return out;
}

TEST(ForecastWorkingFormTest, SkipsEmptyCandlesAndKeepsOrder) {
  auto candles = Candles({{1000, 10, 9, 2}, {999, 11, 10, -3}, {998, 12, 11, 1}});
  // Both flows at zero make minute 999 an empty candle, which the conversion drops, so 998 follows
  // 1000.
  candles[1].BuyFlow = 0;
  candles[1].SellFlow = 0;
  market::Candle beforeEpoch = candles[0];
  // -90,000 ms divided by 60,000 is -1.5, and integer division truncates it toward zero.
  beforeEpoch.OpenTs = -90'000;  // -1.5 minutes truncates to -1
  beforeEpoch.CloseTs = -30'001;
  candles.push_back(beforeEpoch);
  const ForecastCandlesSoA soa = reverseCandlesToForecastCandlesSoA(candles);
  EXPECT_EQ(soa.Timestamps, (std::vector<int32_t>{1000, 998, -1}));
  // Unfolded, CumDeltas and CumWeightPrices hold each position's own values.
  EXPECT_EQ(soa.Deltas, (std::vector<float>{2, 1, 2}));
  EXPECT_EQ(soa.CumDeltas, (std::vector<double>{2, 1, 2}));
  EXPECT_EQ(soa.WeightPrices, (std::vector<float>{9, 11, 9}));
  EXPECT_EQ(soa.CumWeightPrices, soa.WeightPrices);
  EXPECT_EQ(soa.ClosePrices, (std::vector<float>{10, 12, 10}));
}

TEST(ForecastWorkingFormTest, WindowsWeighTheSignedDeltaSum) {
  // Deltas 2 and -2 cancel: the two-minute window then weighs nothing, so the third minute's
  // price alone makes the three-minute window.
  auto soa = reverseCandlesToForecastCandlesSoA(
      Candles({{10, 1, 100, 2}, {9, 1, 200, -2}, {8, 1, 400, 1}, {7, 1, 800, 3}}));
  // Depth 1 joins each position with the next older one. Prices 100 and 200 weigh 2 each (the
  // sizes of deltas 2 and -2), giving 150 with a delta sum of 0.
  forecastCandleDepthAccumulate(soa, 1);
  EXPECT_FLOAT_EQ(soa.CumWeightPrices[0], 150.0f);
  EXPECT_DOUBLE_EQ(soa.CumDeltas[0], 0.0);
  // (400 * 1 + 800 * 3) / 4 = 700.
  EXPECT_FLOAT_EQ(soa.CumWeightPrices[2], (400.0f * 1 + 800.0f * 3) / 4);
  EXPECT_EQ(soa.CumWeightPrices[3], 800.0f) << "the oldest position has nothing to fold";
  // Called after depth 1, this extends the same windows by one more minute. The two-minute
  // window's delta sum of 0 weighs nothing, so minute 8's price of 400 stands alone.
  forecastCandleDepthAccumulate(soa, 2);
  EXPECT_FLOAT_EQ(soa.CumWeightPrices[0], 400.0f);
  EXPECT_DOUBLE_EQ(soa.CumDeltas[0], 1.0);

  // Brings the cumulative fields back to the one-minute values, so the depth calls below start
  // from scratch.
  forecastCandleDepthReset(soa);
  EXPECT_EQ(soa.CumWeightPrices, soa.WeightPrices);
  // Depths out of range fold nothing or stop at the oldest position; none reads past it.
  for (int64_t depth : {-5, 0, 1}) {
    auto copy = soa;
    forecastCandleDepthAccumulateByDepth(copy, depth);
    EXPECT_EQ(copy.CumWeightPrices, soa.WeightPrices) << depth;
  }
  auto all = soa;
  // A depth far past the four positions must stop at the oldest one and match depth 4 exactly,
  // with no overflow in the depth arithmetic.
  forecastCandleDepthAccumulateByDepth(all, std::numeric_limits<int64_t>::max());
  auto four = soa;
  forecastCandleDepthAccumulateByDepth(four, 4);
  EXPECT_EQ(all.CumWeightPrices, four.CumWeightPrices);
  EXPECT_EQ(all.CumDeltas, four.CumDeltas);
}

// Four grid minutes give three signals, one for each grid minute that has an older grid minute to
// compare with.
TEST(ForecastSignalsTest, ZeroWindowWeightGivesSignalOfTypeNone) {
  // Zero deltas: every weighted price is 0/0.
  auto soa = reverseCandlesToForecastCandlesSoA(
      Candles({{30, 10, 10, 0}, {20, 11, 11, 0}, {10, 12, 12, 0}, {0, 13, 13, 0}}));
  // Anchor minute 30, reverse factor 0.5, and a step of ten minutes given in milliseconds.
  const auto signals = forecastCandlesToSignals(30, 0.5, soa, 10 * kMin);
  ASSERT_EQ(signals.size(), 3u);
  for (const Signal& s : signals) {
    EXPECT_EQ(s.Type, SignalNone);
    EXPECT_FALSE(s.DirFrom);
  }
}

TEST(ForecastSignalsTest, OneTwoAndThreeGridMinutesAndTheExtrapolation) {
  // Step 10 from anchor 30: grid minutes 30, 20, 10; minutes 25 and 5 lie between.
  const auto candles =
      Candles({{30, 100, 104, 2}, {25, 1, 1, 1}, {20, 90, 100, 2}, {10, 95, 96, 1}, {5, 1, 1, 1}});
  // Takes only the newest count candles. Two candles hold minutes 30 and 25, which is one grid
  // minute; three add minute 20, and five reach minutes 10 and 5.
  auto signalsOf = [&](size_t count) {
    const auto soa = reverseCandlesToForecastCandlesSoA(std::span(candles).first(count));
    return forecastCandlesToSignals(30, 0.5, soa, 10 * kMin);
  };
  EXPECT_TRUE(signalsOf(2).empty()) << "one grid minute: no signal";
  const auto two = signalsOf(3);
  ASSERT_EQ(two.size(), 1u);
  // Minute 30 against minute 20: A = Ap = 2, so the joint weighted price is 102 and the line
  // through it and 104 reaches 106 one step after minute 30.
  const Signal& s = two[0];
  EXPECT_EQ(s.TS, 30.0 * kMin);
  EXPECT_EQ(s.TargetTS, 40.0 * kMin);
  // Price is minute 30's close, and Percent is (106 - 100) / 100 * 100 = 6.
  EXPECT_EQ(s.Price, 100.0);
  EXPECT_DOUBLE_EQ(s.TargetPrice, 106.0);
  EXPECT_DOUBLE_EQ(s.Percent, 6.0);
  EXPECT_EQ(s.Type, SignalLong);  // rising, above the price, delta sum 4 > 0
  EXPECT_FALSE(s.DirFrom);

  const auto three = signalsOf(5);
  ASSERT_EQ(three.size(), 2u);
  EXPECT_EQ(three[0].TS, 20.0 * kMin) << "oldest first";
  // Older data adds the earlier signal in front but leaves the newest one equal bit for bit.
  EXPECT_EQ(three[1], s);
}

TEST(ForecastSignalsTest, DailyGridAtAPastMidnightPointsOneStepAhead) {
  constexpr int64_t kDay = 1440;
  forecast_test::Market mk;
  mk.minutes = 3 * kDay + 100;
  // Newest minute is 600 minutes into day 20,000. With 3 * 1440 + 100 minutes, the oldest falls on
  // day 19,997, so the midnights of days 19,998, 19,999 and 20,000 lie inside the data.
  mk.newestMin = 20'000 * kDay + 600;  // 10:00 on some day
  const auto candles = forecast_test::MakeCandles(mk);
  // Ten whole days before the data, so stepping by days still lands on midnights.
  const int64_t midnight = 19'990 * kDay;
  Forecast fc(kDay, 720, 0);
  // Step in minutes, depth, anchor in milliseconds, reverse factor, then two strings.
  settings::ForecastPref pref{kDay, 30, midnight * kMin, 0.5, "", ""};
  fc.CalcRealTime(pref, candles);
  const auto signals = fc.GetCacheSignals(0);
  ASSERT_EQ(signals.size(), 2u);  // grid minutes: the three midnights inside the data
  for (const Signal& s : signals) {
    EXPECT_EQ(ext::ToInt64(s.TS) % (kDay * kMin), 0);
  }
  EXPECT_EQ(signals.back().TS, 20'000.0 * kDay * kMin);
  EXPECT_EQ(signals.back().TargetTS, 20'001.0 * kDay * kMin);
}

// The grid walk, one position at a time.
std::vector<uint32_t> WalkGrid(const ForecastCandlesSoA& soa, int64_t anchor, int64_t step) {
  std::vector<uint32_t> out;
  int64_t g = anchor;
  for (size_t i = 0; i < soa.Size(); ++i) {
    const int64_t m = soa.Timestamps[i];
    if (g > m) g -= step;
    if (m == g) out.push_back(static_cast<uint32_t>(i));
  }
  return out;
}

// The jump over skipped positions finds the walk's grid positions exactly, also after gaps
// longer than a step (the walk then catches up one step per position), with duplicate minutes
// and with minutes out of order.
TEST(ForecastGridTest, FastGridEqualsTheWalk) {
  struct Case {
    const char* name;
    forecast_test::Market mk;
    int64_t step;
  };
  const Case cases[] = {
      {"continuous", {.minutes = 500, .seed = 3}, 7},
      {"gaps longer than a step", {.minutes = 500, .seed = 4, .gapEvery = 37, .gapLen = 40}, 9},
      {"gaps of many steps", {.minutes = 500, .seed = 5, .gapEvery = 50, .gapLen = 200}, 6},
      {"empty candles", {.minutes = 400, .seed = 6, .emptyEvery = 3}, 5},
      {"step one", {.minutes = 200, .seed = 7, .gapEvery = 10, .gapLen = 3}, 1},
  };
  for (const Case& c : cases) {
    auto candles = forecast_test::MakeCandles(c.mk);
    // Variants build on one another: variant 2 swaps candles in the vector that already holds the
    // duplicate.
    for (int variant = 0; variant < 3; ++variant) {
      if (variant == 1) {  // a duplicated minute
        candles.insert(candles.begin() + 100, candles[100]);
      } else if (variant == 2) {  // out of order
        std::swap(candles[50], candles[120]);
      }
      const auto soa = reverseCandlesToForecastCandlesSoA(candles);
      const int64_t m0 = soa.Timestamps[0];
      // Every anchor minute from two steps after the newest minute to three steps before it.
      for (int64_t a = m0 + 2 * c.step; a >= m0 - 3 * c.step; --a) {
        std::vector<uint32_t> fast;
        calc::GridPositions(soa, calc::NonIncreasing(soa), a, c.step, fast);
        ASSERT_EQ(fast, WalkGrid(soa, a, c.step))
            << c.name << " variant " << variant << " anchor " << a;
      }
    }
  }
}

TEST(ForecastSignalsTest, StepOfZeroOrLessGivesNoSignals) {
  const auto soa = reverseCandlesToForecastCandlesSoA(forecast_test::MakeCandles({}));
  // Steps of zero, minus one minute and one millisecond short of a minute all give an empty
  // result.
  for (int64_t stepMs : {int64_t{0}, int64_t{-kMin}, int64_t{59'999}}) {
    EXPECT_TRUE(forecastCandlesToSignals(soa.Timestamps[0], 0.5, soa, stepMs).empty());
  }
}

TEST(ForecastSeriesTest, AlternatingSignalsWithFee) {
  // Only TS, Price and Type are set; every other field keeps its default.
  auto sig = [](double ts, double price, SignalType t) {
    Signal s;
    s.TS = ts;
    s.Price = price;
    s.Type = t;
    return s;
  };
  const std::vector<Signal> signals = {sig(1, 100, SignalLong),  sig(2, 105, SignalLong),
                                       sig(3, 110, SignalShort), sig(4, 120, SignalNone),
                                       sig(5, 90, SignalShort),  sig(6, 99, SignalLong)};
  // The first signal opens a trade, repeats of the same type are skipped, and none signals are
  // ignored. Each change of type closes a segment and opens the next. Long at 100 then short at
  // 110 gives +10%; short at 110 then long at 99 gives 10%. Each segment costs the fee once.
  const auto [series, total] = Forecast::CalcSeries(signals, 0.1);
  ASSERT_EQ(series.size(), 2u);
  EXPECT_EQ(series[0].Type, SignalShort);
  EXPECT_DOUBLE_EQ(series[0].Percent, 10.0);  // long 100 -> 110
  EXPECT_EQ(series[0].Line, (base::Line{{1, 100}, {3, 110}}));
  EXPECT_EQ(series[1].Type, SignalLong);
  EXPECT_DOUBLE_EQ(series[1].Percent, (110.0 - 99.0) * 100 / 110);  // short 110 -> 99
  EXPECT_EQ(series[1].Line, (base::Line{{3, 110}, {6, 99}}));
  EXPECT_EQ(total, (series[0].Percent + series[1].Percent) - 2 * 0.1);

  struct Short {
    const char* name;
    std::vector<Signal> signals;
  };
  // With fewer than two alternating signals no segment closes, so the series is empty and the
  // total is 0.
  const Short none[] = {
      {"no signals", {}},
      {"one kept", {sig(1, 100, SignalLong), sig(2, 90, SignalLong), sig(3, 80, SignalNone)}},
      {"only none", {sig(1, 100, SignalNone), sig(2, 90, SignalNone)}},
  };
  for (const Short& c : none) {
    const auto [s, t] = Forecast::CalcSeries(c.signals, 5.0);
    EXPECT_TRUE(s.empty()) << c.name;
    EXPECT_EQ(t, 0.0) << c.name;
  }
}

// The real-time calculation builds only the grid positions' windows; it must give what the
// full working form gives.
TEST(ForecastRealTimeTest, EqualsTheFullCalculation) {
  struct Case {
    const char* name;
    forecast_test::Market mk;
    int64_t step, depth, anchorOffset;
    double reverse;
  };
  const Case cases[] = {
      {"anchor before", {.minutes = 2000, .seed = 11}, 60, 45, -100'000, 0.5},
      {"anchor after", {.minutes = 2000, .seed = 12}, 90, 130, 77'777, 1.3},
      {"gaps", {.minutes = 2000, .seed = 13, .gapEvery = 70, .gapLen = 150}, 60, 20, -7, 0.05},
      {"negative depth", {.minutes = 800, .seed = 14}, 30, -4, 0, 0.5},
      {"depth past the data", {.minutes = 300, .seed = 15}, 20, 10'000, 3, 1.0},
  };
  for (const Case& c : cases) {
    const auto candles = forecast_test::MakeCandles(c.mk);
    const int64_t newestMs = candles.front().OpenTs;
    // Anchor given as an offset in minutes from the newest candle.
    settings::ForecastPref pref{c.step,    c.depth, newestMs + c.anchorOffset * kMin,
                                c.reverse, "",      ""};
    Forecast fc(c.step, 720, 0);
    fc.CalcRealTime(pref, candles);

    int64_t a = pref.TS;
    const int64_t stepMs = c.step * kMin;
    while (a < newestMs) a += stepMs;
    while (a > newestMs) a -= stepMs;
    auto soa = reverseCandlesToForecastCandlesSoA(candles);
    forecastCandleDepthAccumulateByDepth(soa, c.depth);
    const auto want = forecastCandlesToSignals(a / kMin, c.reverse, soa, stepMs);
    ASSERT_FALSE(want.empty()) << c.name;
    // A from time below any timestamp returns the whole cache.
    const auto got = fc.GetCacheSignals(-1e300);
    ASSERT_EQ(got.size(), want.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) {
      // Same arithmetic: equal bit for bit (NaN where both are NaN).
      EXPECT_EQ(got[i].TS, want[i].TS) << c.name << " " << i;
      EXPECT_EQ(got[i].Type, want[i].Type) << c.name << " " << i;
      EXPECT_EQ(got[i].DirFrom, want[i].DirFrom) << c.name << " " << i;
      // NaN never equals NaN, so NaN targets are left out of the bitwise comparison.
      if (!std::isnan(want[i].TargetPrice)) {
        EXPECT_EQ(got[i].TargetPrice, want[i].TargetPrice) << c.name << " " << i;
      }
    }
  }
}

TEST(ForecastRealTimeTest, CacheCoverageEmptySettingsAndFilter) {
  forecast_test::Market mk;
  mk.minutes = 1000;
  const auto candles = forecast_test::MakeCandles(mk);
  const int64_t newestMs = candles.front().OpenTs;
  Forecast fc(60, 720, 0);

  // None of these three calls fills the cache: an anchor of 0, a step of 0, and no candles.
  fc.CalcRealTime(settings::ForecastPref{60, 10, 0, 0.5, "", ""}, candles);        // TS 0: empty
  fc.CalcRealTime(settings::ForecastPref{0, 10, newestMs, 0.5, "", ""}, candles);  // step 0
  fc.CalcRealTime(settings::ForecastPref{60, 10, newestMs, 0.5, "", ""}, {});
  EXPECT_TRUE(fc.GetCacheSignals(0).empty());

  const settings::ForecastPref pref{60, 10, newestMs, 0.5, "", ""};
  fc.CalcRealTime(pref, candles);
  const auto all = fc.GetCacheSignals(0);
  // The 999 minutes after the oldest hold hourly grid minutes at offsets 0 through 960 from the
  // newest, which is 17. The oldest has no older partner, leaving 16 signals.
  ASSERT_EQ(all.size(), 16u);  // 1000 minutes hold 17 grid minutes

  // Covered range: a different reverse factor changes nothing until a new minute arrives.
  fc.CalcRealTime(settings::ForecastPref{60, 10, newestMs, 1.95, "", ""},
                  std::span(candles).subspan(10));
  EXPECT_EQ(fc.GetCacheSignals(0), all);
  // From: only signals at or after the given time, in order.
  const auto tail = fc.GetCacheSignals(all[10].TS);
  EXPECT_EQ(tail, std::vector<Signal>(all.begin() + 10, all.end()));

  // A new minute recomputes.
  auto longer = candles;
  market::Candle next = candles.front();
  next.OpenTs += kMin;
  next.CloseTs += kMin;
  longer.insert(longer.begin(), next);
  // The newest minute is now one after newestMs, and the anchor 30 minutes after it. The anchor
  // steps back one hour to 30 minutes before newestMs, which becomes the last signal.
  fc.CalcRealTime(settings::ForecastPref{60, 10, newestMs + 30 * kMin, 0.5, "", ""}, longer);
  const auto moved = fc.GetCacheSignals(0);
  ASSERT_FALSE(moved.empty());
  EXPECT_EQ(moved.back().TS, static_cast<double>(newestMs - 30 * kMin));

  fc.ResetCache();
  EXPECT_TRUE(fc.GetCacheSignals(0).empty());

  // An engine step of 0 or less gives no signals and returns.
  fc.SetStepDepth(0, 10);
  fc.CalcRealTime(pref, candles);
  EXPECT_TRUE(fc.GetCacheSignals(0).empty());
  fc.SetStepDepth(-5, 10);
  fc.CalcRealTime(pref, candles);
  EXPECT_TRUE(fc.GetCacheSignals(0).empty());
}

TEST(ForecastRealTimeTest, FarAnchorsFromAFileDoNotWalkOrOverflow) {
  const auto candles = forecast_test::MakeCandles({});
  for (int64_t ts :
       {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), int64_t{1}}) {
    for (int64_t step : {int64_t{1}, int64_t{1440}, std::numeric_limits<int64_t>::max()}) {
      Forecast fc(step, 10, 0);
      fc.CalcRealTime(settings::ForecastPref{step, 5, ts, 0.5, "", ""}, candles);
      // Anchors a whole number of steps away from the data are valid grids.
      if (ts == 1 && step == 1) {
        EXPECT_FALSE(fc.GetCacheSignals(-1e300).empty());
      }
    }
  }
}

TEST(ForecastEngineTest, StepSettingsAndIdentity) {
  auto fc = NewForecast(1440, 720, 1);
  EXPECT_EQ(fc->StepMin(), 1440);
  EXPECT_EQ(fc->StepTS(), 1440 * kMin);
  // The maximum depth stays as constructed until SetStepDepth is first called.
  EXPECT_EQ(fc->MaxDepthMin(), 720);  // as given until the first settings
  EXPECT_EQ(fc->ID(), 1);
  fc->SetStepDepth(60, 30);
  // GetStepTS gives the step in minutes here, while StepTS gives it in milliseconds.
  EXPECT_EQ(fc->GetStepTS(), 60);
  EXPECT_EQ(fc->StepTS(), 60 * kMin);
  EXPECT_EQ(fc->MaxDepthMin(), 31);  // the search covers the current depth too
  // Huge values saturate: the step in milliseconds and the depth plus one both stay at INT64_MAX
  // instead of wrapping.
  fc->SetStepDepth(std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(fc->StepTS(), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(fc->MaxDepthMin(), std::numeric_limits<int64_t>::max());
  EXPECT_FALSE(fc->IsWorking());
  // With no tuning running, a stop request must not stay pending for a later tuning.
  fc->ForceStop();  // nothing runs: no stop is left pending
  EXPECT_FALSE(fc->IsWorking());
}

}  // namespace
}  // namespace forecast
