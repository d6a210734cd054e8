#include "client/algo/algo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <ostream>
#include <span>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "client/algo/algo_fixture.h"
#include "client/algo/engine_state.h"
#include "modules/runtime/worker_pool.h"

namespace algo {
namespace {

using algotest::Bits;
using algotest::Minute;
using algotest::MinuteTs;
using algotest::StateOf;
using algotest::StatesOf;
using algotest::TrackerState;

// Every tracker fed one candle at a time, the way a single thread would.
std::vector<TrackerState> Sequential(const std::vector<market::Candle>& candles) {
  std::vector<TrackerState> out;
  for (float d : kDeviations) {
    Extremum e(d);
    for (const auto& c : candles) {
      if (!c.IsEmpty()) e.update(c);
    }
    out.push_back(StateOf(e));
  }
  return out;
}

AssetSettings Settings(int64_t dma1, int64_t dma2, double absorb, bool quote) {
  AssetSettings s;
  s.Dma1.DepthMin = dma1;
  s.Dma2.DepthMin = dma2;
  s.Absorb.Depth = absorb;
  s.Absorb.IsQuote = quote;
  return s;
}

TEST(Algo, TrackersAreFoundByExactDeviation) {
  runtime::WorkerPool pool(1);
  Algo a(pool);
  const auto r = a.Read();
  for (float d : kDeviations) {
    ASSERT_NE(r.Tracker(d), nullptr);
    EXPECT_EQ(r.Tracker(d)->Deviation(), d);
  }
  EXPECT_EQ(r.Tracker(0.3f), nullptr);
  EXPECT_EQ(r.Tracker(5.0001f), nullptr);
  EXPECT_FALSE(r.GetExtremum(0.3f, 0).has_value());
  EXPECT_EQ(a.Forecast->ID(), 0);
  EXPECT_EQ(a.Forecast2->ID(), 1);
}

TEST(Algo, GetExtremumCounts) {
  runtime::WorkerPool pool(2);
  Algo a(pool);
  a.UpdateNewHistory(algotest::Walk(20'000));
  const auto all = a.Read().Tracker(1)->Extremums();
  ASSERT_GE(all.size(), 10u);
  const auto tail = [&](size_t n) {
    return std::vector<ExtremumItem>(all.end() - static_cast<std::ptrdiff_t>(n), all.end());
  };
  struct Row {
    int64_t count;
    std::vector<ExtremumItem> want;
  };
  const Row rows[] = {
      {0, all},
      {1, tail(1)},
      {3, tail(3)},
      {static_cast<int64_t>(all.size()), all},
      {static_cast<int64_t>(all.size()) + 5, all},
      {-1, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.count);
    EXPECT_EQ(a.GetExtremum(1, r.count), r.want);
  }
  // The tracker's own list, not a copy, while the reader lives.
  const auto reader = a.Read();
  EXPECT_EQ(reader.GetExtremum(1, 0)->data(), reader.Tracker(1)->Extremums().data());
  // A tracker with nothing confirmed yet.
  Algo empty(pool);
  EXPECT_EQ(empty.GetExtremum(30, 4), std::vector<ExtremumItem>{});
}

// The rebuild spreads the trackers and the weight store over the pool; whatever the pool's
// size, the result is what one thread feeding each tracker in turn gets.
TEST(Algo, ParallelRebuildEqualsSequential) {
  const auto candles = algotest::Walk(30'000, 3);
  const auto want = Sequential(candles);
  const AssetSettings s = Settings(60, 600, 50, false);
  weight::Weight w;
  w.SetDma1(60);
  w.SetDma2(600);
  w.SetAbsorb(50);
  w.SetCandles(candles);
  for (int workers : {1, 8}) {
    SCOPED_TRACE(workers);
    runtime::WorkerPool pool(workers);
    Algo a(pool);
    a.ResetToNewAsset(s);
    a.UpdateNewHistory(candles);
    EXPECT_EQ(StatesOf(a), want);
    EXPECT_EQ(a.Weight->Size(), w.Size());
    EXPECT_EQ(Bits(a.Weight->Dma1Series()), Bits(w.Dma1Series()));
    EXPECT_EQ(Bits(a.Weight->Dma2Series()), Bits(w.Dma2Series()));
    EXPECT_EQ(Bits(a.Weight->AbsorbSeries()), Bits(w.AbsorbSeries()));
    // A second rebuild over a shorter history replaces the first one entirely.
    const std::vector<market::Candle> head(candles.begin(), candles.begin() + 5'000);
    a.UpdateNewHistory(head);
    EXPECT_EQ(StatesOf(a), Sequential(head));
  }
}

// The store hands its list over as day pieces; the rebuild over the pieces, uneven and empty
// ones included, equals the rebuild over the joined list.
TEST(Algo, RebuildOverPiecesEqualsOneList) {
  const auto candles = algotest::Walk(10'000, 5);
  const AssetSettings s = Settings(60, 600, 50, true);
  runtime::WorkerPool pool(4);
  Algo whole(pool);
  whole.ResetToNewAsset(s);
  whole.UpdateNewHistory(candles);
  Algo pieced(pool);
  pieced.ResetToNewAsset(s);
  const std::span<const market::Candle> all(candles);
  const std::span<const market::Candle> pieces[] = {all.subspan(0, 1440), all.subspan(1440, 1),
                                                    all.subspan(1441, 0), all.subspan(1441)};
  pieced.UpdateNewHistory(pieces);
  EXPECT_EQ(StatesOf(pieced), StatesOf(whole));
  EXPECT_EQ(Bits(pieced.Weight->Dma1Series()), Bits(whole.Weight->Dma1Series()));
  EXPECT_EQ(Bits(pieced.Weight->Dma2Series()), Bits(whole.Weight->Dma2Series()));
  EXPECT_EQ(Bits(pieced.Weight->AbsorbSeries()), Bits(whole.Weight->AbsorbSeries()));
  EXPECT_EQ(pieced.Read().LastUpdateTS(), whole.Read().LastUpdateTS());
}

// After a rebuild a live reply may still carry minutes the rebuild took; only the newest
// minute, still forming, goes to the trackers again.
TEST(Algo, LiveReplyAfterRebuildFeedsOnlyTheNewestMinute) {
  runtime::WorkerPool pool(4);
  Algo a(pool);
  auto history = algotest::Walk(5'000, 5);
  history.back() = Minute(4'999, 100, 99, 99.5f, 1, 1);
  a.UpdateNewHistory(history);
  EXPECT_EQ(a.Read().LastUpdateTS(), MinuteTs(4'999));

  // Older minutes with a far new high and low that would confirm swings if fed again.
  std::vector<market::Candle> reply = {Minute(4'997, 500, 1, 250, 9, 9),
                                       Minute(4'998, 400, 2, 200, 9, 9),
                                       Minute(4'999, 100.2f, 99, 99.6f, 4, 3)};
  a.Update(reply);

  auto expected = history;
  expected.push_back(reply.back());
  EXPECT_EQ(StatesOf(a), Sequential(expected));
  EXPECT_EQ(a.Read().Tracker(0.5f)->CacheData().back(),
            (CacheDataExtremum{MinuteTs(4'999), 99.6f, 4, 3}));
  EXPECT_EQ(a.Read().LastUpdateTS(), MinuteTs(4'999));
}

// The data belong to one switch generation: a switch disowns them at once, a rebuild for the
// generation owns them, and candles read for an earlier one (a rebuild or a live update that
// started before the switch) are dropped.
TEST(Algo, DataBelongToTheSwitchTheyWereReadFor) {
  runtime::WorkerPool pool(2);
  Algo a(pool);
  const auto first = algotest::Walk(3'000, 3);
  const auto second = algotest::Walk(3'000, 4);
  EXPECT_FALSE(a.HasHistory(0)) << "nothing rebuilt yet";
  a.ResetToNewAsset(Settings(30, 60, 20, false), 1);
  const std::span<const market::Candle> firstPieces[] = {first};
  a.UpdateNewHistory(firstPieces, 1);
  EXPECT_TRUE(a.HasHistory(1));
  const auto built = StatesOf(a);

  a.BeginSwitch(2);
  EXPECT_FALSE(a.HasHistory(1));
  EXPECT_FALSE(a.HasHistory(2));
  a.ResetToNewAsset(Settings(30, 60, 20, false), 2);
  const auto reset = StatesOf(a);
  // Read before the switch: dropped.
  a.UpdateNewHistory(firstPieces, 1);
  a.Update(std::vector<market::Candle>{first.back()}, 1);
  EXPECT_EQ(StatesOf(a), reset);
  EXPECT_FALSE(a.HasHistory(2));
  EXPECT_FALSE(a.HasHistory(1));

  const std::span<const market::Candle> secondPieces[] = {second};
  a.UpdateNewHistory(secondPieces, 2);
  EXPECT_TRUE(a.HasHistory(2));
  EXPECT_NE(StatesOf(a), built);
  EXPECT_EQ(StatesOf(a), Sequential(second));

  // A reset without a generation keeps it but disowns the data until the next rebuild.
  a.ResetToNewAsset();
  EXPECT_FALSE(a.HasHistory(2));
  a.UpdateNewHistory(second);
  EXPECT_TRUE(a.HasHistory(2));
}

// The rebuild builds aside and swaps at its end: a reset that lands at any point of it (it
// does not wait for the rebuild) leaves empty trackers that no longer belong to the rebuild's
// generation.
TEST(Algo, AResetDuringARebuildKeepsItsEmptyTrackers) {
  const auto candles = algotest::Walk(200'000, 8);
  const std::span<const market::Candle> pieces[] = {candles};
  runtime::WorkerPool pool(2);
  const auto reset = StatesOf(Algo(pool));
  for (int delayUs : {0, 1'000, 5'000, 20'000}) {
    SCOPED_TRACE(delayUs);
    Algo a(pool);
    a.ResetToNewAsset(Settings(30, 60, 20, false), 1);
    std::thread rebuild([&] { a.UpdateNewHistory(pieces, 1); });
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
    a.BeginSwitch(2);
    a.ResetToNewAsset(Settings(30, 60, 20, false), 2);
    rebuild.join();
    EXPECT_FALSE(a.HasHistory(1));
    EXPECT_FALSE(a.HasHistory(2));
    EXPECT_EQ(StatesOf(a), reset);
  }
}

TEST(Algo, LiveUpdates) {
  runtime::WorkerPool pool(1);
  Algo a(pool);
  a.Update(std::vector<market::Candle>{Minute(0, 100, 100), Minute(1, 102, 101)});
  const auto before = StatesOf(a);
  ASSERT_EQ(before[0].cache.size(), 2u);

  // Older than the newest minute taken: changes nothing.
  a.Update(std::vector<market::Candle>{Minute(0, 300, 1)});
  EXPECT_EQ(StatesOf(a), before);
  EXPECT_EQ(a.Read().LastUpdateTS(), MinuteTs(1));

  // A new minute without trades and without prices moves the time on, not the trackers.
  market::Candle idle;
  idle.OpenTs = MinuteTs(2);
  a.Update(std::vector<market::Candle>{idle});
  EXPECT_EQ(StatesOf(a), before);
  EXPECT_EQ(a.Read().LastUpdateTS(), MinuteTs(2));

  // A minute with trades goes to every tracker.
  a.Update(std::vector<market::Candle>{Minute(2, 106, 101)});
  const auto r = a.Read();
  EXPECT_EQ(r.Tracker(5)->Extremums().size(), 1u);
  EXPECT_EQ(r.Tracker(6)->Extremums().size(), 1u);
  EXPECT_TRUE(r.Tracker(7)->Extremums().empty());
  EXPECT_EQ(r.Tracker(30)->CacheData().size(), 3u);
}

// What the chart draws from every tracker: its lines with their hits, all extremums deep and
// at a depth of 3, prices as bits (a line without a slope holds NaN).
using LineBits = std::tuple<int64_t, uint32_t, int64_t, uint32_t, int64_t, uint32_t, int64_t, bool>;
std::vector<std::vector<LineBits>> PredictionsOf(const Algo& a) {
  std::vector<std::vector<LineBits>> out;
  for (int64_t count : {0, 3}) {
    for (float d : kDeviations) {
      auto& lines = out.emplace_back();
      for (const PredictionItem& p : a.GetPrediction(d, count, 10).Predictions) {
        lines.emplace_back(p.RTFromTS, std::bit_cast<uint32_t>(p.RTFromPrice), p.FromTS,
                           std::bit_cast<uint32_t>(p.FromPrice), p.ToTS,
                           std::bit_cast<uint32_t>(p.ToPrice), p.CountHits, p.Undefined);
      }
    }
  }
  return out;
}

// The live path gives what a rebuild over the same minutes gives, each minute at its latest
// values: every minute comes one to three times as it forms, and each history (at the start
// and again halfway) ends inside a minute that the live feed then updates again.
TEST(Algo, LiveEqualsARebuildOverTheSameMinutes) {
  runtime::WorkerPool pool(4);
  for (const float stepSd : {0.001f, 0.004f}) {
    SCOPED_TRACE(stepSd);
    const auto feed = algotest::LiveFeed(1'200, 21, stepSd);
    // The first send after `from` that leaves its minute forming.
    const auto forming = [&feed](size_t from) {
      while (feed[from].OpenTs != feed[from + 1].OpenTs) ++from;
      return from;
    };
    const size_t head = forming(feed.size() / 3);
    const size_t again = forming(feed.size() * 2 / 3);
    std::vector<market::Candle> minutes;
    const auto take = [&minutes](const market::Candle& c) {
      if (!minutes.empty() && minutes.back().OpenTs == c.OpenTs) {
        minutes.back() = c;
      } else {
        minutes.push_back(c);
      }
    };
    for (size_t i = 0; i <= head; ++i) take(feed[i]);
    Algo live(pool);
    live.UpdateNewHistory(minutes);
    size_t lines = 0;
    size_t differing = 0;
    for (size_t i = head + 1; i < feed.size(); ++i) {
      live.Update(std::span(feed).subspan(i, 1));
      take(feed[i]);
      if (i == again) live.UpdateNewHistory(minutes);
      Algo rebuilt(pool);
      rebuilt.UpdateNewHistory(minutes);
      const auto want = PredictionsOf(rebuilt);
      const auto got = PredictionsOf(live);
      for (size_t k = 0; k < want.size(); ++k) {
        lines += want[k].size();
        if (got[k] != want[k]) ++differing;
      }
      EXPECT_EQ(StatesOf(live), StatesOf(rebuilt)) << "send " << i;
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_GT(lines, 1'000u);
  }
}

TEST(Algo, ResetEmptiesTrackersAndTakesTheWeightSettings) {
  const auto candles = algotest::Walk(12'000, 9);
  runtime::WorkerPool pool(2);
  Algo a(pool);
  a.ResetToNewAsset(Settings(30, 300, 20, false));
  a.UpdateNewHistory(candles);
  const int64_t last = a.Read().LastUpdateTS();
  ASSERT_FALSE(a.GetExtremum(1, 0)->empty());

  a.ResetToNewAsset(Settings(45, 90, 7, true));
  for (const auto& s : StatesOf(a)) {
    EXPECT_EQ(s, StateOf(Extremum(1)));  // the reset state (the deviation is not compared)
  }
  // The live path starts afresh: a minute older than the previous instrument's newest one
  // (its clock ran ahead, or it was a stray) is taken.
  EXPECT_EQ(a.Read().LastUpdateTS(), 0);
  ASSERT_GT(last, MinuteTs(0));
  a.Update(std::vector<market::Candle>{Minute(0, 100, 99)});
  EXPECT_EQ(a.Read().Tracker(1)->CacheData().size(), 1u);
  EXPECT_EQ(a.Read().LastUpdateTS(), MinuteTs(0));

  // The new settings take effect at the next rebuild.
  a.UpdateNewHistory(candles);
  weight::Weight w;
  w.SetDma1(45);
  w.SetDma2(90);
  w.SetAbsorb(7);
  w.SetAbsorbIsQuote(true);
  w.SetCandles(candles);
  EXPECT_EQ(Bits(a.Weight->Dma1Series()), Bits(w.Dma1Series()));
  EXPECT_EQ(Bits(a.Weight->Dma2Series()), Bits(w.Dma2Series()));
  EXPECT_EQ(Bits(a.Weight->AbsorbSeries()), Bits(w.AbsorbSeries()));

  // Without settings the reset keeps the weight store's.
  a.ResetToNewAsset();
  EXPECT_TRUE(a.GetExtremum(1, 0)->empty());
  a.UpdateNewHistory(candles);
  EXPECT_EQ(Bits(a.Weight->Dma1Series()), Bits(w.Dma1Series()));
  EXPECT_EQ(Bits(a.Weight->AbsorbSeries()), Bits(w.AbsorbSeries()));
}

// Live updates, rebuilds, resets and readers on their own threads at once (run under TSan);
// afterwards a rebuild still gives the sequential result.
TEST(Algo, ConcurrentCallers) {
  const auto candles = algotest::Walk(8'000, 13);
  runtime::WorkerPool pool(4);
  Algo a(pool);
  std::atomic<bool> stop{false};
  std::thread live([&] {
    for (int64_t i = 8'000; !stop.load(); ++i) {
      a.Update(std::vector<market::Candle>{Minute(i, 101, 99)});
    }
  });
  std::thread reader([&] {
    while (!stop.load()) {
      const auto r = a.Read();
      const auto xs = r.GetExtremum(0.5f, 4);
      if (xs && !xs->empty()) (void)xs->back().Price;
    }
  });
  for (int round = 0; round < 6; ++round) {
    a.UpdateNewHistory(candles);
    if (round % 2 == 1) a.ResetToNewAsset(Settings(10, 20, 5, false));
  }
  stop.store(true);
  live.join();
  reader.join();
  a.UpdateNewHistory(candles);
  EXPECT_EQ(StatesOf(a), Sequential(candles));
}

}  // namespace
}  // namespace algo
