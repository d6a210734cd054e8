// One drawing pass of the main window over a store of 180 days of one-minute candles, with
// 5,040 one-minute candles in view, and the same window at 15 minutes.
//
// BM_DrawPass builds the object lists only (no GL); with overlays=1 the analysis engines run
// over the whole store and both forecast engines, both moving averages and absorption are drawn
// with their levels (rss_mb: resident size of the process with all of it loaded). Passes with
// fresh=0 run within one second of the fake clock, so the store answers from its per-second result
// cache, as in 59 of the 60 passes of a busy second; with fresh=1 every pass falls in another
// second after a live update of the newest minute, so the store folds its newest bucket again.
// BM_FrameUnderX (only with a display) adds the real window: the pass,
// then rendering every view through GL and the buffer swap, as the main loop does once per redraw.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "client/algo/algo.h"
#include "client/app/window.h"
#include "client/asset/asset.h"
#include "client/passet/passet.h"
#include "client/pglobal/pglobal.h"
#include "client/terminal/draw_pass.h"
#include "client/terminal/layout.h"
#include "common/memory.h"
#include "common/random_walk.h"
#include "draw_world.h"
#include "modules/ext/ext.h"
#include "modules/files/files.h"
#include "modules/runtime/clock.h"
#include "modules/runtime/task_runner.h"
#include "modules/runtime/timer_service.h"

namespace {

constexpr int64_t kDays = 180;
constexpr int64_t kStart = 1'709'510'400'000;  // Monday 2024-03-04 00:00 UTC
constexpr int64_t kEnd = kStart + kDays * ext::kDayMs;
constexpr int64_t kInView = 5040;

runtime::FakeClock g_clock(kEnd);
// The bench's executable folder (cache and preference files), removed before leaving main.
std::string g_dir;

// The stores and preferences, built once.
struct World {
  runtime::TaskRunner tasks;
  runtime::TimerService timers{tasks};
  std::unique_ptr<asset::Asset> store = asset::NewAsset();
  std::shared_ptr<pglobal::PGlobal> p;
  market::Stock stock = market::NewStock("BENCH_SP_BTC_USD");
  passet::PAsset prefs;
  std::shared_ptr<algo::Algo> algo = algo::NewAlgo();

  World() {
    char tmpl[] = "/tmp/bench_draw_XXXXXX";
    if (mkdtemp(tmpl) == nullptr) std::abort();
    g_dir = tmpl;
    files::SetExecutableDirForTesting(g_dir);
    (void)files::CreateDir(files::JoinPath(g_dir, "config"));  // the preference file
    runtime::SetClock(&g_clock);
    store->SetNewAsset(stock, kStart, [this] { prefs.Load(stock); });
    benchdata::RandomWalk walk;
    for (int64_t d = 0; d < kDays; ++d) {
      store->Update(stock, walk.Minutes(kStart + d * ext::kDayMs, ext::kDayMinutes));
    }
    p = pglobal::NewPref(0, timers);
    p->SetActive(stock, kStart);
    EngageEngines();
  }

  // Every analysis engine on, with the default weight depths, levels and crosshair levels
  // shown; forecast 1 as signals on an hourly grid, forecast 2 as a series on a 4-hour grid.
  void EngageEngines() {
    passet::PAsset& pa = prefs;
    const passet::WeightPref def = passet::NewDmaPref();
    passet::DmaPref d1 = def.Dma1, d2 = def.Dma2;
    passet::AbsorbPref ab = def.Absorb;
    d1.On = d2.On = ab.On = true;
    d1.ShowLevels = d2.ShowLevels = ab.ShowLevels = true;
    d1.ShowCrosshair = d2.ShowCrosshair = ab.ShowCrosshair = true;
    pa.SaveDma1(d1);
    pa.SaveDma2(d2);
    pa.SaveAbsorb(ab);
    algo->ResetToNewAsset({.Dma1 = d1, .Dma2 = d2, .Absorb = ab});
    // As the client rebuilds: over the store's day pieces, which the store keeps.
    const auto chunks = store->GetAllCandleChunks();
    std::vector<std::span<const market::Candle>> pieces;
    for (const auto& c : chunks) pieces.emplace_back(*c);
    algo->UpdateNewHistory(pieces);

    const passet::ForecastPref f1{.StepMin = 60,
                                  .DepthMin = 60,
                                  .TS = kStart,
                                  .Reverse = 0.5,
                                  .StepStr = "60",
                                  .DepthStr = "60"};
    const passet::ForecastPref f2{.StepMin = 240,
                                  .DepthMin = 120,
                                  .TS = kStart,
                                  .Reverse = 1,
                                  .StepStr = "240",
                                  .DepthStr = "120"};
    pa.SetForecast(f1);
    pa.SetForecast2(f2);
    algo->Forecast->SetStepDepth(f1.StepMin, f1.DepthMin);
    algo->Forecast2->SetStepDepth(f2.StepMin, f2.DepthMin);
    const auto recent =
        store->GetReversedCandles(ext::kMinuteMs, false, kEnd - 14 * ext::kDayMs, kEnd);
    algo->Forecast->CalcRealTime(f1, *recent);
    algo->Forecast2->CalcRealTime(f2, *recent);
    p->SetForecastOn(true);
    p->SetForecastOn2(true);
    p->SetForecastSeriesMode2(true);
    p->SetCrosshair(static_cast<double>(kEnd - ext::kDayMs), 0);
  }

