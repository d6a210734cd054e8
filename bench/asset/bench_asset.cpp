// Aggregation of the candle store: 180 days of one-minute candles (259,200 minutes), over the
// whole range and over one visible window of 5,040 minutes, to 15 minutes, to one day and with
// smart merging (at 15 minutes, the chart's default time frame). The one-minute cases are the
// calls of the analysis engine, for comparison. Each iteration starts a new second of a fake
// clock, so the per-second result cache never answers (except in the cache-hit case).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/asset/asset.h"
#include "common/random_walk.h"
#include "modules/ext/ext.h"
#include "modules/files/files.h"
#include "modules/runtime/clock.h"

namespace {

constexpr int64_t kDays = 180;
constexpr int64_t kMinutes = kDays * ext::kDayMinutes;
constexpr int64_t kWindow = 5040;
constexpr int64_t kStart = 1709510400000;  // Monday 2024-03-04 00:00 UTC
constexpr int64_t kEnd = kStart + kMinutes * ext::kMinuteMs;

runtime::FakeClock g_clock(kEnd);
int64_t g_now = kEnd;

// A random walk with buy and sell flows, every minute filled.
asset::Asset& Store() {
  static asset::Asset* store = [] {
    auto* a = new asset::Asset();
    const market::Stock stock = market::NewStock("BENCH_SP_BTC_USD");
    a->SetNewAsset(stock, kStart);
    benchdata::RandomWalk walk;
    for (int64_t d = 0; d < kDays; ++d) {
      a->Update(stock, walk.Minutes(kStart + d * ext::kDayMs, ext::kDayMinutes));
    }
    return a;
  }();
  return *store;
}

// Args: time frame in minutes, smart (0/1), window (0 whole range, 1 the last 5,040 minutes),
// reversed (0/1).
void BM_Aggregate(benchmark::State& state) {
  asset::Asset& a = Store();
  const int64_t tf = state.range(0) * ext::kMinuteMs;
  const bool smart = state.range(1) != 0;
  const int64_t from = state.range(2) != 0 ? kEnd - kWindow * ext::kMinuteMs : kStart;
  const int64_t to = kEnd - ext::kMinuteMs;
  const bool reversed = state.range(3) != 0;
  size_t out = 0;
  for (auto _ : state) {
    g_now += 1000;
    g_clock.SetMs(g_now);
    asset::CandleList l =
        reversed ? a.GetReversedCandles(tf, smart, from, to) : a.GetCandles(tf, smart, from, to);
    out = l->size();
    benchmark::DoNotOptimize(l);
  }
  state.counters["candles_out"] = static_cast<double>(out);
  state.counters["minutes_in"] = static_cast<double>((to - from) / ext::kMinuteMs + 1);
}

void Args(benchmark::internal::Benchmark* b) {
  b->ArgNames({"tf_min", "smart", "window", "reversed"});
  for (int window : {0, 1}) {
    b->Args({15, 0, window, 0});
    b->Args({ext::kDayMinutes, 0, window, 0});
    b->Args({1, 1, window, 0});
    b->Args({15, 1, window, 0});
    b->Args({1, 0, window, 0});
    b->Args({1, 0, window, 1});
  }
  b->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_Aggregate)->Apply(Args);

// The drawing pass asking again within the same second.
void BM_CacheHit(benchmark::State& state) {
  asset::Asset& a = Store();
  g_clock.SetMs(g_now += 1000);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        a.GetCandles(15 * ext::kMinuteMs, false, kEnd - kWindow * ext::kMinuteMs, kEnd));
  }
}
BENCHMARK(BM_CacheHit);

}  // namespace

int main(int argc, char** argv) {
  char tmpl[] = "/tmp/bench_asset_XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  files::SetExecutableDirForTesting(tmpl);
  runtime::SetClock(&g_clock);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  runtime::SetClock(nullptr);
  (void)files::RemoveDirAll(tmpl);
  return 0;
}
