#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <optional>
#include <thread>

#include "client/algo/forecast/forecast.h"
#include "fixtures.h"
#include "modules/runtime/worker_pool.h"
#include "testutil/pool_gate.h"

namespace forecast {
namespace {

using forecast_test::MakeCandles;
using forecast_test::Market;
using forecast_test::StraightforwardTuning;

bool Eventually(const std::function<bool()>& cond) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// Starts a tuning and returns its result once the engine is idle again.
std::optional<settings::ForecastPref> Tune(Forecast& fc, const std::vector<market::Candle>& candles,
                                           double fee, runtime::WorkerPool& pool) {
  auto result = std::make_shared<std::promise<settings::ForecastPref>>();
  auto got = result->get_future();
  if (!fc.AutoTuning(candles, fee, pool, runtime::Context{},
                     [result](const settings::ForecastPref& p) { result->set_value(p); })) {
    return std::nullopt;
  }
  EXPECT_EQ(got.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_TRUE(Eventually([&] { return !fc.IsWorking(); }));
  return got.get();
}

// The fast tuning against one worker walking every position for every combination, on a
// pool of one worker and of eight: same anchor, depth and reverse factor.
TEST(ForecastTuningTest, FastTuningEqualsTheStraightforwardWalk) {
  struct Case {
    const char* name;
    Market mk;
    int64_t step, depth;
    double fee;
    bool wantTies;
  };
  const Case cases[] = {
      {"continuous", {.minutes = 400, .seed = 21}, 24, 12, 0.0, false},
      {"with fee", {.minutes = 400, .seed = 22}, 30, 9, 0.1, false},
      {"high fee", {.minutes = 600, .seed = 23}, 17, 20, 1.5, false},
      {"gaps longer than a step",
       {.minutes = 500, .seed = 24, .gapEvery = 29, .gapLen = 45},
       20,
       10,
       0.05,
       false},
      {"gaps of many steps",
       {.minutes = 500, .seed = 25, .gapEvery = 61, .gapLen = 130},
       12,
       8,
       0.0,
       false},
      {"empty candles", {.minutes = 400, .seed = 26, .emptyEvery = 4}, 15, 14, 0.02, false},
      // Repeating market, period shorter than the step: anchors one period apart see the same
      // prices, so equal profits must be broken as the single walk breaks them.
      {"ties", {.minutes = 480, .seed = 27, .period = 10}, 24, 6, 0.0, true},
      {"ties of near anchors", {.minutes = 1500, .seed = 27, .period = 3}, 100, 4, 0.0, true},
      // Depths 0 and 1 both use one-minute windows: the smaller depth wins.
      {"ties of depths 0 and 1", {.minutes = 1500, .seed = 28, .period = 9}, 100, 4, 0.0, true},
      {"depth past the data", {.minutes = 60, .seed = 28}, 10, 48, 0.0, false},
  };
  for (const Case& c : cases) {
    const auto candles = MakeCandles(c.mk);
    const auto want = StraightforwardTuning(candles, c.step, c.depth + 1, c.fee);
    if (c.wantTies) {
      EXPECT_GT(want.phase1Ties, 1) << c.name << ": the fixture has no ties";
    }
    EXPECT_GT(want.best.TS, 0) << c.name << ": the fixture finds no profit";
    for (int workers : {1, 8}) {
      runtime::WorkerPool pool(workers);
      Forecast fc(c.step, 720, 0);
      fc.SetStepDepth(c.step, c.depth);
      const auto got = Tune(fc, candles, c.fee, pool);
      ASSERT_TRUE(got.has_value()) << c.name;
      EXPECT_EQ(*got, want.best) << c.name << ", " << workers << " workers: got TS " << got->TS
                                 << " depth " << got->DepthMin << " reverse " << got->Reverse
                                 << ", want TS " << want.best.TS << " depth " << want.best.DepthMin
                                 << " reverse " << want.best.Reverse;
      EXPECT_EQ(fc.ProgressProfit(), want.profit) << c.name;
      const double total = static_cast<double>((c.depth + 1) * c.step) + 39;
      EXPECT_EQ(fc.ProgressBar(), static_cast<double>((c.depth + 1) * c.step) / (total / 100))
          << c.name;
    }
  }
}

TEST(ForecastTuningTest, EveryCombinationLosingGivesAnchorZero) {
  const auto candles = MakeCandles({.minutes = 300, .seed = 31});
  runtime::WorkerPool pool(3);
  Forecast fc(10, 5, 0);
  fc.SetStepDepth(10, 5);
  // A fee beyond any move makes every series with a segment lose.
  const auto got = Tune(fc, candles, 1e9, pool);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, (settings::ForecastPref{10, 60, 0, 0.5, "10", "60"}));
  EXPECT_EQ(fc.ProgressProfit(), 0.0);
  // Such settings count as empty: no real-time signals.
  fc.CalcRealTime(*got, candles);
  EXPECT_TRUE(fc.GetCacheSignals(-1e300).empty());
}

// A pool whose only worker is held until the test lets it go, so that a tuning queued behind
// it can be stopped or cancelled before it starts.
struct HeldPool {
  runtime::WorkerPool pool{1};
  testutil::PoolGate gate{pool};
  void Release() { gate.Open(); }
};

TEST(ForecastTuningTest, StopRequestStillGivesTheBestOfTheFinishedDepths) {
  const auto candles = MakeCandles({.minutes = 500, .seed = 41});
  HeldPool held;
  Forecast fc(20, 720, 0);
  fc.SetStepDepth(20, 30);
  auto result = std::make_shared<std::promise<settings::ForecastPref>>();
  ASSERT_TRUE(fc.AutoTuning(candles, 0.0, held.pool, runtime::Context{},
                            [result](const settings::ForecastPref& p) { result->set_value(p); }));
  EXPECT_TRUE(fc.IsWorking());
  EXPECT_FALSE(fc.AutoTuning(candles, 0.0, held.pool, runtime::Context{}, nullptr))
      << "one tuning at a time";
  EXPECT_TRUE(fc.GetCacheSignals(-1e300).empty()) << "no cached signals while tuning";
  fc.ForceStop();
  held.Release();
  auto got = result->get_future();
  ASSERT_EQ(got.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  ASSERT_TRUE(Eventually([&] { return !fc.IsWorking(); }));

  // The stop leaves the depth search early; the result is the best of the depths finished,
  // which the progress counts, with its reverse factor tuned.
  const double total = 31.0 * 20 + 39;
  const double finished = std::round(fc.ProgressBar() * (total / 100) / 20);
  EXPECT_GE(finished, 1);
  EXPECT_LT(finished, 31) << "the stop came before the last depth";
  EXPECT_EQ(fc.ProgressBar(), finished * 20 / (total / 100));
  const auto want = StraightforwardTuning(candles, 20, static_cast<int64_t>(finished), 0.0);
  EXPECT_GT(want.best.TS, 0);
  EXPECT_EQ(got.get(), want.best);

  // The stop does not linger: the next tuning runs through.
  const auto full = Tune(fc, candles, 0.0, held.pool);
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(*full, StraightforwardTuning(candles, 20, 31, 0.0).best);
}

TEST(ForecastTuningTest, CancelledTuningEndsWithoutAResult) {
  const auto candles = MakeCandles({.minutes = 500, .seed = 42});
  HeldPool held;
  Forecast fc(20, 720, 0);
  fc.SetStepDepth(20, 30);
  runtime::Context ctx;
  std::atomic<bool> called{false};
  ASSERT_TRUE(fc.AutoTuning(candles, 0.0, held.pool, ctx,
                            [&](const settings::ForecastPref&) { called = true; }));
  ctx.Cancel();
  held.Release();
  ASSERT_TRUE(Eventually([&] { return !fc.IsWorking() && held.pool.Pending() == 0; }));
  EXPECT_FALSE(called.load());
}

TEST(ForecastTuningTest, CancelDuringTheDepthSearchStopsTheWorkers) {
  // Twenty days at a daily step and a deep search: far more work than the cancel leaves time
  // for.
  const auto candles = MakeCandles({.minutes = 20 * 1440, .seed = 46});
  runtime::WorkerPool pool(4);
  Forecast fc(1440, 720, 0);
  fc.SetStepDepth(1440, 2000);
  runtime::Context ctx;
  std::atomic<bool> called{false};
  ASSERT_TRUE(fc.AutoTuning(candles, 0.0, pool, ctx,
                            [&](const settings::ForecastPref&) { called = true; }));
  ASSERT_TRUE(Eventually([&] { return fc.ProgressBar() > 0 || !fc.IsWorking(); }));
  ctx.Cancel();
  ASSERT_TRUE(Eventually([&] { return !fc.IsWorking() && pool.Pending() == 0; }));
  EXPECT_FALSE(called.load());
  EXPECT_LT(fc.ProgressBar(), 50.0);
}

TEST(ForecastTuningTest, TuningDroppedAtShutdownReleasesTheEngine) {
  const auto candles = MakeCandles({.minutes = 300, .seed = 43});
  HeldPool held;
  Forecast fc(10, 720, 0);
  fc.SetStepDepth(10, 5);
  ASSERT_TRUE(fc.AutoTuning(candles, 0.0, held.pool, runtime::Context{}, nullptr));
  std::thread stopper([&] { held.pool.Shutdown(-1); });
  ASSERT_TRUE(Eventually([&] { return !held.pool.Submit([] {}); }));
  held.Release();
  stopper.join();
  EXPECT_FALSE(fc.IsWorking());
}

TEST(ForecastTuningTest, RefusesTooFewCandlesAndAllEmptyCandles) {
  runtime::WorkerPool pool(2);
  Forecast fc(10, 720, 0);
  fc.SetStepDepth(10, 5);  // needs 10 + 6 + 1 candles
  auto candles = MakeCandles({.minutes = 16, .seed = 44});
  EXPECT_FALSE(fc.AutoTuning(candles, 0.0, pool, runtime::Context{}, nullptr));
  EXPECT_FALSE(fc.IsWorking());
  candles = MakeCandles({.minutes = 17, .seed = 44});
  for (auto& c : candles) {
    c.BuyFlow = 0;
    c.SellFlow = 0;
  }
  EXPECT_FALSE(fc.AutoTuning(candles, 0.0, pool, runtime::Context{}, nullptr));
  EXPECT_FALSE(fc.IsWorking());
  // A depth below zero does not make room for a step beyond the candles.
  fc.SetStepDepth(1'000'000'000'000, -1'000'000'000'000);
  EXPECT_FALSE(fc.AutoTuning(MakeCandles({.minutes = 17, .seed = 44}), 0.0, pool,
                             runtime::Context{}, nullptr));
  // A depth below zero searches nothing and still ends with a result.
  fc.SetStepDepth(10, -3);
  const auto got = Tune(fc, MakeCandles({.minutes = 17, .seed = 44}), 0.0, pool);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->TS, 0);
}

// The candles a tuning needs are a true minimum: one fewer, and no setting earns (the tuning
// does not start, or ends without an anchor); with that many, some market earns.
TEST(ForecastTuningTest, NoProfitBelowTheCandlesNeeded) {
  runtime::WorkerPool pool(2);
  struct Case {
    int64_t step, depth, need;
  };
  // Series-bound (2 x step + 1) and start-bound (step + depth + 2) figures.
  const Case cases[] = {{10, 5, 21}, {24, 12, 49}, {10, 30, 42}, {1440, 0, 2881}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.step << " " << c.depth);
    Forecast fc(c.step, 720, 0);
    fc.SetStepDepth(c.step, c.depth);
    EXPECT_EQ(fc.TuningCandlesNeeded(), c.need);
    int earned = 0;
    for (uint32_t seed = 1; seed <= 40; ++seed) {
      const auto below = Tune(fc, MakeCandles({.minutes = c.need - 1, .seed = seed}), 0.0, pool);
      EXPECT_TRUE(!below || below->TS == 0) << seed;
      const auto at = Tune(fc, MakeCandles({.minutes = c.need, .seed = seed}), 0.0, pool);
      earned += at && at->TS != 0 ? 1 : 0;
    }
    EXPECT_GT(earned, 0);
  }
  Forecast fc(10, 720, 0);
  fc.SetStepDepth(INT64_MAX / 2 + 1, 0);
  EXPECT_EQ(fc.TuningCandlesNeeded(), INT64_MAX) << "saturates";
}

TEST(ForecastTuningTest, TuningEmptiesTheCache) {
  const auto candles = MakeCandles({.minutes = 400, .seed = 45});
  runtime::WorkerPool pool(2);
  Forecast fc(20, 720, 0);
  fc.SetStepDepth(20, 4);
  fc.CalcRealTime(settings::ForecastPref{20, 4, candles.front().OpenTs, 0.5, "", ""}, candles);
  ASSERT_FALSE(fc.GetCacheSignals(-1e300).empty());
  ASSERT_TRUE(Tune(fc, candles, 0.0, pool).has_value());
  EXPECT_TRUE(fc.GetCacheSignals(-1e300).empty());
}

}  // namespace
}  // namespace forecast
