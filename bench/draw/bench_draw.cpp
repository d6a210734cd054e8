// One drawing pass of the main window over a store of 180 days of one-minute candles, with
// 5,040 one-minute candles in view, and the same window at 15 minutes.
//
// BM_DrawPass builds the object lists only (no GL); with overlays=1 the analysis engines run
// over the whole store and both forecast engines, both moving averages and absorption are drawn
// with their levels (rss_mb: resident size of the process with all of it loaded). Passes with
// fresh=0 run within one second of the fake clock, so the store answers from its per-second result
// cache, as in 59 of the 60 passes of a busy second; with fresh=1 every pass falls in another
// second and aggregates anew. BM_FrameUnderX (only with a display) adds the real window: the pass,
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
#include "client/client/client_draw.h"
#include "client/client/layout.h"
#include "client/passet/passet.h"
#include "client/pglobal/pglobal.h"
#include "common/memory.h"
#include "common/random_walk.h"
#include "draw/draw_world.h"
#include "modules/ext/ext.h"
#include "modules/files/files.h"
#include "modules/runtime/clock.h"
#include "modules/runtime/task_runner.h"
#include "modules/runtime/timer_service.h"

namespace benchdraw {

runtime::FakeClock g_clock(kEnd);
std::string g_dir;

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
  const auto layout =
      client::MainViewLayout(win->Width, win->Height, client::MakeLayoutUnits(win->Dpx));
  std::vector<std::shared_ptr<app::View>> v;
  for (const client::ViewRect& r : layout) {
    v.push_back(
        win->AddView(r.Name, r.X, r.Y, r.Width, r.Height, r.Left, r.Right, r.Top, r.Bottom));
  }
  client::FrameInput in;
  in.views = {win, v[0], v[1], v[2], v[3], v[4], v[5]};
  in.p = w.p.get();
  in.asset = w.store.get();
  in.pa = passet::S();
  in.stock = w.stock;
  in.status.appIsLoading = false;
  in.historyInFlight = true;  // no back-fill requests from the bench
  return in;
}

}  // namespace benchdraw

namespace {

using benchdraw::g_clock;
using benchdraw::kEnd;
using benchdraw::MakeInput;
using benchdraw::W;
using benchdraw::World;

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
  size_t objects = 0;
  for (auto _ : state) {
    // Two seconds in turn: a new cache key every pass, the same window.
    if (fresh) g_clock.SetMs(g_clock.NowMs() == kEnd ? kEnd + 1000 : kEnd);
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
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("no display (run under xvfb-run)");
    return;
  }
  static app::App* a = [] {
    app::App* instance = app::NewApp().release();
    if (instance->GlfwInit()) std::abort();
    return instance;
  }();
  auto created = a->CreateWindow("bench", 1200, 675, 0, 0, [](const app::WindowEvent&) {});
  if (created.err) {
    state.SkipWithError(created.err.message().c_str());
    return;
  }
  std::shared_ptr<app::Window> win = created.value;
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

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  benchdraw::EndWorld();
  return 0;
}
