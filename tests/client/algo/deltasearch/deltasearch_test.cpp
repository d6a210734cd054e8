// The delta search over small candle lists with chosen flows, against a plain one-start-at-a-
// time walk on random markets, and stopped from another thread.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "client/algo/deltasearch/deltasearch.h"

namespace {

using deltasearch::Calc;
using deltasearch::DeltaSearchItem;
using deltasearch::WeightAverage32;

constexpr int64_t kFirstMinute = 28'000'000;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct Bar {
  float delta;
  float price = 100.0f;  // weighted price; the close price is this plus one
};

// Consecutive one-minute candles, oldest first. A positive delta is bought, a negative one
// sold, and a zero delta trades both ways so that the candle is not empty.
std::vector<market::Candle> Candles(const std::vector<Bar>& bars) {
  std::vector<market::Candle> out;
  for (size_t i = 0; i < bars.size(); ++i) {
    market::Candle c;
    c.OpenTs = (kFirstMinute + static_cast<int64_t>(i)) * ext::kMinuteMs;
    c.CloseTs = c.OpenTs + ext::kMinuteMs - 1;
    c.WeightPrice = bars[i].price;
    c.OpenPrice = c.HighPrice = c.LowPrice = c.ClosePrice = bars[i].price + 1.0f;
    const float d = bars[i].delta;
    if (std::isnan(d)) {
      c.BuyFlow = d;
    } else if (d > 0) {
      c.BuyFlow = d;
    } else if (d < 0) {
      c.SellFlow = -d;
    } else {
      c.BuyFlow = c.SellFlow = 1.0f;
    }
    out.push_back(c);
  }
  return out;
}

// The mark a stretch ending at candle i gives.
DeltaSearchItem Mark(const std::vector<market::Candle>& c, size_t i, double delta) {
  return {static_cast<double>(c[i].CloseTs), static_cast<double>(c[i].ClosePrice), delta};
}

std::vector<DeltaSearchItem> Search(float amount, int64_t min, bool isQuote,
                                    const std::vector<market::Candle>& c) {
  auto r = Calc(amount, min, isQuote, c, runtime::Context{});
  EXPECT_TRUE(r.has_value());
  return r.value_or(std::vector<DeltaSearchItem>{});
}

TEST(DeltaSearch, WeightAverage32) {
  struct Case {
    float a, wa, b, wb, want;
  };
  const Case cases[] = {
      {100, 1, 200, 3, 175},     // both weighted
      {0, 1, 200, 1, 100},       // a zero price still takes part when both have weight
      {100, 0, 200, 3, 150},     // one weight missing: the plain mean
      {100, kNaN, 200, 3, 150},  // a NaN weight counts as missing
      {100, 0, 0, 0, 100},       // only a has a price
      {-5, 0, 50, 0, 50},        // only b has a price
      {-5, 0, -3, 0, 0},         // neither
      {0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WeightAverage32(c.a, c.wa, c.b, c.wb), c.want)
        << c.a << " " << c.wa << " " << c.b << " " << c.wb;
  }
  // Single precision throughout: 1/3 of the way from 0.1 to 0.2 as floats round it.
  const float a = 0.1f, b = 0.2f;
  EXPECT_EQ(WeightAverage32(a, 2.0f, b, 1.0f), (a * 2.0f + b * 1.0f) / 3.0f);
}

TEST(DeltaSearch, Marks) {
  struct Case {
    std::string name;
    std::vector<Bar> bars;  // oldest first
    float amount;
    int64_t min;
    bool isQuote;
    std::vector<std::pair<size_t, double>> want;  // candle index and delta, newest first
  };
  const Case cases[] = {
      {"one candle each: marked with its own delta",
       {{9}, {2}, {-6}, {5}, {4}},
       5,
       1,
       false,
       {{3, 5}, {2, -6}}},
      {"stretch summed until it reaches the amount", {{0}, {3}, {-1}, {4}}, 5, 3, false, {{3, 6}}},
      {"the oldest candle is never summed nor a start",
       {{100}, {3}, {-1}, {4}},
       5,
       3,
       false,
       {{3, 6}}},
      {"a stretch stops at min candles", {{0}, {3}, {-1}, {4}}, 5, 2, false, {}},
      {"zero amount marks every start at its own candle",
       {{7}, {1}, {0}, {-2}},
       0,
       5,
       false,
       {{3, -2}, {2, 0}, {1, 1}}},
      {"negative amount too", {{7}, {1}, {-2}}, -1, 5, false, {{2, -2}, {1, 1}}},
      {"min below one acts as one", {{0}, {2}, {3}}, 5, 0, false, {}},
      {"negative min too", {{0}, {6}, {3}}, 5, -4, false, {{1, 6}}},
      {"NaN amount marks nothing", {{0}, {6}, {3}}, kNaN, 5, false, {}},
      {"infinite amount marks nothing", {{0}, {6}, {3}}, kInf, 5, false, {}},
      {"a NaN flow poisons only the stretches that take it",
       {{0}, {5}, {kNaN}, {1}},
       5,
       3,
       false,
       {{1, 5}}},
      {"an infinite flow reaches any amount",
       {{0}, {1}, {kInf}, {1}},
       5,
       3,
       false,
       {{3, kInf}, {2, kInf}}},
      {"fewer than two candles: nothing", {{50}}, 1, 5, false, {}},
      // Quote mode: |delta| times the running weighted price.
      {"quote: running price 100, delta -2, amount 150",
       {{0}, {-1, 100}, {-1, 100}},
       150,
       2,
       true,
       {{2, -200}}},
      // The running price weights the stretch by its net |delta| (|3 - 1| = 2 when the
      // third candle joins), not by the sum of the single |deltas| (4): 250 x 4 = 1000.
      {"quote: stretch weighted by its net delta",
       {{0}, {2, 400}, {-1, 100}, {3, 100}},
       1000,
       3,
       true,
       {{3, 1000}}},
      // A stretch that nets to zero has no weight: the mean of 100 and 500, times 4. The
      // next start weights 100 by 1 and 500 by 4: 420 x 5.
      {"quote: a netted-out stretch falls back to the mean",
       {{0}, {4, 500}, {1, 100}, {-1, 100}},
       1200,
       3,
       true,
       {{3, 1200}, {2, 2100}, {1, 2000}}},
      {"quote: a lone candle with price and delta", {{0}, {-3, 50}}, 150, 1, true, {{1, -150}}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    const auto c = Candles(tc.bars);
    std::vector<DeltaSearchItem> want;
    for (const auto& [i, d] : tc.want) want.push_back(Mark(c, i, d));
    EXPECT_EQ(Search(tc.amount, tc.min, tc.isQuote, c), want);
  }
}

TEST(DeltaSearch, NoCandles) { EXPECT_EQ(Search(1, 5, false, {}), std::vector<DeltaSearchItem>{}); }

TEST(DeltaSearch, AtMostTenThousandEightyStarts) {
  const auto c = Candles(std::vector<Bar>(10'082, Bar{1}));
  const auto marks = Search(0, 1, false, c);
  ASSERT_EQ(marks.size(), 10'080u);
  EXPECT_EQ(marks.front(), Mark(c, 10'081, 1));
  EXPECT_EQ(marks.back(), Mark(c, 2, 1));
}

TEST(DeltaSearch, StretchAtMostOneDay) {
  // Deltas of 1: a stretch of k candles sums to k. Candles 1 ... 1499 can be summed.
  const auto c = Candles(std::vector<Bar>(1'500, Bar{1}));
  EXPECT_EQ(Search(1'440, 1'440, false, c).size(), 60u);  // starts 1440 ... 1499
  // A longer setting is cut to a day, so no stretch reaches 1441.
  EXPECT_EQ(Search(1'441, 5'000, false, c).size(), 0u);
}

TEST(DeltaSearch, SpanFrom) {
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  const int64_t to = 1'700'000'000'000;
  EXPECT_EQ(deltasearch::SpanFrom(to - ext::kDayMs, to), to - ext::kDayMs);
  EXPECT_EQ(deltasearch::SpanFrom(0, to), to - ext::kWeekMs);
  EXPECT_EQ(deltasearch::SpanFrom(kMin, kMin + 5), kMin);  // no wrap below the range
}

TEST(DeltaSearch, AmountToFloat) {
  constexpr double kMax = FLT_MAX;
  struct Case {
    double in;
    float want;
  };
  const Case cases[] = {
      {0.1, 0.1f},
      {-2.5, -2.5f},
      {kMax, FLT_MAX},
      {kMax + 0x1p102, FLT_MAX},  // below the midpoint: rounds down
      {kMax + 0x1p103, kInf},     // the midpoint rounds to even, which is infinity
      {1e300, kInf},
      {-1e300, -kInf},
      {std::numeric_limits<double>::infinity(), kInf},
  };
  for (const Case& c : cases) EXPECT_EQ(deltasearch::AmountToFloat(c.in), c.want) << c.in;
  EXPECT_TRUE(std::isnan(deltasearch::AmountToFloat(std::nan(""))));
}

// One start at a time, as plainly as it can be written.
std::vector<DeltaSearchItem> Reference(float amount, int64_t min, bool isQuote,
                                       const std::vector<market::Candle>& c) {
  std::vector<DeltaSearchItem> out;
  const auto n = static_cast<int64_t>(c.size());
  const int64_t len = std::clamp<int64_t>(min, 1, 1440);
  int64_t starts = 0;
  for (int64_t i = n - 1; i >= 1 && starts < 10080; --i, ++starts) {
    const market::Candle& s = c[static_cast<size_t>(i)];
    float w = s.WeightPrice, buy = s.BuyFlow, sell = s.SellFlow;
    int64_t j = i;
    for (;;) {
      const float d = buy - sell;
      if (isQuote ? std::fabs(d) * w >= amount : std::fabs(d) >= amount) {
        out.push_back({static_cast<double>(s.CloseTs), static_cast<double>(s.ClosePrice),
                       static_cast<double>(isQuote ? d * w : d)});
        break;
      }
      if (i - j + 1 >= len || j - 1 < 1) break;
      --j;
      const market::Candle& x = c[static_cast<size_t>(j)];
      w = WeightAverage32(w, std::fabs(buy - sell), x.WeightPrice,
                          std::fabs(x.BuyFlow - x.SellFlow));
      buy += x.BuyFlow;
      sell += x.SellFlow;
    }
  }
  return out;
}

// Bit-for-bit equality, so that a differently rounded sum shows.
bool SameBits(const std::vector<DeltaSearchItem>& a, const std::vector<DeltaSearchItem>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::bit_cast<uint64_t>(a[i].TS) != std::bit_cast<uint64_t>(b[i].TS) ||
        std::bit_cast<uint64_t>(a[i].Price) != std::bit_cast<uint64_t>(b[i].Price) ||
        std::bit_cast<uint64_t>(a[i].Delta) != std::bit_cast<uint64_t>(b[i].Delta))
      return false;
  }
  return true;
}

// A random walk; rough markets also have candles that net to zero and weighted prices of zero
// or below, which send the running price down its fallbacks.
std::vector<market::Candle> RandomMarket(std::mt19937& rng, size_t n, bool rough = false) {
  std::normal_distribution<float> step(0.0f, 3.0f);
  std::exponential_distribution<float> flow(0.7f);
  std::uniform_int_distribution<int> dice(0, 9);
  std::vector<Bar> bars;
  float price = 250.0f;
  for (size_t i = 0; i < n; ++i) {
    price += step(rng);
    Bar b{flow(rng) - flow(rng), price};
    if (rough && dice(rng) < 3) b.delta = 0.0f;
    if (rough && dice(rng) == 0) b.price = dice(rng) < 5 ? 0.0f : -price;
    bars.push_back(b);
  }
  return Candles(bars);
}

TEST(DeltaSearch, SameAsOneStartAtATime) {
  std::mt19937 rng(7);
  // Lengths around the groups of starts the search takes side by side, and past the bound.
  for (size_t n : {2u, 3u, 8u, 9u, 17u, 18u, 33u, 300u, 10'101u}) {
    const auto c = RandomMarket(rng, n, n % 2 == 1);
    for (bool quote : {false, true}) {
      for (int64_t min : {1, 2, 7, 60, 1440}) {
        for (float amount : {0.5f, 4.0f, 40.0f, 4000.0f}) {
          const float a = quote ? amount * 250.0f : amount;
          SCOPED_TRACE(::testing::Message()
                       << "n " << n << " quote " << quote << " min " << min << " amount " << a);
          EXPECT_TRUE(SameBits(Search(a, min, quote, c), Reference(a, min, quote, c)));
        }
      }
    }
  }
}

TEST(DeltaSearch, CancelledBeforeStart) {
  runtime::Context ctx;
  ctx.Cancel();
  const auto c = Candles({{0}, {5}, {5}});
  EXPECT_FALSE(Calc(1, 1, false, c, ctx).has_value());
}

TEST(DeltaSearch, CancelledFromAnotherThread) {
  // A run at its bound, cancelled while it may still be running: it gives either nothing or
  // the whole result, never a part.
  std::mt19937 rng(3);
  const auto c = RandomMarket(rng, 10'081);
  const auto full = Search(1e30f, 1440, true, c);
  for (int round = 0; round < 4; ++round) {
    runtime::Context ctx;
    std::optional<std::vector<DeltaSearchItem>> got;
    std::thread worker([&] { got = Calc(1e30f, 1440, true, c, ctx); });
    ctx.Cancel();
    worker.join();
    if (got.has_value()) {
      EXPECT_TRUE(SameBits(*got, full));
    }
  }
}

}  // namespace
