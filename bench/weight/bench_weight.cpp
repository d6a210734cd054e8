// The weight store over 180 days of minutes with the default weight settings (DMA1 1440,
// DMA2 10080, absorb 100 in flow units): the full rebuild, one live update, the per-frame
// readers over a visible week, and the resident memory the store takes.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdio>

#include "client/algo/weight/weight.h"
#include "common/memory.h"
#include "common/random_walk.h"
#include "modules/ext/ext.h"

namespace {

using benchdata::kStart;
constexpr int64_t kMinutes = benchdata::kHalfYearMinutes;

const std::vector<market::Candle>& History() { return benchdata::HalfYear(); }

void DefaultSettings(weight::Weight& w) {
  w.SetDma1(1440);
  w.SetDma2(10080);
  w.SetAbsorb(100);
  w.SetAbsorbIsQuote(false);
}

void BM_Rebuild180Days(benchmark::State& state) {
  const auto& candles = History();
  weight::Weight w;
  DefaultSettings(w);
  for (auto _ : state) {
    w.SetCandles(candles);
    benchmark::ClobberMemory();
  }
  state.counters["entries"] = static_cast<double>(w.Size());
}
BENCHMARK(BM_Rebuild180Days)->Unit(benchmark::kMillisecond);

// The newest minute updated again and again, as live updates within a minute arrive.
void BM_LiveUpdate(benchmark::State& state) {
  const auto& candles = History();
  weight::Weight w;
  DefaultSettings(w);
  w.SetCandles(candles);
  market::Candle c = candles.back();
  float flow = 1.0f;
  for (auto _ : state) {
    flow = flow > 50.0f ? 1.0f : flow + 0.5f;
    c.BuyFlow = flow;
    w.AppendOrUpdateCandle(c);
  }
}
BENCHMARK(BM_LiveUpdate)->Unit(benchmark::kMicrosecond);

// A new minute appended live.
void BM_LiveNewMinute(benchmark::State& state) {
  const auto& candles = History();
  weight::Weight w;
  DefaultSettings(w);
  w.SetCandles(candles);
  market::Candle c = candles.back();
  for (auto _ : state) {
    c.OpenTs += ext::kMinuteMs;
    c.CloseTs += ext::kMinuteMs;
    w.AppendOrUpdateCandle(c);
  }
}
BENCHMARK(BM_LiveNewMinute)->Unit(benchmark::kMicrosecond);

// What one drawing pass asks with every series and its levels on, over the last week.
void BM_ReadersVisibleWeek(benchmark::State& state) {
  const auto& candles = History();
  weight::Weight w;
  DefaultSettings(w);
  w.SetCandles(candles);
  const int64_t to = candles.back().OpenTs;
  const int64_t from = to - ext::kWeekMs;
  for (auto _ : state) {
    size_t n =
        w.GetDma1(from, to).size() + w.GetDma2(from, to).size() + w.GetAbsorb(from, to).size();
    n += w.GetDma1Levels(from, to, from, true).size() +
         w.GetDma2Levels(from, to, from, true).size() +
         w.GetAbsorbLevels(from, to, from, true).size();
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_ReadersVisibleWeek)->Unit(benchmark::kMicrosecond);

// Resident memory taken by a store holding 180 days (the candles themselves not counted).
void BM_ResidentMemory180Days(benchmark::State& state) {
  const auto& candles = History();
  for (auto _ : state) {
    const double before = benchdata::ResidentMb();
    auto w = weight::NewWeight();
    DefaultSettings(*w);
    w->SetCandles(candles);
    state.counters["store_rss_mb"] = benchdata::ResidentMb() - before;
    state.counters["room_entries"] = static_cast<double>(w->Room());
    benchmark::DoNotOptimize(w);
  }
}
BENCHMARK(BM_ResidentMemory180Days)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
