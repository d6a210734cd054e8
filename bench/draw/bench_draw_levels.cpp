// One drawing pass with the delta-search marks, the level zone and the smart levels on, 5,040
// one-minute candles in view, over a store of ten days. The marks are those a search with a
// typical amount finds over the week before now; the zone spans two days of the view with its
// levels. With recompute=1 every pass follows a live update and computes the window's levels
// anew; with recompute=0 the pass draws the levels the previous one kept.
//
// The world is built and torn down inside the benchmark, on a fake clock and in a folder of its
// own, so it leaves the other draw benchmarks of this program as they were.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "client/algo/algo.h"
#include "client/algo/deltasearch/deltasearch.h"
#include "client/algo/smartlevel/smartlevel.h"
#include "client/app/window.h"
#include "client/asset/asset.h"
#include "client/passet/passet.h"
#include "client/pglobal/pglobal.h"
#include "client/terminal/draw_pass.h"
#include "client/terminal/layout.h"
#include "common/random_walk.h"
#include "modules/ext/ext.h"
#include "modules/files/files.h"
#include "modules/runtime/clock.h"
#include "modules/runtime/task_runner.h"
#include "modules/runtime/timer_service.h"

namespace {

constexpr int64_t kDays = 10;
constexpr int64_t kStart = 1'709'510'400'000;  // Monday 2024-03-04 00:00 UTC
constexpr int64_t kEnd = kStart + kDays * ext::kDayMs;
constexpr int64_t kInView = 5040;

struct LevelsWorld {
  runtime::Clock* prevClock = &runtime::clock();
  ext::Result<std::string> prevDir = files::GetExecutableDir();
  runtime::FakeClock clock{kEnd};
  std::string dir;
  runtime::TaskRunner tasks;
  runtime::TimerService timers{tasks};
  std::unique_ptr<asset::Asset> store = asset::NewAsset();
  std::shared_ptr<pglobal::PGlobal> p;
  std::shared_ptr<algo::Algo> algo = algo::NewAlgo();
  passet::PAsset pa;
  market::Stock stock = market::NewStock("BENCH_SP_BTC_USD");
  std::shared_ptr<app::Window> win = app::Window::NewOffscreen("bench", 1920, 1080, 1, nullptr);
  client::FrameInput in;

  LevelsWorld() {
    char tmpl[] = "/tmp/bench_draw_levels_XXXXXX";
    if (mkdtemp(tmpl) == nullptr) std::abort();
    dir = tmpl;
    files::SetExecutableDirForTesting(dir);
    runtime::SetClock(&clock);
    store->SetNewAsset(stock, kStart);
    benchdata::RandomWalk walk;
    std::vector<market::Candle> all;
    for (int64_t d = 0; d < kDays; ++d) {
      const auto day = walk.Minutes(kStart + d * ext::kDayMs, ext::kDayMinutes);
      store->Update(stock, day);
      all.insert(all.end(), day.begin(), day.end());
    }
    algo->UpdateNewHistory(all);
    p = pglobal::NewPref(0, timers);
    p->SetActive(stock, kStart);
    p->SetTimeframe(kInView * 4 / 3 / 60 * ext::kMinuteMs);
    p->ChartToDefault();
    p->SetTimeframe(ext::kMinuteMs);
    p->SetTimePointAuto();

    const auto week =
        store->GetCandles(ext::kMinuteMs, false, deltasearch::SpanFrom(0, kEnd), kEnd);
    auto marks = deltasearch::Calc(50.0f, 60, false, *week, runtime::Context{});
    in.deltaSearch = std::make_shared<const std::vector<deltasearch::DeltaSearchItem>>(
        marks ? std::move(*marks) : std::vector<deltasearch::DeltaSearchItem>{});

    const int64_t left = kEnd - 3 * ext::kDayMs;
    const int64_t right = kEnd - ext::kDayMs;
    const auto zoneLevels = smartlevel::GetSmartLevelZone(*algo->Weight, left, right, 1);
    pa.Edit([&](passet::Record& r) {
      r.WPref.DeltaSearch.On = true;
      r.SmartLevelZone = {true, left, right, zoneLevels};
    });

    in.views = client::AddMainViews(win);
    in.p = p.get();
    in.asset = store.get();
    in.pa = &pa;
    in.stock = stock;
    in.status.appIsLoading = false;
    in.historyInFlight = true;  // no back-fill requests from the bench
    in.algo = algo.get();
    in.indicators.smartLevelOn = true;
    in.updateNewSecond = true;
    in.last = client::DrawPass(in).Run().chart;  // settles the window, keeps the levels
  }

  ~LevelsWorld() {
    timers.Shutdown();
    tasks.Shutdown(-1);
    runtime::SetClock(prevClock);
    if (!prevDir.err) files::SetExecutableDirForTesting(prevDir.value);
    (void)files::RemoveDirAll(dir);
  }
};

void BM_DrawPassLevels(benchmark::State& state) {
  LevelsWorld w;
  client::FrameInput& in = w.in;
  in.updateNewSecond = state.range(0) != 0;
  size_t objects = 0;
  for (auto _ : state) {
    client::FrameResult r = client::DrawPass(in).Run();
    benchmark::DoNotOptimize(r.chart.smartLevels);
    in.last = std::move(r.chart);
    objects = 0;
    for (const auto& view : w.win->Views()) {
      objects += view->lines().size() + view->rects().size() + view->texts().size();
    }
  }
  state.counters["candles"] = static_cast<double>(in.last.candles->size());
  state.counters["marks"] = static_cast<double>(in.deltaSearch->size());
  state.counters["objects"] = static_cast<double>(objects);
}
BENCHMARK(BM_DrawPassLevels)
    ->ArgNames({"recompute"})
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
