#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <optional>
#include <thread>

#include "client/algo/impulse/impulse.h"
#include "fixtures.h"
#include "modules/runtime/worker_pool.h"
#include "testutil/pool_gate.h"

namespace impulse {
namespace {

using impulse_test::MakeCandles;
using impulse_test::StraightforwardTuning;

bool Eventually(const std::function<bool()>& cond) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

settings::ImpulsePref StartSettings() {
  settings::ImpulsePref p = settings::DefaultImpulse();
  p.TFCount = 15;
  return p;
}

// Starts a tuning and returns its result once the tuning is idle again.
std::optional<TuningResult> Tune(Tuning& t, const std::vector<market::Candle>& candles, double fee,
                                 runtime::WorkerPool& pool, Tuning::Found onImprove = nullptr) {
  auto result = std::make_shared<std::promise<TuningResult>>();
  auto got = result->get_future();
  if (!t.ImpulseAutoTuning(candles, StartSettings(), fee, pool, runtime::Context{},
                           std::move(onImprove),
                           [result](const TuningResult& r) { result->set_value(r); })) {
    return std::nullopt;
  }
  EXPECT_EQ(got.wait_for(std::chrono::seconds(120)), std::future_status::ready);
  EXPECT_TRUE(Eventually([&] { return !t.IsWorking(); }));
  return got.get();
}

// A tuning asked to stop at its first new best, which lands in first.
std::optional<TuningResult> TuneStoppingAtFirstBest(Tuning& t,
                                                    const std::vector<market::Candle>& candles,
                                                    runtime::WorkerPool& pool,
                                                    std::optional<TuningResult>& first) {
  return Tune(t, candles, 0.0, pool, [&](const TuningResult& r) {
    if (!first) first = r;
    t.ForceStop();
  });
}

std::string Describe(const settings::ImpulsePref& p) {
  return "VC " + std::to_string(p.VC) + " DC " + std::to_string(p.DC) + " VA " +
         std::to_string(p.VA) + " DA " + std::to_string(p.DA) + " WAP " + std::to_string(p.WAP);
}

// The fast tuning against one worker walking the whole grid, on pools of one and of eight
// workers: same settings, same profit, the whole grid counted.
TEST(ImpulseTuningTest, EqualsTheStraightforwardWalk) {
  struct Case {
    const char* name;
    impulse_test::Market mk;
    double fee;
    bool tiesAcrossPairs;
  };
  const Case cases[] = {
      {"random", {.candles = 60, .seed = 11}, 0.0, false},
      {"with fee", {.candles = 70, .seed = 12}, 0.1, false},
      {"flat and empty candles",
       {.candles = 70, .seed = 13, .flatEvery = 5, .emptyEvery = 7},
       0.05,
       false},
      // Calm flows with spikes: the same impulses for many pairs, so equal best profits lie in
      // several pairs and the first in the grid's order must win.
      {"spikes", {.candles = 90, .seed = 14, .spikeEvery = 6}, 0.0, true},
      {"repeating", {.candles = 80, .seed = 15, .period = 16}, 0.0, false},
      // Trades opened at 0 would earn an infinite percent; they count nothing.
      {"zero close prices", {.candles = 70, .seed = 16, .zeroEvery = 4}, 0.0, false},
  };
  for (const Case& c : cases) {
    const auto candles = MakeCandles(c.mk);
    const auto want = StraightforwardTuning(candles, StartSettings(), c.fee);
    ASSERT_GT(want.profit, 0) << c.name << ": the fixture finds no profit";
    ASSERT_TRUE(std::isfinite(want.profit)) << c.name;
    EXPECT_GT(want.ties, 1) << c.name << ": the fixture has no ties";
    if (c.tiesAcrossPairs) {
      EXPECT_GT(want.tiePairs, 1) << c.name;
    }
    for (int workers : {1, 8}) {
      runtime::WorkerPool pool(workers);
      Tuning t;
      const auto got = Tune(t, candles, c.fee, pool);
      ASSERT_TRUE(got.has_value()) << c.name;
      EXPECT_EQ(got->Settings, want.best)
          << c.name << ", " << workers << " workers: got " << Describe(got->Settings) << ", want "
          << Describe(want.best);
      EXPECT_EQ(got->Profit, want.profit) << c.name;
      EXPECT_EQ(t.ProgressProfit(), want.profit) << c.name;
      EXPECT_EQ(t.ProgressBar(), 100.0) << c.name;
    }
  }
}

TEST(ImpulseTuningTest, NothingProfitableKeepsTheStartSettingsMarkedTuned) {
  runtime::WorkerPool pool(3);
  for (const auto& candles : {std::vector<market::Candle>{}, MakeCandles({.candles = 3, .seed = 1}),
                              MakeCandles({.candles = 60, .seed = 2})}) {
    Tuning t;
    // A fee beyond any move makes every trade lose.
    const auto got = Tune(t, candles, 1e9, pool);
    ASSERT_TRUE(got.has_value());
    settings::ImpulsePref want = StartSettings();
    want.Tuned = true;
    EXPECT_EQ(got->Settings, want);
    EXPECT_EQ(got->Profit, 0.0);
    EXPECT_EQ(t.ProgressBar(), 100.0);
  }
}

// New bests arrive in the grid's order, each better than the last, and the progress read
// meanwhile only grows.
TEST(ImpulseTuningTest, ImprovementsAndProgressOnlyGrow) {
  const auto candles = MakeCandles({.candles = 3000, .seed = 21, .flatEvery = 11});
  for (int workers : {1, 8}) {
    runtime::WorkerPool pool(workers);
    Tuning t;
    std::vector<TuningResult> bests;
    std::vector<double> seen;
    std::atomic<bool> running{true};
    std::thread watcher([&] {
      while (running.load()) {
        seen.push_back(t.ProgressBar());
        std::this_thread::yield();
      }
    });
    const auto got = Tune(t, candles, 0.0, pool, [&](const TuningResult& r) {
      bests.push_back(r);
      EXPECT_EQ(t.ProgressProfit(), r.Profit);
    });
    running = false;
    watcher.join();
    ASSERT_TRUE(got.has_value());
    ASSERT_FALSE(bests.empty());
    for (size_t i = 1; i < bests.size(); ++i) {
      EXPECT_GT(bests[i].Profit, bests[i - 1].Profit);
      const auto pair = [](const settings::ImpulsePref& p) { return (p.VC - 1) * 20 + p.DC - 1; };
      EXPECT_GT(pair(bests[i].Settings), pair(bests[i - 1].Settings));
    }
    EXPECT_EQ(bests.back().Settings, got->Settings);
    EXPECT_EQ(bests.back().Profit, got->Profit);
    for (size_t i = 1; i < seen.size(); ++i) ASSERT_LE(seen[i - 1], seen[i]) << i;
    EXPECT_EQ(t.ProgressBar(), 100.0);
  }
}

// A pool whose only worker is held until the test lets it go, so that a tuning queued behind
// it can be stopped or cancelled before it starts.
struct HeldPool {
  runtime::WorkerPool pool{1};
  testutil::PoolGate gate{pool};
  void Release() { gate.Open(); }
};

TEST(ImpulseTuningTest, StopKeepsTheBestOfThePairsDone) {
  const auto candles = MakeCandles({.candles = 60, .seed = 31});
  // One worker walks the pairs in order: the stop asked at the first new best ends the walk
  // after that pair.
  runtime::WorkerPool pool(1);
  Tuning t;
  std::optional<TuningResult> first;
  const auto got = TuneStoppingAtFirstBest(t, candles, pool, first);
  ASSERT_TRUE(got.has_value());
  ASSERT_TRUE(first.has_value());
  const int64_t pairs = (first->Settings.VC - 1) * 20 + first->Settings.DC;
  ASSERT_LT(pairs, 400) << "the stop came after the last pair";
  const auto want = StraightforwardTuning(candles, StartSettings(), 0.0, pairs);
  EXPECT_EQ(got->Settings, want.best);
  EXPECT_EQ(got->Profit, want.profit);
  EXPECT_EQ(t.ProgressBar(), static_cast<double>(pairs * 29 * 29 * 29) / 97556.0);

  // The stop does not linger: the next tuning runs through.
  const auto full = Tune(t, candles, 0.0, pool);
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->Settings, StraightforwardTuning(candles, StartSettings(), 0.0).best);
  EXPECT_EQ(t.ProgressBar(), 100.0);
}

TEST(ImpulseTuningTest, StopWithManyWorkersDeliversAnEvaluatedBest) {
  const auto candles = MakeCandles({.candles = 2000, .seed = 32});
  runtime::WorkerPool pool(8);
  Tuning t;
  std::optional<TuningResult> first;
  const auto got = TuneStoppingAtFirstBest(t, candles, pool, first);
  ASSERT_TRUE(got.has_value());
  ASSERT_TRUE(first.has_value());
  EXPECT_GE(got->Profit, first->Profit);
  EXPECT_EQ(t.ProgressProfit(), got->Profit);
  EXPECT_LT(t.ProgressBar(), 100.0);
  // Rows are whole: the checks done are a multiple of one VA row's.
  const int64_t checks = std::llround(t.ProgressBar() * 97556.0);
  EXPECT_EQ(checks % (29 * 29), 0) << checks;
  // The result is what its settings earn.
  const settings::ImpulsePref& s = got->Settings;
  const auto series = impulseCalcSeries(GetImpulse(candles, s));  // the settings are marked tuned
  EXPECT_TRUE(s.Tuned);
  EXPECT_EQ(SeriesProfit(series, 0.0), got->Profit);
}

TEST(ImpulseTuningTest, StopWithoutARunIsForgotten) {
  const auto candles = MakeCandles({.candles = 60, .seed = 33});
  runtime::WorkerPool pool(2);
  Tuning t;
  t.ForceStop();
  const auto got = Tune(t, candles, 0.0, pool);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(t.ProgressBar(), 100.0);
}

TEST(ImpulseTuningTest, CancelledRunDeliversNothingAndDrainsBeforeTheNext) {
  const auto candles = MakeCandles({.candles = 60, .seed = 41});
  HeldPool held;
  Tuning t;
  runtime::Context ctx;
  std::atomic<int> calls{0};
  auto count = [&](const TuningResult&) { ++calls; };
  ASSERT_TRUE(t.ImpulseAutoTuning(candles, StartSettings(), 0.0, held.pool, ctx, count, count));
  EXPECT_TRUE(t.IsWorking());
  ctx.Cancel();
  // The cancelled run has not drained: no second run yet.
  EXPECT_FALSE(t.ImpulseAutoTuning(candles, StartSettings(), 0.0, held.pool, runtime::Context{},
                                   count, count));
  EXPECT_FALSE(t.WaitIdle(0));
  held.Release();
  ASSERT_TRUE(t.WaitIdle(60'000));
  ASSERT_TRUE(Eventually([&] { return held.pool.Pending() == 0; }));
  EXPECT_EQ(calls.load(), 0);

  const auto got = Tune(t, candles, 0.0, held.pool);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->Settings, StraightforwardTuning(candles, StartSettings(), 0.0).best);
}

// A cancel while evaluations run: no further new best, no result, and until the last
// evaluation has ended the tuning refuses a new run.
TEST(ImpulseTuningTest, CancelMidRunStopsScoring) {
  const auto candles = MakeCandles({.candles = 2000, .seed = 42});
  for (int workers : {1, 8}) {
    runtime::WorkerPool pool(workers);
    Tuning t;
    runtime::Context ctx;
    std::atomic<int> improvements{0};
    std::atomic<bool> done{false};
    std::atomic<bool> refused{false};
    ASSERT_TRUE(t.ImpulseAutoTuning(
        candles, StartSettings(), 0.0, pool, ctx,
        [&](const TuningResult&) {
          if (++improvements > 1) return;
          ctx.Cancel();
          // Still inside the run.
          refused = !t.ImpulseAutoTuning(candles, StartSettings(), 0.0, pool, runtime::Context{},
                                         nullptr, nullptr);
        },
        [&](const TuningResult&) { done = true; }));
    ASSERT_TRUE(Eventually([&] { return !t.IsWorking() && pool.Pending() == 0; }));
    EXPECT_EQ(improvements.load(), 1) << workers;
    EXPECT_TRUE(refused.load()) << workers;
    EXPECT_FALSE(done.load()) << workers;
    EXPECT_LT(t.ProgressBar(), 100.0) << workers;
  }
}

TEST(ImpulseTuningTest, TuningDroppedAtShutdownReleasesTheTuning) {
  const auto candles = MakeCandles({.candles = 60, .seed = 43});
  HeldPool held;
  Tuning t;
  std::atomic<bool> done{false};
  ASSERT_TRUE(t.ImpulseAutoTuning(candles, StartSettings(), 0.0, held.pool, runtime::Context{},
                                  nullptr, [&](const TuningResult&) { done = true; }));
  std::thread stopper([&] { held.pool.Shutdown(-1); });
  ASSERT_TRUE(Eventually([&] { return !held.pool.Submit([] {}); }));
  held.Release();
  stopper.join();
  EXPECT_FALSE(t.IsWorking());
  EXPECT_FALSE(done.load());
}

}  // namespace
}  // namespace impulse
