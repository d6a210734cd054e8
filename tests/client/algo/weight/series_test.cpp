// The weight store's entries and series: moving averages and absorb windows against a naive
// computation, live updates, sampled segments and the store's room.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>

#include "client/algo/weight/weight.h"
#include "weight_fixture.h"

namespace {

using market::Candle;
using weight::DmaItem;
using weight::Weight;
using weight::WeightDma;
using weighttest::kNowMinute;
using weighttest::MinuteCandle;
using weighttest::Minutes;
using weighttest::WeightTest;

constexpr int64_t kFirstMinute = 20'000'000;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Sliding sums add and remove entries in another order than a fresh sum, so series values are
// compared with this relative tolerance: the price relative to itself, the delta relative to
// the window's |delta| sum. A window off by one entry moves the price by about 1e-6 of itself
// in this data, far beyond it.
constexpr double kRel = 1e-9;

// A random walk of prices with normal deltas: about one in ten deltas exactly 0, a stretch of
// zero deltas (so short windows have no weight), and gaps of missing minutes.
std::vector<Candle> RandomMinutes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> step(0.0f, 0.5f);
  std::normal_distribution<float> flow(0.0f, 3.0f);
  std::uniform_int_distribution<int> pct(0, 99);
  std::vector<Candle> out;
  float price = 100.0f;
  int64_t minute = kFirstMinute;
  for (size_t i = 0; i < n; ++i) {
    price += step(rng);
    float d = flow(rng);
    if (pct(rng) < 10 || (i >= n / 3 && i < n / 3 + 8)) d = 0.0f;
    out.push_back(MinuteCandle(minute, price, d));
    minute += pct(rng) < 5 ? 3 : 1;
  }
  return out;
}

struct Naive {
  double price = kNaN;
  double delta = 0;
  double abs = 0;
  double quote = 0;
};

Naive NaiveWindow(const std::vector<Candle>& c, size_t l, size_t r) {
  Naive w;
  double wabs = 0;
  for (size_t k = l; k <= r; ++k) {
    const double d = c[k].BuyFlow - c[k].SellFlow;
    wabs += static_cast<double>(c[k].WeightPrice) * std::fabs(d);
    w.abs += std::fabs(d);
    w.delta += d;
  }
  w.quote = wabs;
  if (w.abs > 0) w.price = wabs / w.abs;
  return w;
}

void ExpectClose(const WeightDma& got, const Naive& want, const std::string& where) {
  SCOPED_TRACE(where);
  if (want.abs == 0) {
    EXPECT_TRUE(std::isnan(got.WeightPrice)) << got.WeightPrice;
    EXPECT_EQ(got.Delta, 0.0);
    return;
  }
  EXPECT_NEAR(got.WeightPrice, want.price, kRel * std::fabs(want.price));
  EXPECT_NEAR(got.Delta, want.delta, kRel * want.abs);
}

bool SameBits(const WeightDma& a, const WeightDma& b) {
  return std::memcmp(&a, &b, sizeof(WeightDma)) == 0;
}

TEST_F(WeightTest, MovingAveragesMatchNaiveWindows) {
  const std::vector<Candle> c = RandomMinutes(3000, 7);
  const auto n = static_cast<int64_t>(c.size());
  for (const int64_t depth : {int64_t{0}, int64_t{1}, int64_t{5}, n - 2, n - 1, n, n + 3}) {
    SCOPED_TRACE("depth " + std::to_string(depth));
    Weight w;
    w.SetDma1(depth);
    w.SetCandles(c);
    w.RecalcDma2(depth);  // the same computation reached through the other series
    for (const Weight::SeriesCopy& s : {w.Dma1Series(), w.Dma2Series()}) {
      if (depth >= n) {
        EXPECT_EQ(s.firstValid, -1);
        continue;
      }
      ASSERT_EQ(s.values.size(), c.size());
      if (depth == 0) {
        EXPECT_EQ(s.firstValid, 0);
        for (size_t i = 0; i < c.size(); ++i) {
          EXPECT_EQ(s.values[i].WeightPrice, c[i].WeightPrice);
          EXPECT_EQ(s.values[i].Delta, c[i].BuyFlow - c[i].SellFlow);
        }
        continue;
      }
      EXPECT_EQ(s.firstValid, depth + 1);
      for (int64_t i = depth + 1; i < n; ++i) {
        const auto u = static_cast<size_t>(i);
        ExpectClose(s.values[u], NaiveWindow(c, u - static_cast<size_t>(depth), u),
                    "entry " + std::to_string(i));
      }
    }
  }
}

