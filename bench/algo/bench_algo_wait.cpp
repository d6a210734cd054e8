// What the main thread waits for while a 180-day history rebuild runs on another thread: a
// reader on its own thread takes, again and again, the engine's read lock (as the prediction
// overlay does), the weight store's lock (as the weight overlays do) and, once per rebuild,
// the instrument reset (as a click on another instrument does), and records its longest wait
// for each.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "client/algo/algo.h"
#include "common/random_walk.h"
#include "modules/runtime/worker_pool.h"

namespace {

using Clock = std::chrono::steady_clock;

algo::AssetSettings DefaultSettings() {
  algo::AssetSettings s;
  s.Dma1.DepthMin = 1440;
  s.Dma2.DepthMin = 10080;
  s.Absorb.Depth = 100;
  return s;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void BM_ReaderWaitDuringRebuild180Days(benchmark::State& state) {
  const auto& candles = benchdata::HalfYear();
  runtime::WorkerPool pool(runtime::WorkerPool::DefaultSize());
  algo::Algo a(pool);
  a.ResetToNewAsset(DefaultSettings(), 1);
  a.UpdateNewHistory(candles);
  double engine = 0, weight = 0, reset = 0;
  uint64_t generation = 1;
  for (auto _ : state) {
    std::atomic<bool> done{false};
    // Loops until the rebuild has ended, recording the longest wait of one call.
    const auto loop = [&](double& longest, auto&& call) {
      return std::thread([&, call] {
        while (!done.load()) {
          const Clock::time_point t0 = Clock::now();
          call();
          longest = std::max(longest, Ms(Clock::now() - t0));
        }
      });
    };
    std::thread engineReader = loop(engine, [&] { const algo::Algo::Reader r = a.Read(); });
    std::thread weightReader = loop(weight, [&] { benchmark::DoNotOptimize(a.Weight->Size()); });
    // A switch (to the same instrument again) a few milliseconds into the rebuild.
    std::thread click([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      const Clock::time_point t0 = Clock::now();
      a.ResetToNewAsset(DefaultSettings(), generation + 1);
      reset = std::max(reset, Ms(Clock::now() - t0));
    });
    const std::span<const market::Candle> pieces[] = {candles};
    a.UpdateNewHistory(pieces, generation);
    click.join();
    done.store(true);
    engineReader.join();
    weightReader.join();
    // The next rebuild is for the generation the reset named.
    ++generation;
    state.PauseTiming();
    a.UpdateNewHistory(pieces, generation);
    state.ResumeTiming();
  }
  state.counters["longest_engine_wait_ms"] = engine;
  state.counters["longest_weight_wait_ms"] = weight;
  state.counters["longest_reset_wait_ms"] = reset;
}
BENCHMARK(BM_ReaderWaitDuringRebuild180Days)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
