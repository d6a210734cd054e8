/*
 * Tests the values a Candle derives from its fields and how it folds other candles in. Flow, delta
 * and volume results are checked against 32-bit float arithmetic, percent move and emptiness
 * against edge cases, and Merge and MergeReverse against aggregates worked out by hand. Minute
 * builds one-minute candles through testutil::Minute with fixed deal counts, weighted side prices
 * and high/low offsets, so merge results can be predicted. Together the merge tests pin the rules
 * an aggregate keeps: open comes from the earlier part and close from the later, ties on high or
 * low keep the aggregate's time, the weighted price is weighted by absolute delta, and deal counts
 * wrap in 32 bits.
 */
#include "core/market/candle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "testutil/candles.h"

namespace market {
namespace {

// Sets only the two flows and leaves everything else at its default, so the derived values depend
// on the flows alone.
Candle Flows(float buy, float sell) {
  Candle c;
  c.BuyFlow = buy;
  c.SellFlow = sell;
  return c;
}

// Expected values were computed with every step rounded to a 32-bit float; each row is
// chosen so that 64-bit arithmetic gives a different answer.
TEST(CandleDerived, FlowsAreComputedIn32BitFloats) {
  struct Case {
    const char* name;
    float buy, sell;
    double delta, abs_delta, volume;
  };
  // In the "difference rounds" row, 2^24 − (−1) = 2^24 + 1 rounds to 2^24 in float while the
  // volume 2^24 + (−1) stays exact; in "tenths" the float sum of 0.1f and 0.2f rounds to
  // 0.30000001192092896, not the 64-bit 0.30000000149.
  const Case cases[] = {
      {"plain", 12.5f, 7.25f, 5.25, 5.25, 19.75},
      {"negative delta", 7.25f, 12.5f, -5.25, 5.25, 19.75},
      // 2^24 + 1 is not a float: the 32-bit sum rounds to 2^24.
      {"sum rounds", 16777216.0f, 1.0f, 16777215.0, 16777215.0, 16777216.0},
      {"difference rounds", 16777216.0f, -1.0f, 16777216.0, 16777216.0, 16777215.0},
      {"tenths", 0.1f, 0.2f, -0.10000000149011612, 0.10000000149011612, 0.30000001192092896},
      {"zero", 0.0f, 0.0f, 0.0, 0.0, 0.0},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    const Candle c = Flows(tc.buy, tc.sell);
    EXPECT_EQ(c.Delta(), tc.delta);
    EXPECT_EQ(c.AbsDelta(), tc.abs_delta);
    EXPECT_EQ(c.Volume(), tc.volume);
    // The 32-bit getters must equal the double results narrowed back to float, so both forms agree
    // on every row.
    EXPECT_EQ(c.Delta32(), static_cast<float>(tc.delta));
    EXPECT_EQ(c.AbsDelta32(), static_cast<float>(tc.abs_delta));
    EXPECT_EQ(c.Volume32(), static_cast<float>(tc.volume));
  }
}

TEST(CandleDerived, PricePercentMove) {
  struct Case {
    float open, close;
    double want;
  };
  // The expected values carry float rounding: 65000 → 65001.5 gives 0.00231170654296875 rather
  // than the exact 0.0023077, so switching to 64-bit arithmetic or changing the order of
  // operations would break these rows.
  const Case cases[] = {
      {0.0f, 100.0f, 0.0},  // no open price: 0, never infinity
      {0.0f, 0.0f, 0.0},    // and never NaN
      {3.0f, 1.0f, -66.66666412353516},
      {65000.0f, 65001.5f, 0.00231170654296875},
      {100.0f, 150.0f, 50.0},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(std::to_string(tc.open) + " -> " + std::to_string(tc.close));
    Candle c;
    c.OpenPrice = tc.open;
    c.ClosePrice = tc.close;
    EXPECT_EQ(c.PricePercentMove(), tc.want);
  }
}

// The getters widen each float to double rather than returning the nearest double to the decimal.
// The EXPECT_NE on 0.1 proves this, because 0.1f widens to 0.100000001490116…
TEST(CandleDerived, GettersWidenFields) {
  Candle c;
  c.OpenPrice = 0.1f;
  c.ClosePrice = 0.2f;
  c.HighPrice = 0.3f;
  c.LowPrice = 0.05f;
  c.WeightPrice = 0.15f;
  c.HighTs = 7;
  c.LowTs = -9;
  EXPECT_EQ(c.GetOpenPrice(), static_cast<double>(0.1f));
  EXPECT_EQ(c.GetClosePrice(), static_cast<double>(0.2f));
  EXPECT_EQ(c.GetHighPrice(), static_cast<double>(0.3f));
  EXPECT_EQ(c.GetLowPrice(), static_cast<double>(0.05f));
  EXPECT_EQ(c.GetWeightPrice(), static_cast<double>(0.15f));
  EXPECT_NE(c.GetOpenPrice(), 0.1);
  EXPECT_EQ(c.GetHighTS(), 7);
  EXPECT_EQ(c.GetLowTS(), -9);
}

// Two zero flows make a candle empty whatever its prices and times. Opposite flows that cancel
// count as empty only together with a zero open price. A NaN flow is not zero, so that candle is
// not empty.
TEST(CandleDerived, IsEmpty) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    int64_t open_ts, close_ts;
    float open, close, buy, sell;
    bool want;
  };
  const Case cases[] = {
      {"all zero", 0, 0, 0, 0, 0, 0, true},
      {"trades with zero prices and times", 0, 0, 0, 0, 1, 0, false},
      {"prices and times without trades", 60000, 119999, 10, 11, 0, 0, true},
      {"normal candle", 60000, 119999, 10, 11, 2, 3, false},
      {"only sells", 60000, 119999, 10, 11, 0, 0.5f, false},
      {"zero open time, no trades", 0, 119999, 10, 11, 0, 0, true},
      {"zero close price, no trades", 60000, 119999, 10, 0, 0, 0, true},
      // flows that cancel out are not "both zero"
      {"flows cancel", 60000, 119999, 10, 11, 5, -5, false},
      {"flows cancel, zero open price", 60000, 119999, 0, 11, 5, -5, true},
      {"negative flows", 60000, 119999, 10, 11, -1, -2, false},
      {"NaN flow", 60000, 119999, 10, 11, nan, 0, false},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    Candle c;
    c.OpenTs = tc.open_ts;
    c.CloseTs = tc.close_ts;
    c.OpenPrice = tc.open;
    c.ClosePrice = tc.close;
    c.BuyFlow = tc.buy;
    c.SellFlow = tc.sell;
    EXPECT_EQ(c.IsEmpty(), tc.want);
  }
}

