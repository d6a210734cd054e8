// The whole drawing pass with every overlay on at once, over the drawing benchmarks' world
// (5,040 one-minute candles in view of 180 days in the store): forecasts, moving averages and
// absorption as the world has them; prediction lines of five deviations at depth 10 with their
// traces and intersection marks; 20 lines and 20 day-long rulers with their clusters computed;
// impulse marks; delta-search marks, the level zone and the smart levels. With menu=1 the menu
// is open over a hub list of 2,000 instruments, the world's one selected among 800 of its
// exchange, and is built after the pass, as the client does. With days=30 the window is widened
// by the wheel to 30 days at 4-hour candles, with days=170 to 170 days at one-day candles.
//
// Nothing is recomputed in the loop that the terminal computes elsewhere (cluster runs, the
// delta search, the impulse marks after a live update); the pass's own work is all measured.
#include <benchmark/benchmark.h>

#include <memory>
#include <utility>
#include <vector>

#include "client/algo/deltasearch/deltasearch.h"
#include "client/algo/impulse/impulse.h"
#include "client/algo/smartlevel/smartlevel.h"
#include "client/app/window.h"
#include "client/passet/passet.h"
#include "client/pglobal/pglobal.h"
#include "client/terminal/draw_overlays.h"
#include "client/terminal/draw_pass.h"
#include "core/market/asset_list.h"
#include "draw_world.h"
#include "modules/ext/ext.h"
#include "modules/runtime/context.h"

namespace {

void BM_DrawPassAll(benchmark::State& state) {
  const bool menu = state.range(0) != 0;
  const int64_t days = state.range(1);
  const int64_t timeframe = days >= 170  ? ext::kDayMs
                            : days >= 30 ? 4 * ext::kHourMs
                                         : ext::kMinuteMs;
  auto win = app::Window::NewOffscreen("bench", 1920, 1080, 1, nullptr);
  client::FrameInput in = benchdraw::Input(win, timeframe, days);
  in.algo = &benchdraw::Engine();
  pglobal::PGlobal& p = benchdraw::Global();
  passet::PAsset& pa = benchdraw::Prefs();
  const passet::Record kept = pa.View([](const passet::Record& r) { return r; });
  const bool keptMenu = p.ModeMenu();

  in.last = client::DrawPass(in).Run().chart;  // settles the window
  const client::ChartFrame f = [&] {
    client::DrawPass pass(in);
    in.last = pass.Run().chart;
    return pass.frame();
  }();

  benchdraw::DrawTools(f.L, f.R, f.fittedLow, f.fittedHigh, 5);
  in.tools.rulerClusterMode = true;

  const auto week =
      benchdraw::Store().GetCandles(ext::kMinuteMs, false, deltasearch::SpanFrom(0, f.R), f.R);
  auto marks = deltasearch::Calc(50.0f, 60, false, *week, runtime::Context{});
  in.deltaSearch = std::make_shared<const std::vector<deltasearch::DeltaSearchItem>>(
      marks ? std::move(*marks) : std::vector<deltasearch::DeltaSearchItem>{});

  const passet::ImpulsePref impulses{
      .Tuned = true, .TFCount = 1, .WAP = 0.5, .VC = 20, .VA = 2, .DC = 5, .DA = 2};
  const auto minutes =
      benchdraw::Store().GetReversedCandles(ext::kMinuteMs, false, f.L - ext::kHourMs, f.R);
  in.impulse.items = std::make_shared<const std::vector<impulse::ImpulseItem>>(
      impulse::GetImpulse(*minutes, impulses));
  in.indicators.impulseOn = true;
  in.indicators.smartLevelOn = true;

  const int64_t zoneLeft = f.L + (f.R - f.L) / 3;
  const int64_t zoneRight = f.L + 2 * (f.R - f.L) / 3;
  const auto zoneLevels =
      smartlevel::GetSmartLevelZone(*benchdraw::Engine().Weight, zoneLeft, zoneRight, 1);
  pa.Edit([&](passet::Record& r) {
    r.Impulse = impulses;
    r.WPref.DeltaSearch.On = true;
    r.SmartLevelZone = {true, zoneLeft, zoneRight, zoneLevels};
    passet::Prediction& s = r.Prediction;
    s.On = true;
    s.Deptch = 10;
    s.ShowBack = true;
    s.IntersectionMode = passet::IntersectionOn;
    for (passet::PredDev& d : s.Deviations) {
      d.On = d.Deviation == 1 || d.Deviation == 2 || d.Deviation == 3 || d.Deviation == 5 ||
             d.Deviation == 10;
    }
  });
  p.SetModeMenu(menu);
  if (menu) {
    // The world's instrument selected among 800 of its exchange's, as in the menu benchmark.
    auto list = std::make_shared<std::vector<market::AssetList>>(*benchdraw::HubList());
    for (market::AssetList& a : *list) {
      if (a.Stock.E == "BINANCE") a.Stock = {in.stock.E, in.stock.T, a.Stock.B, in.stock.Q};
    }
    (*list)[123].Stock.B = in.stock.B;
    in.stocks = std::move(list);
  }
  in.updateNewSecond = false;
  in.last = client::DrawPass(in).Run().chart;  // keeps the smart levels of the window

  size_t objects = 0;
  for (auto _ : state) {
    client::FrameResult r = client::DrawPass(in).Run();
    if (r.menu) client::DrawMenu(in, in.views);
    benchmark::DoNotOptimize(r.chart.candles);
    in.last = std::move(r.chart);
  }
  for (const auto& view : win->Views()) {
    objects += view->lines().size() + view->rects().size() + view->texts().size();
  }
  state.counters["objects"] = static_cast<double>(objects);
  state.counters["candles"] = static_cast<double>(in.last.candles->size());
  state.counters["impulses"] = static_cast<double>(in.impulse.items->size());
  state.counters["delta_marks"] = static_cast<double>(in.deltaSearch->size());

  pa.Edit([&](passet::Record& r) { r = kept; });
  p.SetModeMenu(keptMenu);
}
BENCHMARK(BM_DrawPassAll)
    ->ArgNames({"menu", "days"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 30})
    ->Args({0, 170})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
