// The impulse tuning over its whole grid (400 pairs x 841 thresholds x 29 WAP values) on a
// random walk, wall time, on the process-wide worker pool and on one worker:
// - a week of 15-minute candles;
// - a week of one-minute candles.
// Before timing, the result is checked once against the straightforward walk of the grid.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <vector>

#include "client/algo/impulse/fixtures.h"
#include "client/algo/impulse/impulse.h"
#include "common/random_walk.h"
#include "modules/ext/ext.h"
#include "modules/runtime/worker_pool.h"

namespace {

constexpr int64_t kStart = 1709510400000;  // Monday 2024-03-04 00:00 UTC

// A week of candles of tfMin minutes, newest first, as the candle store hands them out.
std::vector<market::Candle> WeekNewestFirst(int64_t tfMin) {
  benchdata::RandomWalk walk;
  const auto minutes = walk.Minutes(kStart, ext::kWeekMinutes);
  std::vector<market::Candle> out;
  for (size_t i = 0; i < minutes.size(); i += static_cast<size_t>(tfMin)) {
    market::Candle c = minutes[i];
    for (size_t j = 1; j < static_cast<size_t>(tfMin) && i + j < minutes.size(); ++j) {
      c.Merge(minutes[i + j]);
    }
    out.push_back(c);
  }
  std::reverse(out.begin(), out.end());
  return out;
}

constexpr double kFee = 0.1;

settings::ImpulsePref Start(int64_t tfMin) {
  settings::ImpulsePref p = settings::DefaultImpulse();
  p.TFCount = tfMin;
  return p;
}

void BM_AutoTuningWeek(benchmark::State& state) {
  const int64_t tfMin = state.range(0);
  const auto candles = WeekNewestFirst(tfMin);
  static std::map<int64_t, impulse_test::OracleResult> oracles;
  if (!oracles.contains(tfMin)) {
    oracles[tfMin] = impulse_test::StraightforwardTuning(candles, Start(tfMin), kFee);
  }
  const impulse_test::OracleResult& want = oracles[tfMin];
  // Second argument: workers of a pool of its own; 0: the process-wide pool.
  std::unique_ptr<runtime::WorkerPool> own;
  if (state.range(1) > 0) {
    own = std::make_unique<runtime::WorkerPool>(static_cast<int>(state.range(1)));
  }
  runtime::WorkerPool& pool = own ? *own : runtime::Workers();
  impulse::Tuning tuning;
  impulse::TuningResult last;
  for (auto _ : state) {
    std::promise<impulse::TuningResult> result;
    if (!tuning.ImpulseAutoTuning(candles, Start(tfMin), kFee, pool, runtime::Context{}, nullptr,
                                  [&](const impulse::TuningResult& r) { result.set_value(r); })) {
      state.SkipWithError("tuning did not start");
      break;
    }
    last = result.get_future().get();
    while (tuning.IsWorking()) {
    }
  }
  if (!(last.Settings == want.best) || last.Profit != want.profit) {
    state.SkipWithError("the result differs from the straightforward walk");
  }
  state.counters["candles"] = static_cast<double>(candles.size());
  state.counters["workers"] = pool.Size();
  state.counters["profit"] = last.Profit;
  state.counters["VC"] = static_cast<double>(last.Settings.VC);
  state.counters["DC"] = static_cast<double>(last.Settings.DC);
  state.counters["VA"] = last.Settings.VA;
  state.counters["DA"] = last.Settings.DA;
  state.counters["WAP"] = last.Settings.WAP;
}
BENCHMARK(BM_AutoTuningWeek)
    ->Args({15, 0})
    ->Args({15, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