  // A window with exactly kInView minutes of candles before now (time auto-centring puts now
  // three quarters of the way across).
  void SetWindow(int64_t timeframe) {
    p->SetTimeframe(kInView * 4 / 3 / 60 * ext::kMinuteMs);
    p->ChartToDefault();
    p->SetTimeframe(timeframe);
    p->SetTimePointAuto();
  }
};

World* g_world = nullptr;

World& W() {
  if (g_world == nullptr) g_world = new World();
  return *g_world;
}

// The timer thread may be sleeping on the fake clock (a preference save is pending): stop it
// and the tasks before the clock, a static, goes away.
void EndWorld() {
  if (g_world == nullptr) return;
  g_world->timers.Shutdown();
  g_world->tasks.Shutdown(-1);
  delete g_world;
  g_world = nullptr;
  runtime::SetClock(nullptr);
  (void)files::RemoveDirAll(g_dir);
}

client::FrameInput MakeInput(const std::shared_ptr<app::Window>& win) {
  World& w = W();
  client::FrameInput in;
  in.views = client::AddMainViews(win);
  in.p = w.p.get();
  in.asset = w.store.get();
  in.pa = &w.prefs;
  in.stock = w.stock;
  in.status.appIsLoading = false;
  in.historyInFlight = true;  // no back-fill requests from the bench
  return in;
}

void BM_DrawPass(benchmark::State& state) {
  const int64_t timeframe = state.range(0) * ext::kMinuteMs;
  const bool fresh = state.range(1) != 0;
  World& w = W();
  w.SetWindow(timeframe);
  auto win = app::Window::NewOffscreen("bench", 1920, 1080, 1, nullptr);
  client::FrameInput in = MakeInput(win);
  if (state.range(2) != 0) {
    in.algo = w.algo.get();
    in.updateNewSecond = true;  // the pass asks for the real-time runs, as after a live update
  }
  in.last = client::DrawPass(in).Run().chart;  // settles the window
  const auto newest = w.store->GetCandles(ext::kMinuteMs, false, kEnd, kEnd);
  size_t objects = 0;
  for (auto _ : state) {
    // Two seconds in turn: a new cache key every pass, the same window, and the newest minute
    // stored again as a live update does.
    if (fresh) {
      g_clock.SetMs(g_clock.NowMs() == kEnd ? kEnd + 1000 : kEnd);
      w.store->Update(w.stock, *newest);
    }
    client::FrameResult r = client::DrawPass(in).Run();
    benchmark::DoNotOptimize(r.chart.candles);
    in.last = std::move(r.chart);
    objects = 0;
    for (const auto& view : win->Views()) {
      objects += view->lines().size() + view->rects().size() + view->texts().size();
    }
  }
  state.counters["candles"] = static_cast<double>(in.last.candles->size());
  state.counters["objects"] = static_cast<double>(objects);
  state.counters["rss_mb"] = benchdata::ResidentMb();
}
BENCHMARK(BM_DrawPass)
    ->ArgNames({"tf_min", "fresh", "overlays"})
    ->Args({1, 0, 0})
    ->Args({1, 1, 0})
    ->Args({15, 0, 0})
    ->Args({15, 1, 0})
    ->Args({1, 0, 1})
    ->Args({1, 1, 1})
    ->Args({15, 0, 1})
    ->Unit(benchmark::kMicrosecond);

void BM_FrameUnderX(benchmark::State& state) {
  std::shared_ptr<app::Window> win = benchdraw::WindowUnderX(state);
  if (!win) return;
  World& w = W();
  w.SetWindow(state.range(0) * ext::kMinuteMs);
  client::FrameInput in = MakeInput(win);
  for (auto _ : state) {
    in.last = client::DrawPass(in).Run().chart;
    (void)win->Render();  // never fails
  }
  state.counters["candles"] = static_cast<double>(in.last.candles->size());
}
BENCHMARK(BM_FrameUnderX)
    ->ArgNames({"tf_min"})
    ->Arg(1)
    ->Arg(15)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace

namespace benchdraw {

std::shared_ptr<app::Window> WindowUnderX(benchmark::State& state) {
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("no display (run under xvfb-run)");
    return nullptr;
  }
  static app::App* a = [] {
    app::App* instance = app::NewApp().release();
    if (instance->GlfwInit()) std::abort();
    return instance;
  }();
  auto created = a->CreateWindow("bench", 1200, 675, 0, 0, [](const app::WindowEvent&) {});
  if (created.err) {
    state.SkipWithError(created.err.message().c_str());
    return nullptr;
  }
  return created.value;
}

client::FrameInput Input(const std::shared_ptr<app::Window>& win, int64_t timeframe, int64_t days) {
  World& w = W();
  w.SetWindow(timeframe);
  pglobal::PGlobal& p = *w.p;
  while (days > 0 && p.TimeRightI() - p.TimeLeftI() < days * ext::kDayMs) {
    p.ScrollWheelChart(static_cast<double>(p.TimeRightI()), 1);
  }
  p.SetTimePointAuto();
  return MakeInput(win);
}

algo::Algo& Engine() { return *W().algo; }

pglobal::PGlobal& Global() { return *W().p; }

passet::PAsset& Prefs() { return W().prefs; }

asset::Asset& Store() { return *W().store; }

const weight::Weight& WeightStore() { return *W().algo->Weight; }

}  // namespace benchdraw

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  EndWorld();
  return 0;
}
