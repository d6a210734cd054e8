#include "client/algo/extremum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "client/algo/algo.h"
#include "client/algo/algo_fixture.h"

namespace algo {
namespace {

using algotest::LiveFeed;
using algotest::Minute;
using algotest::MinuteTs;

void Feed(Extremum& e, const std::vector<market::Candle>& candles) {
  for (const market::Candle& c : candles) e.update(c);
}

TEST(Extremum, SingleCandleHoldsItsExtremesAsCandidates) {
  Extremum e(5);
  e.update(Minute(0, 101, 99, 100, 2, 3));
  EXPECT_TRUE(e.Extremums().empty());
  EXPECT_EQ(e.LastType(), ExtremumNone);
  EXPECT_EQ(e.High(), (Extremum::Candidate{101, MinuteTs(0) + 10'000}));
  EXPECT_EQ(e.Low(), (Extremum::Candidate{99, MinuteTs(0) + 20'000}));
  EXPECT_EQ(e.UpdateMaxTS(), MinuteTs(0));
  EXPECT_EQ(e.UpdateMinTS(), MinuteTs(0));
  EXPECT_EQ(e.CacheData(), (std::vector<CacheDataExtremum>{{MinuteTs(0), 100, 2, 3}}));
}

TEST(Extremum, ZeroDeviationIgnoresEveryCandle) {
  Extremum e(0);
  Feed(e, {Minute(0, 100, 100), Minute(1, 200, 150), Minute(2, 100, 50), Minute(3, 200, 150)});
  EXPECT_TRUE(e.CacheData().empty());
  EXPECT_TRUE(e.Extremums().empty());
  EXPECT_EQ(e.High(), (Extremum::Candidate{0, -1}));
}

// Every tracker's threshold, met exactly and just missed, for a rise (confirms the low) and
// a fall (confirms the high). Prices are chosen so that the float ratio is exact.
TEST(Extremum, ThresholdMetExactlyConfirms) {
  for (float d : kDeviations) {
    SCOPED_TRACE(d);
    struct Row {
      float high1, low1;  // the second minute; the first is 100/100
      bool confirms;
      ExtremumType type;
    };
    const Row rows[] = {
        {100 + d, 100, true, ExtremumLow},
        {100 + d - 0.01f, 100, false, ExtremumNone},
        {100, 100 - d, true, ExtremumHigh},
        {100, 100 - d + 0.01f, false, ExtremumNone},
    };
    for (const Row& r : rows) {
      SCOPED_TRACE(testing::Message() << r.high1 << "/" << r.low1);
      Extremum e(d);
      Feed(e, {Minute(0, 100, 100), Minute(1, r.high1, r.low1)});
      ASSERT_EQ(e.Extremums().size(), r.confirms ? 1u : 0u);
      EXPECT_EQ(e.LastType(), r.type);
      if (!r.confirms) continue;
      const ExtremumItem& x = e.Extremums()[0];
      EXPECT_EQ(x.Type, r.type);
      EXPECT_EQ(x.Price, 100.0f);
      EXPECT_EQ(x.CompleteTS, MinuteTs(0));
      EXPECT_EQ(x.TS, MinuteTs(0) + (r.type == ExtremumLow ? 20'000 : 10'000));
    }
  }
}

// A worked stream at 5 %: low, high, low. The minute of each extremum belongs to both legs
// around it, and each candidate restarts from the other after a confirmation.
TEST(Extremum, LegWeightsOfAWorkedStream) {
  Extremum e(5);
  Feed(e, {
              Minute(0, 101, 100, 100.5f, 1, 2), Minute(1, 100.5f, 99, 99.5f, 2, 4),  // the low
              Minute(2, 104, 102, 103, 3, 1),  // the high; +5.05 % confirms the low
          });
  ASSERT_EQ(e.Extremums().size(), 1u);
  EXPECT_EQ(e.Extremums()[0], (ExtremumItem{MinuteTs(1) + 20'000, MinuteTs(1), ExtremumLow, 99,
                                            (100.5f * 2 + 99.5f * 4) / 6.0f, -3, 6}));
  EXPECT_EQ(e.CacheData().size(), 2u);  // minutes 1 and 2
  EXPECT_EQ(e.Low(), e.High());

  e.update(Minute(3, 103, 98, 100, 1, 5));  // -5.77 % from 104 confirms the high
  ASSERT_EQ(e.Extremums().size(), 2u);
  EXPECT_EQ(e.Extremums()[1], (ExtremumItem{MinuteTs(2) + 10'000, MinuteTs(2), ExtremumHigh, 104,
                                            (99.5f * 2 + 103.0f * 3) / 5.0f, 0, 5}));
  EXPECT_EQ(e.High(), (Extremum::Candidate{98, MinuteTs(3) + 20'000}));

  e.update(Minute(4, 103, 99, 101, 0, 3));  // +5.10 % from 98 confirms the low
  ASSERT_EQ(e.Extremums().size(), 3u);
  EXPECT_EQ(e.Extremums()[2], (ExtremumItem{MinuteTs(3) + 20'000, MinuteTs(3), ExtremumLow, 98,
                                            (103.0f * 1 + 100.0f * 5) / 6.0f, -2, 6}));
  EXPECT_EQ(e.LastType(), ExtremumLow);
  EXPECT_EQ(e.CacheData(),
            (std::vector<CacheDataExtremum>{{MinuteTs(3), 100, 1, 5}, {MinuteTs(4), 101, 0, 3}}));
}

// A leg weighted by the flow of its side; without such flow (zero, or cancelling out) the
// extremum carries no weights at all.
TEST(Extremum, LegWeightsTable) {
  struct Row {
    const char* name;
    bool low;              // rise shape (confirms a low) or fall shape (confirms a high)
    float b0, s0, b1, s1;  // flows of the two leg minutes
    ExtremumItem want;     // TS, CompleteTS, Type and Price are filled in below
  };
  const Row rows[] = {
      {"low by sell flow", true, 2, 1, 0.5f, 3, {0, 0, {}, 0, 100.75f, -1.5f, 4}},
      {"low without sell flow", true, 2, 0, 1, 0, {0, 0, {}, 0, 0, 0, 0}},
      {"low, sell flows cancel", true, 1, 1, 1, -1, {0, 0, {}, 0, 0, 0, 0}},
      {"high by buy flow", false, 1, 2, 3, 0.5f, {0, 0, {}, 0, 101.25f, 1.5f, 4}},
      {"high without buy flow", false, 0, 1, 0, 2, {0, 0, {}, 0, 0, 0, 0}},
      {"high, buy flows cancel", false, 1, 0, -1, 0, {0, 0, {}, 0, 0, 0, 0}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Extremum e(5);
    ExtremumItem want = r.want;
    if (r.low) {
      Feed(e, {Minute(0, 102, 101, 101.5f, r.b0, r.s0), Minute(1, 101.5f, 100, 100.5f, r.b1, r.s1),
               Minute(2, 105, 103)});
      want.TS = MinuteTs(1) + 20'000;
      want.CompleteTS = MinuteTs(1);
      want.Type = ExtremumLow;
      want.Price = 100;
    } else {
      Feed(e, {Minute(0, 101, 100, 100.5f, r.b0, r.s0), Minute(1, 102, 101, 101.5f, r.b1, r.s1),
               Minute(2, 99, 96)});
      want.TS = MinuteTs(1) + 10'000;
      want.CompleteTS = MinuteTs(1);
      want.Type = ExtremumHigh;
      want.Price = 102;
    }
    ASSERT_EQ(e.Extremums().size(), 1u);
    EXPECT_EQ(e.Extremums()[0], want);
  }
}

TEST(Extremum, RepeatedMinuteKeepsOneEntryWithTheLatestValues) {
  Extremum e(5);
  e.update(Minute(0, 100, 100));
  e.update(Minute(1, 101, 100, 100.5f, 1, 1));
  e.update(Minute(1, 106, 100, 104, 7, 2));  // the same minute, later: +6 % confirms the low
  EXPECT_EQ(e.CacheData(),
            (std::vector<CacheDataExtremum>{{MinuteTs(0), 100, 1, 1}, {MinuteTs(1), 104, 7, 2}}));
  ASSERT_EQ(e.Extremums().size(), 1u);
  EXPECT_EQ(e.Extremums()[0].Type, ExtremumLow);
}

// Earlier values of a minute still forming leave no trace once later ones come: the tracker
// holds what feeding every minute once, at its latest values, gives (as a rebuild does).
TEST(Extremum, RepeatedMinuteLeavesNoTraceOfItsEarlierValues) {
  struct Case {
    const char* name;
    std::vector<market::Candle> sends;
    std::vector<ExtremumType> want;
  };
  const Case cases[] = {
      // The first send makes only the new high and confirms the low; the whole minute also
      // falls 11 % after that high, which makes the high the first extremum instead.
      {"swing taken back",
       {Minute(0, 100, 100), Minute(1, 106, 100, 103, 2, 1), Minute(1, 106, 94, 100, 2, 1)},
       {ExtremumHigh}},
      // The high of minute 1 is confirmed by that same minute: its weights follow the flows
      // the minute ends with.
      {"weights of the forming minute",
       {Minute(0, 100, 100), Minute(1, 106, 94, 100, 2, 1), Minute(1, 106, 94, 101, 5, 3)},
       {ExtremumHigh}},
      // The first minute after a reset only sets the candidates, however often it comes.
      {"first minute", {Minute(0, 100, 100), Minute(0, 106, 94)}, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<market::Candle> latest;
    for (const market::Candle& c : k.sends) {
      if (!latest.empty() && latest.back().OpenTs == c.OpenTs) latest.pop_back();
      latest.push_back(c);
    }
    Extremum live(5);
    Feed(live, k.sends);
    Extremum rebuilt(5);
    rebuilt.recalc(latest);
    std::vector<ExtremumType> types;
    for (const ExtremumItem& e : rebuilt.Extremums()) types.push_back(e.Type);
    EXPECT_EQ(types, k.want);
    EXPECT_EQ(live.Extremums(), rebuilt.Extremums());
    EXPECT_EQ(live.Settled(), 0u);
    EXPECT_EQ(live.CacheData(), rebuilt.CacheData());
    EXPECT_EQ(live.High(), rebuilt.High());
    EXPECT_EQ(live.Low(), rebuilt.Low());
    EXPECT_EQ(live.LastType(), rebuilt.LastType());
    EXPECT_EQ(live.UpdateMaxTS(), rebuilt.UpdateMaxTS());
    EXPECT_EQ(live.UpdateMinTS(), rebuilt.UpdateMinTS());
  }
}

// On a long walk every tracker alternates highs and lows, each swing reaches the tracker's
// deviation by the same float test that confirmed it, and extremums follow in time.
TEST(Extremum, WalkAlternatesAndEverySwingReachesTheDeviation) {
  const auto candles = algotest::Walk(20'000);
  size_t total = 0;
  for (float d : kDeviations) {
    SCOPED_TRACE(d);
    Extremum e(d);
    e.recalc(candles);
    const auto& xs = e.Extremums();
    total += xs.size();
    for (size_t i = 0; i < xs.size(); ++i) {
      EXPECT_GE(xs[i].TS, xs[i].CompleteTS);
      EXPECT_LT(xs[i].TS, xs[i].CompleteTS + ext::kMinuteMs);
      if (i == 0) continue;
      const ExtremumItem& a = xs[i - 1];
      const ExtremumItem& b = xs[i];
      ASSERT_NE(a.Type, b.Type) << "at " << i;
      EXPECT_LE(a.CompleteTS, b.CompleteTS);  // one wide minute can hold both
      if (a.Type == ExtremumLow) {
        EXPECT_GE(b.Price * 100.0f / a.Price - 100.0f, d) << "at " << i;
      } else {
        EXPECT_LE(b.Price * 100.0f / a.Price - 100.0f, -d) << "at " << i;
      }
    }
  }
  EXPECT_GT(total, 200u);  // the walk swings enough to exercise the small trackers
}

// recalc starts from scratch and leaves out minutes without trades.
TEST(Extremum, RecalcResetsAndSkipsEmptyCandles) {
  const auto candles = algotest::Walk(3'000, 11);
  Extremum fed(1);
  for (const auto& c : candles) {
    if (!c.IsEmpty()) fed.update(c);
  }
  Extremum e(1);
  Feed(e, {Minute(0, 50, 40), Minute(1, 80, 60), Minute(2, 30, 20)});
  e.recalc(candles);
  e.recalc(candles);
  EXPECT_FALSE(fed.Extremums().empty());
  EXPECT_EQ(e.Extremums(), fed.Extremums());
  EXPECT_EQ(e.CacheData(), fed.CacheData());
  EXPECT_EQ(e.High(), fed.High());
  EXPECT_EQ(e.Low(), fed.Low());
  EXPECT_EQ(e.LastType(), fed.LastType());

  e.reset();
  EXPECT_TRUE(e.Extremums().empty());
  EXPECT_TRUE(e.CacheData().empty());
  EXPECT_EQ(e.LastType(), ExtremumNone);
  EXPECT_EQ(e.High(), (Extremum::Candidate{0, -1}));
  EXPECT_EQ(e.Low(), (Extremum::Candidate{0, -1}));
  EXPECT_EQ(e.UpdateMaxTS(), -1);
  EXPECT_EQ(e.UpdateMinTS(), -1);
  EXPECT_GE(e.CacheData().capacity(), Extremum::kRoom);
}

// The tracker as first written: every minute of the leg kept, each reversal summing its leg
// minute by minute, a repeated minute taken again from a copy of the state before it. The
// oracle the folded tracker must equal.
class StraightTracker {
 public:
  explicit StraightTracker(float deviation) : d_(deviation) {}

  void update(const market::Candle& c) {
    if (!cache.empty() && cache.back().TS == c.OpenTs) {
      high = before_.high;
      low = before_.low;
      maxTS = before_.maxTS;
      minTS = before_.minTS;
      last = before_.last;
      extremums.resize(before_.extremums);
      if (before_.cut) {
        cache = before_.cache;
      } else {
        cache.pop_back();
      }
    } else {
      before_ = {high, low, maxTS, minTS, last, extremums.size(), false, {}};
    }
    const CacheDataExtremum entry{c.OpenTs, c.WeightPrice, c.BuyFlow, c.SellFlow};
    if (cache.empty()) {
      high = {c.HighPrice, c.HighTs};
      low = {c.LowPrice, c.LowTs};
      cache.push_back(entry);
      maxTS = minTS = c.OpenTs;
      return;
    }
    cache.push_back(entry);
    if (c.HighPrice > high.Price) {
      high = {c.HighPrice, c.HighTs};
      if (last == ExtremumLow) low = high;
      maxTS = c.OpenTs;
    }
    if (c.LowPrice < low.Price) {
      low = {c.LowPrice, c.LowTs};
      if (last == ExtremumHigh) high = low;
      minTS = c.OpenTs;
    }
    if (low.TS < high.TS && last != ExtremumLow && high.Price * 100.0f / low.Price - 100.0f >= d_) {
      Confirm(ExtremumLow, low, minTS);
      low = high;
      last = ExtremumLow;
    }
    if (low.TS > high.TS && last != ExtremumHigh &&
        -d_ >= low.Price * 100.0f / high.Price - 100.0f) {
      Confirm(ExtremumHigh, high, maxTS);
      high = low;
      last = ExtremumHigh;
    }
  }

  std::vector<ExtremumItem> extremums;
  std::vector<CacheDataExtremum> cache;
  Extremum::Candidate high, low;
  int64_t maxTS = -1, minTS = -1;
  ExtremumType last = ExtremumNone;

 private:
  void Confirm(ExtremumType type, Extremum::Candidate at, int64_t upTo) {
    float sW = 0, sV = 0, sD = 0;
    for (const CacheDataExtremum& e : cache) {
      if (e.TS > upTo) continue;
      const float v = type == ExtremumLow ? e.VolumeS : e.VolumeB;
      sW += e.WeightPrice * v;
      sV += v;
      sD += e.VolumeB - e.VolumeS;
    }
    float weightPrice = 0;
    if (sV > 0.0f) {
      weightPrice = sW / sV;
    } else {
      sD = sV = 0;
    }
    extremums.push_back({at.TS, upTo, type, at.Price, weightPrice, sD, sV});
    before_.cut = true;
    before_.cache.assign(cache.begin(), cache.end() - 1);
    cache.erase(cache.begin(), std::find_if(cache.begin(), cache.end(),
                                            [upTo](const auto& e) { return e.TS >= upTo; }));
  }

  float d_;
  // The state before the newest minute; the leg only when a reversal cut it.
  struct {
    Extremum::Candidate high, low;
    int64_t maxTS = -1, minTS = -1;
    ExtremumType last = ExtremumNone;
    size_t extremums = 0;
    bool cut = false;
    std::vector<CacheDataExtremum> cache;
  } before_;
};

// Folding the leg into running sums changes no result: after every minute the folded tracker
// holds what the straightforward one holds, at any fold size, on calm and wild walks, for every
// deviation; and what it keeps unfolded is the newest part of the straightforward leg.
TEST(Extremum, FoldedLegEqualsTheStraightforwardOne) {
  struct Walk {
    uint32_t seed;
    float stepSd;
  };
  const Walk walks[] = {{1, 0.0005f}, {2, 0.001f}, {3, 0.003f}, {4, 0.01f}};
  const size_t foldSizes[] = {2, 3, 7, 64, 1'000};
  size_t folded = 0;
  size_t longLegs = 0;
  size_t reversals = 0;
  for (const Walk& w : walks) {
    const auto feed = LiveFeed(12'000, w.seed, w.stepSd);
    for (float d : kDeviations) {
      std::vector<StraightTracker> oracle(std::size(foldSizes), StraightTracker(d));
      std::vector<Extremum> trackers;
      for (size_t f : foldSizes) trackers.emplace_back(d, f);
      for (size_t i = 0; i < feed.size(); ++i) {
        for (size_t t = 0; t < trackers.size(); ++t) {
          // Built only when an assertion fails.
          const auto at = [&] {
            return testing::Message() << "seed " << w.seed << ", deviation " << d << ", fold "
                                      << foldSizes[t] << ", update " << i;
          };
          StraightTracker& o = oracle[t];
          Extremum& e = trackers[t];
          o.update(feed[i]);
          e.update(feed[i]);
          ASSERT_EQ(e.Extremums().size(), o.extremums.size()) << at();
          if (!o.extremums.empty()) {
            ASSERT_EQ(e.Extremums().back(), o.extremums.back()) << at();
          }
          ASSERT_EQ(e.High(), o.high) << at();
          ASSERT_EQ(e.Low(), o.low) << at();
          ASSERT_EQ(e.LastType(), o.last) << at();
          ASSERT_EQ(e.UpdateMaxTS(), o.maxTS) << at();
          ASSERT_EQ(e.UpdateMinTS(), o.minTS) << at();
          const auto& kept = e.CacheData();
          ASSERT_LE(kept.size(), o.cache.size()) << at();
          ASSERT_EQ(kept.back(), o.cache.back()) << at();
          if (i % 97 == 0 || i + 1 == feed.size()) {
            ASSERT_TRUE(std::equal(kept.begin(), kept.end(),
                                   o.cache.end() - static_cast<std::ptrdiff_t>(kept.size())))
                << at();
          }
          ASSERT_LE(e.HeldMinutes(), foldSizes[t] + 3) << at();
          if (kept.size() < o.cache.size()) ++folded;
        }
      }
      for (size_t t = 0; t < trackers.size(); ++t) {
        EXPECT_EQ(trackers[t].Extremums(), oracle[t].extremums);
        if (oracle[t].cache.size() > foldSizes[t] * 4) ++longLegs;
      }
      reversals += oracle[0].extremums.size();
    }
  }
  // The runs exercised what they are meant to.
  EXPECT_GT(folded, 100'000u);
  EXPECT_GT(longLegs, 10u);
  EXPECT_GT(reversals, 1'000u);
}

// A leg that never reverses holds at most the fold size, however long it runs; the rebuild
// takes no room beyond that either.
TEST(Extremum, LegThatNeverReversesStaysWithinTheFoldSize) {
  const auto candles = LiveFeed(4 * static_cast<int64_t>(Extremum::kRoom), 5, 0.0005f);
  Extremum e(30);
  e.recalc(candles);
  ASSERT_TRUE(e.Extremums().empty());
  EXPECT_LE(e.CacheData().size(), Extremum::kRoom);
  EXPECT_LE(e.CacheData().capacity(), Extremum::kRoom);
  EXPECT_LE(e.HeldMinutes(), Extremum::kRoom + 3);
}

}  // namespace
}  // namespace algo