// A one-minute candle with distinct values everywhere.
Candle Minute(int64_t open_ts, float open, float close, float high, float low, float wp, float buy,
              float sell) {
  // Weighted buy and sell prices sit 0.25 above and below the weighted price, deals are 31 and 17,
  // and high and low fall 12000 and 41000 ms after open. The merge tests also rely on CloseTs
  // being open + 59999.
  return testutil::Minute(open_ts, {.open = open,
                                    .close = close,
                                    .high = high,
                                    .low = low,
                                    .weight = wp,
                                    .buy = buy,
                                    .sell = sell,
                                    .weight_buy = wp + 0.25f,
                                    .weight_sell = wp - 0.25f,
                                    .deals_buy = 31,
                                    .deals_sell = 17,
                                    .high_after_ms = 12000,
                                    .low_after_ms = 41000});
}

// Flows add in float (12.5 + 1 = 13.5, 7.25 + 3 = 10.25), deal counts double to 62 and 34, and the
// aggregate keeps its own weighted buy price 100.5 + 0.25.
TEST(CandleMerge, LaterCandleMovesCloseAndKeepsOpen) {
  Candle agg = Minute(60000, 100, 101, 103, 97, 100.5f, 12.5f, 7.25f);
  const Candle later = Minute(120000, 101, 102, 104, 98, 101.5f, 1, 3);
  agg.Merge(later);
  EXPECT_EQ(agg.OpenTs, 60000);
  EXPECT_EQ(agg.OpenPrice, 100);
  EXPECT_EQ(agg.CloseTs, later.CloseTs);
  EXPECT_EQ(agg.ClosePrice, 102);
  EXPECT_EQ(agg.BuyFlow, 13.5f);
  EXPECT_EQ(agg.SellFlow, 10.25f);
  EXPECT_EQ(agg.DealsBuy, 62);
  EXPECT_EQ(agg.DealsSell, 34);
  // carried, never recomputed
  EXPECT_EQ(agg.WeightPriceBuy, 100.75f);
  EXPECT_EQ(agg.WeightPriceSell, 100.25f);
}

