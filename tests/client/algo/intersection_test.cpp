#include "client/algo/intersection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <random>
#include <utility>
#include <vector>

#include "client/algo/algo_fixture.h"
#include "modules/ext/ext.h"

namespace algo {

void PrintTo(const PredictionAlertItem& a, std::ostream* os) {
  *os << "(" << a.TS << ", " << a.Price << ")";
}

namespace {

using algotest::MinuteTs;
using settings::IntersectionOff;
using settings::IntersectionOn;
using settings::IntersectionShadows;

// Minute i: open 100, close 104, low 98 at 20 s, high 106 at 40 s.
market::Candle Bar(int64_t i) {
  market::Candle c;
  c.OpenTs = MinuteTs(i);
  c.CloseTs = c.OpenTs + ext::kMinuteMs - 1;
  c.LowTs = c.OpenTs + 20'000;
  c.HighTs = c.OpenTs + 40'000;
  c.OpenPrice = 100;
  c.ClosePrice = 104;
  c.LowPrice = 98;
  c.HighPrice = 106;
  c.BuyFlow = 2;
  c.SellFlow = 1;
  return c;
}

double T(int64_t minute, int64_t ms = 0) { return static_cast<double>(MinuteTs(minute) + ms); }
double Mid(int64_t minute) { return T(minute) + 29'999.5; }

// A flat line at price y over minutes 0..10.
base::Line Flat(double y) { return {{T(0), y}, {T(10), y}}; }

// From (minute 5, 90) rising 8 per 20 s: 98 at the low's time, 106 at the high's.
const base::Line kRising{{T(5), 90}, {T(5, 80'000), 122}};

TEST(PredictionIntersection, Modes) {
  const int64_t later = MinuteTs(100);
  struct Case {
    const char* name;
    std::vector<base::Line> lines;
    settings::PredictionIntersectionType mode;
    std::vector<PredictionAlertItem> want;
  };
  const std::vector<Case> cases = {
      {"body, range mode", {Flat(102)}, IntersectionOn, {{Mid(5), 102}}},
      {"body, wick mode", {Flat(102)}, IntersectionShadows, {}},
      {"lower wick, range mode", {Flat(99)}, IntersectionOn, {{Mid(5), 99}}},
      {"lower wick", {Flat(99)}, IntersectionShadows, {{T(5, 20'000), 99}}},
      {"at the low", {Flat(98)}, IntersectionShadows, {{T(5, 20'000), 98}}},
      {"at the high", {Flat(106)}, IntersectionShadows, {{T(5, 40'000), 106}}},
      {"at the high, range mode (tested at the low's time)",
       {Flat(106)},
       IntersectionOn,
       {{Mid(5), 106}}},
      {"below the candle", {Flat(97.99)}, IntersectionOn, {}},
      {"below the candle, wick mode", {Flat(97)}, IntersectionShadows, {}},
      {"above the candle", {Flat(106.01)}, IntersectionShadows, {}},
      {"both wicks", {kRising}, IntersectionShadows, {{T(5, 20'000), 98}, {T(5, 40'000), 106}}},
      // Tested at the low's time, placed at the middle time: outside the candle's range.
      {"steep line", {{{T(5), 0}, {T(5, 20'000), 100}}}, IntersectionOn, {{Mid(5), 149.9975}}},
      {"line ends at the open", {{{T(3), 102}, {T(5), 102}}}, IntersectionOn, {{Mid(5), 102}}},
      {"line starts one ms later", {{{T(5, 1), 102}, {T(7), 102}}}, IntersectionOn, {}},
      {"line of zero length", {{{T(5), 102}, {T(5), 102}}}, IntersectionOn, {}},
      {"ordered by line", {Flat(99), Flat(102)}, IntersectionOn, {{Mid(5), 99}, {Mid(5), 102}}},
      {"off", {Flat(102)}, IntersectionOff, {}},
      {"unknown mode", {Flat(102)}, static_cast<settings::PredictionIntersectionType>(7), {}},
  };
  const std::vector<market::Candle> candles = {Bar(5)};
  for (const Case& c : cases) {
    EXPECT_EQ(GetPredictionIntersection(c.lines, candles, c.mode, later), c.want) << c.name;
  }
}

TEST(PredictionIntersection, SkipsTheFormingAndEmptyMinutes) {
  market::Candle empty = Bar(3);
  empty.BuyFlow = empty.SellFlow = 0;
  const std::vector<market::Candle> candles = {Bar(2), empty, Bar(4)};
  const std::vector<base::Line> lines = {Flat(102), Flat(99)};
  // Minute 4 is still forming: only minute 2, ordered by candle, then by line.
  const std::vector<PredictionAlertItem> forming = {{Mid(2), 102}, {Mid(2), 99}};
  EXPECT_EQ(GetPredictionIntersection(lines, candles, IntersectionOn, MinuteTs(4) + 59'999),
            forming);
  const std::vector<PredictionAlertItem> closed = {
      {Mid(2), 102}, {Mid(2), 99}, {Mid(4), 102}, {Mid(4), 99}};
  EXPECT_EQ(GetPredictionIntersection(lines, candles, IntersectionOn, MinuteTs(5)), closed);
}

// The search over a whole window (each line bisects its time span) must give what testing
// every candle alone gives, in candle order, also for candles out of order and lines of any
// direction.
TEST(PredictionIntersection, WindowEqualsCandleByCandle) {
  std::mt19937 rng(17);
  std::uniform_real_distribution<double> price(95, 110);
  std::uniform_int_distribution<int64_t> minute(0, 300);
  std::vector<market::Candle> candles = algotest::Walk(300, 3);
  for (market::Candle& c : candles) {  // bodies inside the range, so both wicks exist
    c.OpenPrice = c.LowPrice + 0.3f * (c.HighPrice - c.LowPrice);
    c.ClosePrice = c.LowPrice + 0.6f * (c.HighPrice - c.LowPrice);
  }
  std::vector<base::Line> lines;
  for (int i = 0; i < 40; ++i) {
    const int64_t a = minute(rng);
    const int64_t b = minute(rng);
    lines.push_back({{T(a, 1000 * (i % 3)), price(rng)}, {T(b), price(rng)}});
  }
  lines.push_back(Flat(100));  // minutes 0..10 exactly
  const int64_t now = MinuteTs(150);
  for (const auto mode : {IntersectionOn, IntersectionShadows}) {
    std::vector<PredictionAlertItem> want;
    for (const market::Candle& c : candles) {
      const auto one = GetPredictionIntersection(lines, std::span(&c, 1), mode, now);
      want.insert(want.end(), one.begin(), one.end());
    }
    ASSERT_GT(want.size(), 20u) << mode;
    EXPECT_EQ(GetPredictionIntersection(lines, candles, mode, now), want) << mode;
  }
  // Out of order: still every point, in the order of the list given.
  std::swap(candles[10], candles[200]);
  std::vector<PredictionAlertItem> want;
  for (const market::Candle& c : candles) {
    const auto one = GetPredictionIntersection(lines, std::span(&c, 1), IntersectionOn, now);
    want.insert(want.end(), one.begin(), one.end());
  }
  EXPECT_EQ(GetPredictionIntersection(lines, candles, IntersectionOn, now), want);
}

// The kept index must give exactly what the candle-by-candle search gives over the same list:
// both modes, windows of a few minutes to months of minutes with lines of every span and slope
// (flat, steep, reversed, vertical, outside the prices, through empty minutes), and after live
// updates that rewrite the forming minute and append new ones.
TEST(PredictionIntersection, IndexEqualsCandleByCandle) {
  std::mt19937 rng(23);
  for (const int64_t minutes : {int64_t{7}, int64_t{300}, int64_t{5040}, int64_t{60'000}}) {
    SCOPED_TRACE(testing::Message() << minutes << " minutes");
    std::vector<market::Candle> candles = algotest::Walk(minutes, static_cast<uint32_t>(minutes));
    float lo = 1e9f, hi = 0;
    for (market::Candle& c : candles) {
      if (c.IsEmpty()) continue;
      c.OpenPrice = c.LowPrice + 0.3f * (c.HighPrice - c.LowPrice);
      c.ClosePrice = c.LowPrice + 0.6f * (c.HighPrice - c.LowPrice);
      lo = std::min(lo, c.LowPrice);
      hi = std::max(hi, c.HighPrice);
    }
    std::uniform_real_distribution<double> price(lo - 0.2 * (hi - lo), hi + 0.2 * (hi - lo));
    std::uniform_int_distribution<int64_t> minute(-2, minutes + 2);
    std::uniform_int_distribution<int64_t> ms(0, 59'999);
    std::vector<base::Line> lines;
    for (int i = 0; i < 60; ++i) {
      const int64_t a = minute(rng);
      const int64_t b = i % 4 == 0 ? std::min(a + i, minutes) : minute(rng);
      lines.push_back({{T(a, ms(rng)), price(rng)}, {T(b, ms(rng)), price(rng)}});
    }
    const double mid = (lo + hi) * 0.5;
    lines.push_back({{T(0), mid}, {T(minutes), mid}});                // flat through all
    lines.push_back({{T(1), lo}, {T(1, 30'000), hi}});                // steep
    lines.push_back({{T(2), mid}, {T(2), mid + 1}});                  // vertical
    lines.push_back({{T(minutes), mid}, {T(0), mid}});                // reversed
    lines.push_back({{T(0), hi * 2.0}, {T(minutes), hi * 2.0 + 1}});  // above every price
    lines.push_back({{T(0), lo}, {T(minutes), hi}});                  // the diagonal

    for (int update = 0; update < 3; ++update) {
      SCOPED_TRACE(testing::Message() << "update " << update);
      const auto list = std::make_shared<const std::vector<market::Candle>>(candles);
      const IntersectionIndex index(list);
      for (const int64_t now : {MinuteTs(minutes - 1), MinuteTs(minutes + 10)}) {
        for (const auto mode : {IntersectionOff, IntersectionOn, IntersectionShadows}) {
          const auto want = GetPredictionIntersection(lines, candles, mode, now);
          EXPECT_EQ(index.Find(lines, mode, now), want) << mode;
          if (mode != IntersectionOff && minutes >= 300) {
            EXPECT_GT(want.size(), 10u) << mode;
          }
        }
      }
      // The forming minute again, with a new low, and a new minute after it.
      market::Candle& last = candles.back();
      last.LowPrice = lo;
      last.LowTs = last.OpenTs + 50'000;
      market::Candle next = last;
      next.OpenTs += ext::kMinuteMs;
      next.CloseTs += ext::kMinuteMs;
      next.HighTs += ext::kMinuteMs;
      next.LowTs += ext::kMinuteMs;
      next.HighPrice = hi;
      candles.push_back(next);
    }
  }
}

// Out of order the index cannot cut a line's span: it tests every candle, in the list's order.
TEST(PredictionIntersection, IndexOverAListOutOfOrder) {
  std::vector<market::Candle> candles = algotest::Walk(300, 5);
  std::swap(candles[10], candles[200]);
  const auto list = std::make_shared<const std::vector<market::Candle>>(candles);
  const std::vector<base::Line> lines = {Flat(100), {{T(0), 99}, {T(299), 101}}};
  const IntersectionIndex index(list);
  for (const auto mode : {IntersectionOn, IntersectionShadows}) {
    EXPECT_EQ(index.Find(lines, mode, MinuteTs(400)),
              GetPredictionIntersection(lines, candles, mode, MinuteTs(400)));
  }
}

}  // namespace
}  // namespace algo