// The shortest run of entries ending at each i whose metric reaches the threshold, from the
// newest entry down until no run reaches it.
struct NaiveAbsorb {
  int64_t firstValid = -1;
  std::vector<Naive> values;
};

NaiveAbsorb NaiveAbsorbSeries(const std::vector<Candle>& c, double a, bool quote) {
  NaiveAbsorb out;
  out.values.resize(c.size());
  for (size_t i = c.size(); i-- > 0;) {
    double metric = 0;
    size_t l = i + 1;
    while (l > 0 && metric < a) {
      --l;
      const double d = std::fabs(static_cast<double>(c[l].BuyFlow - c[l].SellFlow));
      metric += quote ? static_cast<double>(c[l].WeightPrice) * d : d;
    }
    if (metric < a) break;
    out.values[i] = NaiveWindow(c, l, i);
    out.firstValid = static_cast<int64_t>(i);
  }
  return out;
}

TEST_F(WeightTest, AbsorbSeriesMatchesNaiveWindows) {
  const std::vector<Candle> c = RandomMinutes(3000, 11);
  const double total = NaiveWindow(c, 0, c.size() - 1).abs;
  const struct {
    double threshold;
    bool quote;
  } cases[] = {{3, false},  {40, false}, {total * 0.95, false}, {total * 0.999, false},
               {400, true}, {5000, true}};
  for (const auto& k : cases) {
    SCOPED_TRACE("threshold " + std::to_string(k.threshold) + (k.quote ? " quote" : ""));
    Weight w;
    w.SetAbsorbIsQuote(k.quote);
    w.SetAbsorb(k.threshold);
    w.SetCandles(c);
    const Weight::SeriesCopy s = w.AbsorbSeries();
    const NaiveAbsorb want = NaiveAbsorbSeries(c, k.threshold, k.quote);
    ASSERT_GE(want.firstValid, 0);
    ASSERT_EQ(s.firstValid, want.firstValid);
    for (auto i = static_cast<size_t>(want.firstValid); i < c.size(); ++i)
      ExpectClose(s.values[i], want.values[i], "entry " + std::to_string(i));
  }
}