// The earlier candle supplies OpenTs and OpenPrice, and the close stays. WeightPriceBuy stays the
// aggregate's 101.5 + 0.25 = 101.75, not the earlier part's 100.75.
TEST(CandleMerge, MergeReverseMovesOpenAndKeepsClose) {
  Candle agg = Minute(120000, 101, 102, 104, 98, 101.5f, 1, 3);
  const Candle earlier = Minute(60000, 100, 101, 103, 97, 100.5f, 12.5f, 7.25f);
  agg.MergeReverse(earlier);
  EXPECT_EQ(agg.OpenTs, 60000);
  EXPECT_EQ(agg.OpenPrice, 100);
  EXPECT_EQ(agg.CloseTs, 120000 + 59999);
  EXPECT_EQ(agg.ClosePrice, 102);
  EXPECT_EQ(agg.BuyFlow, 13.5f);
  EXPECT_EQ(agg.SellFlow, 10.25f);
  EXPECT_EQ(agg.DealsBuy, 62);
  EXPECT_EQ(agg.WeightPriceBuy, 101.75f);
}

// High and low ties keep the aggregate's own time, in both directions.
TEST(CandleMerge, HighLowTies) {
  struct Case {
    const char* name;
    bool reverse;
    float other_high, other_low;
    bool takes_high, takes_low;
  };
  // The aggregate's high is 103 at +12000 and its low 97 at +41000. Only a strictly higher high or
  // a strictly lower low replaces both the price and its time.
  const Case cases[] = {
      {"merge equal", false, 103, 97, false, false},
      {"merge beyond", false, 103.5f, 96.5f, true, true},
      {"merge inside", false, 102, 98, false, false},
      {"reverse equal", true, 103, 97, false, false},
      {"reverse beyond", true, 103.5f, 96.5f, true, true},
      {"reverse inside", true, 102, 98, false, false},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    Candle agg = Minute(600000, 100, 101, 103, 97, 100, 1, 0);
    Candle other =
        Minute(tc.reverse ? 0 : 1200000, 100, 101, tc.other_high, tc.other_low, 100, 1, 0);
    if (tc.reverse) {
      agg.MergeReverse(other);
    } else {
      agg.Merge(other);
    }
    EXPECT_EQ(agg.HighPrice, tc.takes_high ? tc.other_high : 103);
    EXPECT_EQ(agg.HighTs, tc.takes_high ? other.HighTs : 600000 + 12000);
    EXPECT_EQ(agg.LowPrice, tc.takes_low ? tc.other_low : 97);
    EXPECT_EQ(agg.LowTs, tc.takes_low ? other.LowTs : 600000 + 41000);
  }
}

// The weighted price is weighted by each part's absolute delta, in 32-bit floats.
TEST(CandleMerge, WeightPrice) {
  struct Case {
    const char* name;
    float wp1, buy1, sell1, wp2, buy2, sell2;
    float want;
  };
  // Rows show the fallbacks. A zero aggregate price or zero aggregate delta takes the other's
  // price. Otherwise a zero price or zero delta on the other side keeps the aggregate's price, and
  // a negative aggregate price is kept too. Anything else is weighted: (100.1·0.9 + 100.7·1.6) /
  // 2.5 ≈ 100.484.
  const Case cases[] = {
      {"both weighted", 100.1f, 1.1f, 0.2f, 100.7f, 0.3f, 1.9f, 100.48399353027344f},
      {"both weighted, large prices", 65000.5f, 12.5f, 7.25f, 65001.3f, 0.3f, 0.1f, 65000.53125f},
      {"equal deltas average", 100, 2, 1, 102, 1, 2, 101},
      {"aggregate delta zero takes later", 100, 3, 3, 105, 4, 1, 105},
      {"aggregate price zero takes later", 0, 3, 1, 105, 4, 1, 105},
      {"aggregate delta zero, later delta zero", 100, 3, 3, 105, 2, 2, 105},
      {"later delta zero keeps", 100, 3, 1, 105, 2, 2, 100},
      {"later price zero keeps", 100, 3, 1, 0, 4, 1, 100},
      {"negative aggregate price keeps", -100, 3, 1, 105, 4, 1, -100},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Each row must give the same answer in both directions, so the roles of aggregate and other
    // candle decide the fallback, not time order.
    for (const bool reverse : {false, true}) {
      Candle agg = Minute(600000, 1, 1, 1, 1, tc.wp1, tc.buy1, tc.sell1);
      const Candle other = Minute(reverse ? 0 : 1200000, 1, 1, 1, 1, tc.wp2, tc.buy2, tc.sell2);
      if (reverse) {
        agg.MergeReverse(other);
      } else {
        agg.Merge(other);
      }
      EXPECT_EQ(agg.WeightPrice, tc.want) << (reverse ? "MergeReverse" : "Merge");
    }
  }
}

