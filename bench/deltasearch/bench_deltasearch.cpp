// One delta search over a week of one-minute candles (10,081 of them, so 10,080 starts). At
// its bound no stretch reaches the amount and every start walks back a whole day (1,440
// candles); a typical amount ends most stretches early.
#include <benchmark/benchmark.h>

#include "client/algo/deltasearch/deltasearch.h"
#include "common/random_walk.h"
#include "modules/ext/ext.h"

namespace {

using benchdata::kStart;

const std::vector<market::Candle>& Week() {
  static const std::vector<market::Candle> candles =
      benchdata::RandomWalk().Minutes(kStart, ext::kWeekMinutes + 1);
  return candles;
}

void Search(benchmark::State& state, float amount, bool isQuote) {
  const auto& candles = Week();
  const runtime::Context ctx;
  size_t marks = 0;
  for (auto _ : state) {
    auto r = deltasearch::Calc(amount, deltasearch::kMaxMin, isQuote, candles, ctx);
    marks = r ? r->size() : 0;
    benchmark::DoNotOptimize(r);
  }
  state.counters["marks"] = static_cast<double>(marks);
}

void BM_Bound(benchmark::State& state) { Search(state, 1e30f, false); }
void BM_BoundQuote(benchmark::State& state) { Search(state, 1e30f, true); }
void BM_Typical(benchmark::State& state) { Search(state, 50.0f, false); }
void BM_TypicalQuote(benchmark::State& state) { Search(state, 50.0f * 60000.0f, true); }

BENCHMARK(BM_Bound)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoundQuote)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Typical)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypicalQuote)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
