// The forecast engine's two heavy calls on a random walk of one-minute candles:
// - the automatic tuning at step 1440 and depth 720 over 30 days (721 depths x 1,441 anchors,
//   then 39 reverse factors), on the process-wide worker pool, wall time;
// - the real-time calculation over a visible week plus the 4 days before it at depth 720
//   (the cache is emptied before each call, so every call computes).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <future>
#include <memory>
#include <vector>

#include "client/algo/forecast/forecast.h"
#include "common/random_walk.h"
#include "modules/ext/ext.h"
#include "modules/runtime/worker_pool.h"

namespace {

constexpr int64_t kStart = 1709510400000;  // Monday 2024-03-04 00:00 UTC

// Newest first, as the engine takes them.
std::vector<market::Candle> NewestFirst(int64_t days) {
  benchdata::RandomWalk walk;
  auto candles = walk.Minutes(kStart, days * ext::kDayMinutes);
  std::reverse(candles.begin(), candles.end());
  return candles;
}

// Argument: workers of a pool of its own; 0: the process-wide pool.
void BM_AutoTuning30Days(benchmark::State& state) {
  std::unique_ptr<runtime::WorkerPool> own;
  if (state.range(0) > 0)
    own = std::make_unique<runtime::WorkerPool>(static_cast<int>(state.range(0)));
  runtime::WorkerPool& pool = own ? *own : runtime::Workers();
  const auto candles = NewestFirst(30);
  auto fc = forecast::NewForecast(1440, 720, 0);
  fc->SetStepDepth(1440, 720);
  settings::ForecastPref last;
  for (auto _ : state) {
    std::promise<settings::ForecastPref> result;
    if (!fc->AutoTuning(candles, 0.1, pool, runtime::Context{},
                        [&](const settings::ForecastPref& p) { result.set_value(p); })) {
      state.SkipWithError("tuning did not start");
      break;
    }
    last = result.get_future().get();
    while (fc->IsWorking()) {
    }
  }
  state.counters["workers"] = pool.Size();
  state.counters["depth"] = static_cast<double>(last.DepthMin);
  state.counters["profit"] = fc->ProgressProfit();
}
BENCHMARK(BM_AutoTuning30Days)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);

void BM_CalcRealTime(benchmark::State& state) {
  const int64_t step = state.range(0);
  const auto candles = NewestFirst(11);
  auto fc = forecast::NewForecast(step, 720, 0);
  fc->SetStepDepth(step, 720);
  const settings::ForecastPref pref{step, 720, kStart + 18 * ext::kHourMs, 0.5, "", ""};
  size_t signals = 0;
  for (auto _ : state) {
    fc->ResetCache();
    fc->CalcRealTime(pref, candles);
    signals = fc->GetCacheSignals(0).size();
  }
  state.counters["signals"] = static_cast<double>(signals);
}
BENCHMARK(BM_CalcRealTime)->Arg(1440)->Arg(60)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