// The weight uses the deltas before the flows are added.
TEST(CandleMerge, WeightUsesDeltasBeforeAdding) {
  Candle agg = Minute(600000, 1, 1, 1, 1, 100, 2, 1);           // delta 1
  const Candle later = Minute(1200000, 1, 1, 1, 1, 200, 4, 1);  // delta 3
  agg.Merge(later);
  EXPECT_EQ(agg.WeightPrice, 175.0f);  // (100*1 + 200*3) / 4
  EXPECT_EQ(agg.BuyFlow, 6.0f);
  EXPECT_EQ(agg.SellFlow, 2.0f);
}

TEST(CandleMerge, FlowSumRoundsIn32Bits) {
  // 2^24 + 1 is not a float, so adding a buy flow of 1 to 16777216 leaves it unchanged.
  Candle agg = Minute(600000, 1, 1, 1, 1, 1, 16777216.0f, 0);
  agg.Merge(Minute(1200000, 1, 1, 1, 1, 1, 1.0f, 0));
  EXPECT_EQ(agg.BuyFlow, 16777216.0f);
}

// Deal counts come from outside; their sum wraps like the hub's own 32-bit integers.
TEST(CandleMerge, DealCountsWrap) {
  // INT32_MAX + 1 wraps to INT32_MIN and INT32_MIN − 1 to INT32_MAX. rev copies agg before either
  // merge, so Merge and MergeReverse start from the same counts and must wrap alike.
  Candle agg;
  agg.DealsBuy = std::numeric_limits<int32_t>::max();
  agg.DealsSell = std::numeric_limits<int32_t>::min();
  Candle other;
  other.DealsBuy = 1;
  other.DealsSell = -1;
  Candle rev = agg;
  agg.Merge(other);
  rev.MergeReverse(other);
  EXPECT_EQ(agg.DealsBuy, std::numeric_limits<int32_t>::min());
  EXPECT_EQ(agg.DealsSell, std::numeric_limits<int32_t>::max());
  EXPECT_EQ(rev.DealsBuy, std::numeric_limits<int32_t>::min());
  EXPECT_EQ(rev.DealsSell, std::numeric_limits<int32_t>::max());
}

// Prices repeat every 7 minutes, so the high 107 is first reached at minute 6 and the low 99 at
// minute 0. Later minutes that reach the same extremes leave HighTs and LowTs alone because ties
// keep the aggregate's time. Sells total 1440 × 0.5 = 720, and every sum stays exact in float.
TEST(CandleMerge, FoldingADayOfMinutes) {
  Candle agg;
  bool first = true;
  for (int i = 0; i < 1440; ++i) {
    const float p = 100.0f + static_cast<float>(i % 7);
    const Candle m = Minute(int64_t{i} * 60000, p, p + 0.5f, p + 1.0f, p - 1.0f, p, 1.0f, 0.5f);
    if (first) {
      // The first minute is copied rather than merged into a default candle, so open, high and low
      // start from real values.
      agg = m;
      first = false;
    } else {
      agg.Merge(m);
    }
  }
  EXPECT_EQ(agg.OpenTs, 0);
  EXPECT_EQ(agg.CloseTs, 1439 * 60000 + 59999);
  EXPECT_EQ(agg.HighPrice, 107.0f);
  EXPECT_EQ(agg.HighTs, 6 * 60000 + 12000);  // first minute that reached it
  EXPECT_EQ(agg.LowPrice, 99.0f);
  EXPECT_EQ(agg.LowTs, 0 * 60000 + 41000);
  EXPECT_EQ(agg.BuyFlow, 1440.0f);
  EXPECT_EQ(agg.SellFlow, 720.0f);
  EXPECT_EQ(agg.DealsBuy, 1440 * 31);
}

}  // namespace
}  // namespace market