TEST_F(WeightTest, AbsorbWithoutAReachableThresholdIsIncomplete) {
  const std::vector<Candle> c = RandomMinutes(500, 3);
  const double total = NaiveWindow(c, 0, c.size() - 1).abs;
  for (const double a : {total * 1.01, -1.0, kNaN}) {
    Weight w;
    w.RecalcAbsorb(a);
    w.SetCandles(c);
    EXPECT_EQ(w.AbsorbSeries().firstValid, -1) << a;
    EXPECT_TRUE(w.GetAbsorb(0, kNowMinute * ext::kMinuteMs).empty()) << a;
    w.AppendOrUpdateCandle(MinuteCandle(kFirstMinute + 10'000, 100, 5));
    EXPECT_EQ(w.AbsorbSeries().firstValid, -1) << a;
  }
  // Threshold 0: the raw values from the first entry.
  Weight w;
  w.SetCandles(c);
  const Weight::SeriesCopy s = w.AbsorbSeries();
  EXPECT_EQ(s.firstValid, 0);
  EXPECT_EQ(s.values[1].WeightPrice, c[1].WeightPrice);
}

TEST_F(WeightTest, QuoteUnitsReachTheThresholdOverFewerMinutes) {
  // Price 100 and |delta| 1 everywhere: 200 flow units take 200 minutes, 200 quote units 2.
  const std::vector<Candle> c = Minutes(kFirstMinute, std::vector<float>(1000, 1.0f));
  for (const bool quote : {false, true}) {
    Weight w;
    w.SetAbsorb(200);
    w.SetAbsorbIsQuote(quote);
    w.SetCandles(c);
    const Weight::SeriesCopy s = w.AbsorbSeries();
    EXPECT_EQ(s.firstValid, quote ? 1 : 199);
    EXPECT_DOUBLE_EQ(s.values.back().Delta, quote ? 2 : 200);
  }
}

// Settings of the three series for the live-update tests.
struct Settings {
  int64_t dma1;
  int64_t dma2;
  double absorb;
  bool quote;
};

void Apply(Weight& w, const Settings& s) {
  w.SetDma1(s.dma1);
  w.SetDma2(s.dma2);
  w.SetAbsorb(s.absorb);
  w.SetAbsorbIsQuote(s.quote);
}

void ExpectSameLastEntries(const Weight& live, const Weight& full) {
  const Weight::SeriesCopy l[] = {live.Dma1Series(), live.Dma2Series(), live.AbsorbSeries()};
  const Weight::SeriesCopy f[] = {full.Dma1Series(), full.Dma2Series(), full.AbsorbSeries()};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE("series " + std::to_string(k));
    if (f[k].firstValid == -1) {
      EXPECT_EQ(l[k].firstValid, -1);
      continue;
    }
    ASSERT_EQ(l[k].values.size(), f[k].values.size());
    const WeightDma& a = l[k].values.back();
    const WeightDma& b = f[k].values.back();
    EXPECT_TRUE(SameBits(a, b)) << a.WeightPrice << " " << a.Delta << " vs " << b.WeightPrice << " "
                                << b.Delta;
  }
}

TEST_F(WeightTest, LiveLastEntryEqualsFullRecompute) {
  // 70,000 entries: the long windows also cross the store's internal chunk boundary.
  const Settings rows[] = {{1, 5, 3, false},
                           {60, 1440, 40, false},
                           {0, 7, 5000, true},
                           {12, 2998, 0, false},
                           {1440, 10080, 100, false}};
  for (const size_t n : {size_t{3000}, size_t{70'000}}) {
    const std::vector<Candle> c = RandomMinutes(n, 5);
    const std::vector<Candle> head(c.begin(), c.end() - 1);
    for (const Settings& s : rows) {
      SCOPED_TRACE(std::to_string(n) + " entries, depths " + std::to_string(s.dma1) + "/" +
                   std::to_string(s.dma2) + ", absorb " + std::to_string(s.absorb));
      Weight full;
      Apply(full, s);
      full.SetCandles(c);
      // A new minute appended live.
      Weight live;
      Apply(live, s);
      live.SetCandles(head);
      live.AppendOrUpdateCandle(c.back());
      ExpectSameLastEntries(live, full);

      // The newest minute updated live.
      std::vector<Candle> changed = c;
      changed.back().WeightPrice += 3.0f;
      changed.back().SellFlow += 2.5f;
      Weight fullChanged;
      Apply(fullChanged, s);
      fullChanged.SetCandles(changed);
      live.AppendOrUpdateCandle(changed.back());
      ExpectSameLastEntries(live, fullChanged);
      // The same update straight after a rebuild.
      Weight rebuilt;
      Apply(rebuilt, s);
      rebuilt.SetCandles(c);
      rebuilt.AppendOrUpdateCandle(changed.back());
      ExpectSameLastEntries(rebuilt, fullChanged);
    }
  }
}

TEST_F(WeightTest, LongWindowsAcrossTheChunkBoundaryMatchNaive) {
  const std::vector<Candle> c = RandomMinutes(70'000, 9);
  Weight w;
  w.SetDma1(1440);
  w.SetAbsorb(400);
  w.SetCandles(c);
  const Weight::SeriesCopy dma = w.Dma1Series();
  for (size_t i = 65'536 - 1500; i < 65'536 + 1500; i += 7)
    ExpectClose(dma.values[i], NaiveWindow(c, i - 1440, i), "entry " + std::to_string(i));
  const Weight::SeriesCopy abs = w.AbsorbSeries();
  const NaiveAbsorb want = NaiveAbsorbSeries(c, 400, false);
  ASSERT_EQ(abs.firstValid, want.firstValid);
  for (size_t i = 65'536 - 1500; i < 65'536 + 1500; i += 7)
    ExpectClose(abs.values[i], want.values[i], "entry " + std::to_string(i));
}

TEST_F(WeightTest, WeightlessWindowIsNoPriceEvenAfterRoundingResidue) {
  // Sliding a 2-entry window leftwards over |delta| 0.3, 1e8, 0.1 leaves a residue of about
  // -7e-9 instead of 0 once all three have left: the weighted price of the next, weightless
  // window would be residue / residue.
  double residue = 0.3f;
  residue += 1e8f;
  residue -= 0.3f;
  residue += 0.1f;
  residue -= 1e8f;
  residue -= 0.1f;
  ASSERT_NE(residue, 0.0);

  const std::vector<float> deltas = {5, 0, 0, 0.1f, 1e8f, 0.3f, 0};
  const std::vector<float> prices = {90, 91, 92, 93, 94, 95, 96};
  Weight w;
  w.SetDma1(1);
  w.SetCandles(Minutes(kFirstMinute, deltas, prices));
  const Weight::SeriesCopy s = w.Dma1Series();
  ASSERT_EQ(s.firstValid, 2);
  EXPECT_TRUE(std::isnan(s.values[2].WeightPrice));
  EXPECT_EQ(s.values[2].Delta, 0.0);
  EXPECT_NEAR(s.values[3].WeightPrice, 93.0, 1e-9);
  EXPECT_NEAR(s.values[3].Delta, static_cast<double>(0.1f), 1e-15);

  // No segment is drawn to or from the weightless entry; the end-of-range level is left out.
  const int64_t from = kFirstMinute * ext::kMinuteMs;
  const std::vector<DmaItem> segs = w.GetDma1(from, from + 6 * ext::kMinuteMs);
  ASSERT_EQ(segs.size(), 3u);  // 3-4, 4-5, 5-6 (2-3 touches the weightless entry)
  EXPECT_EQ(segs.front().Line.Origin.X, static_cast<double>((kFirstMinute + 4) * 60'000));
  for (const DmaItem& d : segs)
    EXPECT_FALSE(std::isnan(d.Line.Origin.Y) || std::isnan(d.Line.Target.Y));
  EXPECT_TRUE(w.GetDma1Levels(from, from + 2 * ext::kMinuteMs, 0, false).empty());
}

TEST_F(WeightTest, NonFiniteMinutesCarryNoWeightAndDoNotPoisonLaterWindows) {
  std::vector<Candle> c = RandomMinutes(400, 13);
  c[100].WeightPrice = std::numeric_limits<float>::quiet_NaN();
  c[200].BuyFlow = std::numeric_limits<float>::infinity();
  Weight w;
  w.SetDma1(10);
  w.RecalcAbsorb(30);
  w.SetCandles(c);
  // The oracle sees both minutes as weightless.
  std::vector<Candle> clean = c;
  clean[100].BuyFlow = clean[100].SellFlow = 1;
  clean[100].WeightPrice = 0;
  clean[200].BuyFlow = clean[200].SellFlow = 1;
  const Weight::SeriesCopy dma = w.Dma1Series();
  for (size_t i = 11; i < c.size(); ++i)
    ExpectClose(dma.values[i], NaiveWindow(clean, i - 10, i), "entry " + std::to_string(i));
  const NaiveAbsorb want = NaiveAbsorbSeries(clean, 30, false);
  const Weight::SeriesCopy abs = w.AbsorbSeries();
  ASSERT_EQ(abs.firstValid, want.firstValid);
  for (auto i = static_cast<size_t>(want.firstValid); i < c.size(); ++i)
    ExpectClose(abs.values[i], want.values[i], "entry " + std::to_string(i));
  // Raw values: the minute without a price draws no segment.
  w.RecalcDma1(0);
  const int64_t from = (kFirstMinute)*ext::kMinuteMs;
  for (const DmaItem& d : w.GetDma1(from, kNowMinute * ext::kMinuteMs))
    EXPECT_FALSE(std::isnan(d.Line.Origin.Y) || std::isnan(d.Line.Target.Y));
}

TEST_F(WeightTest, LiveCandles) {
  Weight w;
  // Before the first rebuild live candles are dropped.
  w.AppendOrUpdateCandle(MinuteCandle(kFirstMinute, 100, 1));
  EXPECT_EQ(w.Size(), 0u);

  std::vector<Candle> c = Minutes(kFirstMinute, {1, 2, 3, 4});
  c[1].BuyFlow = c[1].SellFlow = 0;  // an empty minute has no entry
  w.SetCandles(c);
  EXPECT_EQ(w.Size(), 3u);

  // Two updates of the same minute leave one entry with the second's values; an older minute
  // changes nothing; an empty minute has no entry, as in a rebuild.
  w.AppendOrUpdateCandle(MinuteCandle(kFirstMinute + 5, 101, 7));
  w.AppendOrUpdateCandle(MinuteCandle(kFirstMinute + 5, 102, -8));
  w.AppendOrUpdateCandle(MinuteCandle(kFirstMinute + 4, 103, 9));
  Candle empty = MinuteCandle(kFirstMinute + 6, 0, 0);
  empty.BuyFlow = empty.SellFlow = 0;
  empty.WeightPrice = 0;
  w.AppendOrUpdateCandle(empty);
  const Weight::SeriesCopy s = w.Dma1Series();
  ASSERT_EQ(s.values.size(), 4u);
  EXPECT_EQ(s.values[3].WeightPrice, 102.0);
  EXPECT_EQ(s.values[3].Delta, -8.0);
}

// A live minute without trades after a rebuild gives what a rebuild over the same minutes
// gives, bit for bit, in every series, segment and level: no price 0 anywhere.
TEST_F(WeightTest, LiveEmptyMinuteEqualsARebuild) {
  constexpr int64_t kFirst = kNowMinute - 20;
  std::vector<Candle> c = Minutes(kFirst, {3, -2, 5, -1, 4, 2, -6, 1, 3, -2, 2, 4},
                                  {100, 101, 103, 102, 104, 105, 103, 102, 104, 106, 105, 107});
  Candle empty = MinuteCandle(kFirst + static_cast<int64_t>(c.size()), 0, 0);
  empty.BuyFlow = empty.SellFlow = 0;
  const Settings rows[] = {{0, 0, 0, false}, {0, 3, 0, true}, {1, 0, 4, false}, {3, 5, 20, true}};
  const int64_t from = kFirst * ext::kMinuteMs;
  const int64_t to = kNowMinute * ext::kMinuteMs;
  const int64_t cross = empty.OpenTs;
  for (const Settings& s : rows) {
    SCOPED_TRACE("depths " + std::to_string(s.dma1) + "/" + std::to_string(s.dma2) + ", absorb " +
                 std::to_string(s.absorb));
    Weight live;
    Apply(live, s);
    live.SetCandles(c);
    live.AppendOrUpdateCandle(empty);
    std::vector<Candle> all = c;
    all.push_back(empty);
    Weight rebuilt;
    Apply(rebuilt, s);
    rebuilt.SetCandles(all);

    EXPECT_EQ(live.Size(), rebuilt.Size());
    const Weight::SeriesCopy l[] = {live.Dma1Series(), live.Dma2Series(), live.AbsorbSeries()};
    const Weight::SeriesCopy r[] = {rebuilt.Dma1Series(), rebuilt.Dma2Series(),
                                    rebuilt.AbsorbSeries()};
    for (int k = 0; k < 3; ++k) {
      SCOPED_TRACE("series " + std::to_string(k));
      EXPECT_EQ(l[k].firstValid, r[k].firstValid);
      ASSERT_EQ(l[k].values.size(), r[k].values.size());
      for (size_t i = 0; i < l[k].values.size(); ++i) {
        EXPECT_TRUE(SameBits(l[k].values[i], r[k].values[i])) << i;
      }
    }
    EXPECT_EQ(live.GetDma1(from, to), rebuilt.GetDma1(from, to));
    EXPECT_EQ(live.GetDma2(from, to), rebuilt.GetDma2(from, to));
    EXPECT_EQ(live.GetAbsorb(from, to), rebuilt.GetAbsorb(from, to));
    EXPECT_EQ(live.GetDma1Levels(from, to, cross, true),
              rebuilt.GetDma1Levels(from, to, cross, true));
    EXPECT_EQ(live.GetDma2Levels(from, to, cross, true),
              rebuilt.GetDma2Levels(from, to, cross, true));
    EXPECT_EQ(live.GetAbsorbLevels(from, to, cross, true),
              rebuilt.GetAbsorbLevels(from, to, cross, true));
    for (const auto& level : live.GetDma1Levels(from, to, cross, true)) EXPECT_NE(level.Price, 0);
  }
}

TEST_F(WeightTest, DepthBeyondTheStoreStaysIncompleteUntilRecomputed) {
  Weight w;
  w.SetDma1(20);
  w.SetCandles(Minutes(kFirstMinute, std::vector<float>(10, 1.0f)));
  for (int64_t m = 10; m < 40; ++m) w.AppendOrUpdateCandle(MinuteCandle(kFirstMinute + m, 100, 1));
  const int64_t from = kFirstMinute * ext::kMinuteMs;
  const int64_t to = kNowMinute * ext::kMinuteMs;
  EXPECT_TRUE(w.GetDma1(from, to).empty());
  EXPECT_TRUE(w.GetDma1Levels(from, to, 0, false).empty());
  w.RecalcDma1(20);
  EXPECT_EQ(w.GetDma1(from, to).size(), 18u);  // entries 21 ... 39
}

TEST_F(WeightTest, NegativeDepthsLeaveTheSeriesIncomplete) {
  const std::vector<Candle> c = RandomMinutes(100, 1);
  const int64_t from = kFirstMinute * ext::kMinuteMs;
  const int64_t to = kNowMinute * ext::kMinuteMs;
  Weight w;
  w.SetDma1(-5);
  w.SetDma2(std::numeric_limits<int64_t>::min());
  w.SetCandles(c);
  EXPECT_EQ(w.Dma1Series().firstValid, -1);
  EXPECT_EQ(w.Dma2Series().firstValid, -1);
  w.RecalcDma2(std::numeric_limits<int64_t>::max());
  EXPECT_EQ(w.Dma2Series().firstValid, -1);

  // A complete series whose depth a setter turns negative (or too long) gets live entries
  // without a price: no segment is drawn to them, and nothing is read out of range.
  int64_t minute = kFirstMinute + 1000;
  for (const int64_t depth : {int64_t{-1}, int64_t{5000}}) {
    w.RecalcDma1(3);
    const size_t before = w.GetDma1(from, to).size();
    w.SetDma1(depth);
    w.AppendOrUpdateCandle(MinuteCandle(++minute, 100, 1));
    EXPECT_EQ(w.GetDma1(from, to).size(), before) << depth;
    EXPECT_TRUE(std::isnan(w.Dma1Series().values.back().WeightPrice)) << depth;
  }
}

TEST_F(WeightTest, SegmentSampling) {
  Weight w;
  w.SetCandles(Minutes(kFirstMinute, std::vector<float>(2000, 1.0f)));
  const int64_t from = kFirstMinute * ext::kMinuteMs;
  // Entries in view -> segments: entry by entry up to 504 entries, sampled beyond.
  const struct {
    int64_t entries;
    size_t segments;
  } cases[] = {{1, 0}, {2, 1}, {504, 503}, {505, 504}, {1006, 1005}, {1007, 503}, {2000, 666}};
  for (const auto& k : cases) {
    const std::vector<DmaItem> segs = w.GetDma1(from, from + (k.entries - 1) * ext::kMinuteMs);
    EXPECT_EQ(segs.size(), k.segments) << k.entries << " entries";
  }
  // Each segment joins the close times of its two entries; the last ends at the range's end.
  const std::vector<DmaItem> segs = w.GetDma1(from, from + 1006 * ext::kMinuteMs);
  ASSERT_EQ(segs.size(), 503u);
  EXPECT_EQ(segs.back().Line.Target.X, static_cast<double>((kFirstMinute + 1007) * 60'000));
  EXPECT_EQ(segs.back().Line.Origin.X, static_cast<double>((kFirstMinute + 1005) * 60'000));
  EXPECT_EQ(segs.front().Line.Origin.X, static_cast<double>((kFirstMinute + 1) * 60'000));
  EXPECT_EQ(segs.back().Line.Target.Y, 100.0);
  EXPECT_EQ(segs.back().Delta, 1.0);
}

TEST_F(WeightTest, SegmentsStartAtTheFirstValidEntry) {
  Weight w;
  w.SetDma1(1440);
  w.SetCandles(Minutes(kFirstMinute, std::vector<float>(2000, 1.0f)));
  const int64_t from = kFirstMinute * ext::kMinuteMs;
  const std::vector<DmaItem> segs = w.GetDma1(from, from + 1999 * ext::kMinuteMs);
  ASSERT_EQ(segs.size(), 558u);
  EXPECT_EQ(segs.front().Line.Origin.X, static_cast<double>((kFirstMinute + 1442) * 60'000));
  EXPECT_EQ(segs.front().Line.Origin.Y, 100.0);
  EXPECT_EQ(segs.front().Delta, 1441.0);
}

TEST_F(WeightTest, AbsorbKeepsTheSamplingOfTheWholeView) {
  // 1200 entries of |delta| 1 with threshold 600: values from entry 599 on. The view of all
  // 1200 entries samples every 2nd entry (1199 / 503 = 2) from the newest down, stopping at
  // 599 + 2: 300 segments, where a moving average would resample its own 601 entries.
  Weight w;
  w.SetAbsorb(600);
  w.SetCandles(Minutes(kFirstMinute, std::vector<float>(1200, 1.0f)));
  ASSERT_EQ(w.AbsorbSeries().firstValid, 599);
  const int64_t from = kFirstMinute * ext::kMinuteMs;
  std::vector<DmaItem> segs = w.GetAbsorb(from, from + 1199 * ext::kMinuteMs);
  ASSERT_EQ(segs.size(), 300u);
  EXPECT_EQ(segs.front().Line.Origin.X, static_cast<double>((kFirstMinute + 600) * 60'000));
  // A view ending before the first valid entry has no segment.
  EXPECT_TRUE(w.GetAbsorb(from, from + 598 * ext::kMinuteMs).empty());
}

TEST_F(WeightTest, RangeEndIsCutAtTheCurrentTime) {
  Weight w;
  w.SetCandles(Minutes(kFirstMinute, std::vector<float>(100, 1.0f)));
  clock_.SetMs((kFirstMinute + 49) * ext::kMinuteMs + 30'000);
  const int64_t from = kFirstMinute * ext::kMinuteMs;
  const std::vector<DmaItem> segs = w.GetDma1(from, (kFirstMinute + 1000) * ext::kMinuteMs);
  ASSERT_EQ(segs.size(), 49u);
  EXPECT_EQ(segs.back().Line.Target.X, static_cast<double>((kFirstMinute + 50) * 60'000));
  // Range bounds far outside the stored minutes still select everything.
  clock_.SetMs(std::numeric_limits<int64_t>::max());
  EXPECT_EQ(
      w.GetDma1(std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()).size(),
      99u);
}

TEST_F(WeightTest, RoomFollowsTheEntriesHeld) {
  Weight w;
  EXPECT_EQ(w.Room(), 0u);
  w.SetCandles(RandomMinutes(200'000, 2));
  EXPECT_GE(w.Room(), 200'000u);
  EXPECT_LT(w.Room(), static_cast<size_t>(weight::kTenYearsMinutes));
  // A shorter history gives back what it no longer needs, keeping one chunk in reserve.
  w.SetCandles(RandomMinutes(100, 2));
  EXPECT_LE(w.Room(), 2u * 65'536u);
}

TEST_F(WeightTest, ReadersAndLiveUpdatesRunConcurrently) {
  Weight w;
  w.SetDma1(30);
  w.SetDma2(120);
  w.SetAbsorb(50);
  const std::vector<Candle> c = RandomMinutes(3000, 4);
  w.SetCandles(std::span(c).first(1000));
  std::thread writer([&] {
    for (size_t i = 1000; i < c.size(); ++i) {
      w.AppendOrUpdateCandle(c[i]);
      if (i % 500 == 0) w.RecalcDma1(static_cast<int64_t>(i % 7));
    }
  });
  const int64_t from = kFirstMinute * ext::kMinuteMs;
  const int64_t to = kNowMinute * ext::kMinuteMs;
  size_t seen = 0;
  for (int k = 0; k < 200; ++k) {
    seen += w.GetDma1(from, to).size() + w.GetDma2Levels(from, to, from, true).size() +
            w.GetAbsorb(from, to).size();
    (void)w.GetSmartLevel(from, to, 5);
  }
  writer.join();
  EXPECT_GT(seen, 0u);
  EXPECT_EQ(w.Size(), c.size());
}

// A rebuild builds its lists aside and swaps them in: settings changed meanwhile (an input
// field on the main thread) still hold afterwards, wherever the change lands in the rebuild.
TEST_F(WeightTest, SettingsChangedDuringARebuildHold) {
  const std::vector<Candle> c = RandomMinutes(200'000, 6);
  const Settings before{30, 120, 50, false};
  const Settings after{45, 7, 80, true};
  Weight want;
  Apply(want, after);
  want.SetCandles(c);
  for (int delayUs : {0, 500, 2'000, 8'000}) {
    SCOPED_TRACE(delayUs);
    Weight w;
    Apply(w, before);
    std::thread rebuild([&] { w.SetCandles(c); });
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
    w.RecalcDma1(after.dma1);
    w.RecalcDma2(after.dma2);
    w.RecalcAbsorb(after.absorb);
    w.RecalcAbsorbIsQuote(after.quote);
    rebuild.join();
    const Weight::SeriesCopy got[] = {w.Dma1Series(), w.Dma2Series(), w.AbsorbSeries()};
    const Weight::SeriesCopy exp[] = {want.Dma1Series(), want.Dma2Series(), want.AbsorbSeries()};
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(got[k].firstValid, exp[k].firstValid) << k;
      ASSERT_EQ(got[k].values.size(), exp[k].values.size()) << k;
      // Entries below the first valid index are never read.
      for (auto i = static_cast<size_t>(std::max<int64_t>(exp[k].firstValid, 0));
           i < got[k].values.size(); ++i) {
        ASSERT_TRUE(SameBits(got[k].values[i], exp[k].values[i])) << k << " at " << i;
      }
    }
  }
}

}  // namespace
