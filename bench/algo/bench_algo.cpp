// The analysis engine over 180 days of minutes with the default weight settings (DMA1 1440,
// DMA2 10080, absorb 100 in flow units): the history rebuild of the weight store and the 23
// trackers on the default worker pool, one live update of the newest minute, and what the
// readers wait for while a rebuild runs.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "client/algo/algo.h"
#include "common/memory.h"
#include "common/random_walk.h"
#include "modules/ext/ext.h"
#include "modules/runtime/worker_pool.h"

namespace {

using benchdata::kStart;
constexpr int64_t kMinutes = benchdata::kHalfYearMinutes;

const std::vector<market::Candle>& History() { return benchdata::HalfYear(); }

algo::AssetSettings DefaultSettings() {
  algo::AssetSettings s;
  s.Dma1.DepthMin = 1440;
  s.Dma2.DepthMin = 10080;
  s.Absorb.Depth = 100;
  return s;
}

// CPU time of every thread of the process, ms: the work a rebuild costs whatever else runs on
// the machine.
double ProcessCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

void BM_UpdateNewHistory180Days(benchmark::State& state) {
  const auto& candles = History();
  runtime::WorkerPool pool(static_cast<int>(state.range(0)));
  algo::Algo a(pool);
  a.ResetToNewAsset(DefaultSettings());
  a.UpdateNewHistory(candles);  // the lists' first growth is not part of a rebuild
  const double cpu0 = ProcessCpuMs();
  for (auto _ : state) {
    a.UpdateNewHistory(candles);
    benchmark::ClobberMemory();
  }
  state.counters["all_threads_cpu_ms"] =
      (ProcessCpuMs() - cpu0) / static_cast<double>(state.iterations());
  state.counters["workers"] = pool.Size();
  state.counters["extremums_1pct"] = static_cast<double>(a.GetExtremum(1, 0)->size());
}
BENCHMARK(BM_UpdateNewHistory180Days)
    ->Arg(runtime::WorkerPool::DefaultSize())
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One tracker rebuilt alone: the smallest deviation confirms often, the largest runs long
// legs, folded into running sums as they grow.
void BM_TrackerRecalc180Days(benchmark::State& state) {
  const auto& candles = History();
  algo::Extremum e(algo::kDeviations[static_cast<size_t>(state.range(0))]);
  for (auto _ : state) {
    e.recalc(candles);
    benchmark::ClobberMemory();
  }
  state.counters["extremums"] = static_cast<double>(e.Extremums().size());
  state.counters["cached"] = static_cast<double>(e.HeldMinutes());
}
BENCHMARK(BM_TrackerRecalc180Days)->Arg(0)->Arg(22)->Unit(benchmark::kMillisecond);

// The newest minute updated again and again, as live updates within a minute arrive.
void BM_LiveUpdate(benchmark::State& state) {
  const auto& candles = History();
  runtime::WorkerPool pool(runtime::WorkerPool::DefaultSize());
  algo::Algo a(pool);
  a.ResetToNewAsset(DefaultSettings());
  a.UpdateNewHistory(candles);
  market::Candle c = candles.back();
  float flow = 1.0f;
  for (auto _ : state) {
    flow = flow > 50.0f ? 1.0f : flow + 0.5f;
    c.BuyFlow = flow;
    a.Update(std::span<const market::Candle>(&c, 1));
  }
}
BENCHMARK(BM_LiveUpdate)->Unit(benchmark::kMicrosecond);

// A new minute taken live.
void BM_LiveNewMinute(benchmark::State& state) {
  const auto& candles = History();
  runtime::WorkerPool pool(runtime::WorkerPool::DefaultSize());
  algo::Algo a(pool);
  a.ResetToNewAsset(DefaultSettings());
  a.UpdateNewHistory(candles);
  market::Candle c = candles.back();
  for (auto _ : state) {
    c.OpenTs += ext::kMinuteMs;
    c.CloseTs += ext::kMinuteMs;
    a.Update(std::span<const market::Candle>(&c, 1));
  }
}
BENCHMARK(BM_LiveNewMinute)->Unit(benchmark::kMicrosecond);

// What a fresh engine holds after one rebuild: the weight store plus the trackers' leg caches
// (the minutes they hold unfolded or as split points).
void BM_ResidentMemory180Days(benchmark::State& state) {
  const auto& candles = History();
  runtime::WorkerPool pool(runtime::WorkerPool::DefaultSize());
  for (auto _ : state) {
    const double before = benchdata::ResidentMb();
    auto a = algo::NewAlgo(pool);
    a->ResetToNewAsset(DefaultSettings());
    a->UpdateNewHistory(candles);
    state.counters["engine_rss_mb"] = benchdata::ResidentMb() - before;
    double cached = 0;
    const auto r = a->Read();
    for (float d : algo::kDeviations) cached += static_cast<double>(r.Tracker(d)->HeldMinutes());
    state.counters["cached_minutes_all_trackers"] = cached;
    benchmark::DoNotOptimize(a);
  }
}
BENCHMARK(BM_ResidentMemory180Days)->Iterations(1)->Unit(benchmark::kMillisecond);

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The calling thread's voluntary context switches: each is a sleep, for example on a lock.
long VoluntarySwitches() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_nvcsw;
}

// What the main thread waits for while a 180-day history rebuild runs on another thread: a
// reader on its own thread takes, again and again, the engine's read lock (as the prediction
// overlay does), the weight store's lock (as the weight overlays do) and, once per rebuild,
// the instrument reset (as a click on another instrument does), and records its longest wait
// for each. Run with the default worker pool and with two workers (less preemption of the
// reader on a busy machine).
void BM_ReaderWaitDuringRebuild180Days(benchmark::State& state) {
  const auto& candles = History();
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
