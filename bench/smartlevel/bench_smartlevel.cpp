// One recomputation of the smart levels over a visible window of 5,040 one-minute entries
// (three and a half days) in a store holding 30 days, by the minute and in hour buckets.
#include <benchmark/benchmark.h>

#include "client/algo/smartlevel/smartlevel.h"
#include "common/random_walk.h"
#include "modules/ext/ext.h"

namespace {

using benchdata::kStart;
constexpr int64_t kMinutes = 30 * ext::kDayMinutes;
constexpr int64_t kWindow = 5'040;

const weight::Weight& Store() {
  static weight::Weight w;
  static const bool filled = [] {
    w.SetCandles(benchdata::RandomWalk().Minutes(kStart, kMinutes));
    return true;
  }();
  (void)filled;
  return w;
}

void Levels(benchmark::State& state, int64_t tf) {
  const weight::Weight& w = Store();
  const int64_t to = kStart + (kMinutes - 1) * ext::kMinuteMs;
  const int64_t from = to - (kWindow - 1) * ext::kMinuteMs;
  for (auto _ : state) {
    auto levels = smartlevel::GetSmartLevel(w, from, to, tf);
    benchmark::DoNotOptimize(levels);
  }
}

void BM_Window5040(benchmark::State& state) { Levels(state, 1); }
void BM_Window5040Hourly(benchmark::State& state) { Levels(state, 60); }

BENCHMARK(BM_Window5040)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Window5040Hourly)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
