// Prediction lines of every deviation level at depth 0 (all extremums) over 180 days of
// minutes: the whole pass as the drawing pass asks for it (the engine keeps the hit counts
// between redraws), the same counted afresh as after a rebuild, and the lines without their
// hit counts. Argument 0: the shared random walk; 1: the same walk ten times as volatile.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "client/algo/algo.h"
#include "client/algo/prediction.h"
#include "common/random_walk.h"
#include "modules/ext/ext.h"
#include "modules/runtime/worker_pool.h"

namespace {

using benchdata::kStart;
constexpr int64_t kMinutes = benchdata::kHalfYearMinutes;

runtime::WorkerPool& Pool() {
  static runtime::WorkerPool pool(1);
  return pool;
}

// The shared walk moves about 0.3 % a day, which gives the zigzag few swings; the volatile
// market stretches its moves tenfold (prices stay positive: exp of the scaled move).
std::vector<market::Candle> Market(bool isVolatile) {
  std::vector<market::Candle> c = benchdata::RandomWalk().Minutes(kStart, kMinutes);
  if (!isVolatile) return c;
  auto stretch = [](float& p) { p = 60000.0f * std::exp(10.0f * (p / 60000.0f - 1.0f)); };
  for (market::Candle& k : c) {
    for (float* p : {&k.OpenPrice, &k.ClosePrice, &k.HighPrice, &k.LowPrice, &k.WeightPrice}) {
      stretch(*p);
    }
  }
  return c;
}

algo::Algo& Engine(bool isVolatile = false) {
  static algo::Algo* engines[2] = {};
  algo::Algo*& a = engines[isVolatile ? 1 : 0];
  if (a == nullptr) {
    a = new algo::Algo(Pool());
    a->UpdateNewHistory(Market(isVolatile));
  }
  return *a;
}

void BM_AllDeviationsDepth0(benchmark::State& state) {
  const algo::Algo& a = Engine(state.range(0) != 0);
  size_t lines = 0;
  for (auto _ : state) {
    lines = 0;
    for (float d : algo::kDeviations) {
      const algo::Prediction p = a.GetPrediction(d, 0, 10);
      lines += p.Predictions.size();
      benchmark::DoNotOptimize(p.Predictions.data());
    }
  }
  size_t extremums = 0;
  for (float d : algo::kDeviations) extremums += a.GetExtremum(d, 0)->size();
  state.counters["lines"] = static_cast<double>(lines);
  state.counters["extremums"] = static_cast<double>(extremums);
}
BENCHMARK(BM_AllDeviationsDepth0)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Every line's hits counted again, as the first redraw after a rebuild does.
void BM_AllDeviationsDepth0Afresh(benchmark::State& state) {
  const algo::Algo& a = Engine(state.range(0) != 0);
  for (auto _ : state) {
    const auto r = a.Read();
    for (float d : algo::kDeviations) {
      const algo::Prediction p = algo::BuildPrediction(*r.GetExtremum(d, 0), d, 0, 10);
      benchmark::DoNotOptimize(p.Predictions.data());
    }
  }
}
BENCHMARK(BM_AllDeviationsDepth0Afresh)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The lines alone, without hit counts.
void BM_AllDeviationsLinesOnly(benchmark::State& state) {
  const algo::Algo& a = Engine(state.range(0) != 0);
  for (auto _ : state) {
    const auto r = a.Read();
    for (float d : algo::kDeviations) {
      const auto lines = algo::PredictionLines(*r.GetExtremum(d, 0));
      benchmark::DoNotOptimize(lines.data());
    }
  }
}
BENCHMARK(BM_AllDeviationsLinesOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The common setting: five levels at depth 10.
void BM_FiveDeviationsDepth10(benchmark::State& state) {
  const algo::Algo& a = Engine(state.range(0) != 0);
  for (auto _ : state) {
    for (float d : {1.0f, 2.0f, 3.0f, 5.0f, 10.0f}) {
      const algo::Prediction p = a.GetPrediction(d, 10, 10);
      benchmark::DoNotOptimize(p.Predictions.data());
    }
  }
}
BENCHMARK(BM_FiveDeviationsDepth10)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
