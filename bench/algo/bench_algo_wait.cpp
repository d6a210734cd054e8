// What the main thread waits for while a 180-day history rebuild runs on another thread: a
// reader on its own thread takes, again and again, the engine's read lock (as the prediction
// overlay does), the weight store's lock (as the weight overlays do) and, once per rebuild,
// the instrument reset (as a click on another instrument does), and records its longest wait
// for each. Run with the default worker pool and with two workers (less preemption of the
// reader on a busy machine).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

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

// The calling thread's voluntary context switches: each is a sleep, for example on a lock.
long VoluntarySwitches() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_nvcsw;
}

void BM_ReaderWaitDuringRebuild180Days(benchmark::State& state) {
  const auto& candles = benchdata::HalfYear();
  runtime::WorkerPool pool(static_cast<int>(state.range(0)));
  algo::Algo a(pool);
  a.ResetToNewAsset(DefaultSettings(), 1);
  a.UpdateNewHistory(candles);
  double engine = 0, weight = 0, reset = 0;
  uint64_t generation = 1;
  for (auto _ : state) {
    std::atomic<bool> done{false};
    // Loops until the rebuild has ended, recording the longest call that slept (a voluntary
    // context switch: it waited for a lock). A call that was only preempted on a busy machine
    // is not a wait for the engine and is left out.
    const auto loop = [&](double& longest, auto&& call) {
      return std::thread([&, call] {
        while (!done.load()) {
          const long slept = VoluntarySwitches();
          const Clock::time_point t0 = Clock::now();
          call();
          const double ms = Ms(Clock::now() - t0);
          if (VoluntarySwitches() != slept) longest = std::max(longest, ms);
        }
      });
    };
    std::thread engineReader = loop(engine, [&] { const algo::Algo::Reader r = a.Read(); });
    std::thread weightReader = loop(weight, [&] { benchmark::DoNotOptimize(a.Weight->Size()); });
    // A switch (to the same instrument again) a few milliseconds into the rebuild.
    std::thread click([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      const long slept = VoluntarySwitches();
      const Clock::time_point t0 = Clock::now();
      a.ResetToNewAsset(DefaultSettings(), generation + 1);
      const double ms = Ms(Clock::now() - t0);
      if (VoluntarySwitches() != slept) reset = std::max(reset, ms);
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
    ->Arg(runtime::WorkerPool::DefaultSize())
    ->Arg(2)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
