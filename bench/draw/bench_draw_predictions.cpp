// One drawing pass with the prediction overlay over the drawing benchmarks' world: 5,040
// one-minute candles in view of 180 days in the store, the lines of five deviations at depth
// 10 with their backward traces and intersection marks, and the crosshair on one of the lines.
//
// Arguments: predictions (0: off, the pass without them, 1: on) and others (0: the forecast,
// moving-average and absorption overlays off for the run, 1: on as the world has them).
// Counters: lines (prediction lines and traces drawn), marks (intersection marks), selected
// (1 when the pass reported a line under the crosshair).
#include <benchmark/benchmark.h>

#include <optional>
#include <tuple>
#include <utility>

#include "client/algo/algo.h"
#include "client/app/view.h"
#include "client/app/window.h"
#include "client/passet/passet.h"
#include "client/pglobal/pglobal.h"
#include "client/terminal/draw_pass.h"
#include "client/terminal/layers.h"
#include "draw_world.h"
#include "modules/ext/ext.h"

namespace {

// The overlays of the other engines, switched off for a run and back on after it.
class OthersOff {
 public:
  OthersOff(pglobal::PGlobal& p, passet::PAsset& pa)
      : p_(p),
        pa_(pa),
        forecast_(p.ForecastOn()),
        forecast2_(p.ForecastOn2()),
        dma1_(pa.Dma1()),
        dma2_(pa.Dma2()),
        absorb_(pa.Absorb()) {
    p_.SetForecastOn(false);
    p_.SetForecastOn2(false);
    passet::DmaPref d1 = dma1_, d2 = dma2_;
    passet::AbsorbPref ab = absorb_;
    d1.On = d2.On = ab.On = false;
    pa_.SaveDma1(d1);
    pa_.SaveDma2(d2);
    pa_.SaveAbsorb(ab);
  }
  OthersOff(const OthersOff&) = delete;
  OthersOff& operator=(const OthersOff&) = delete;
  ~OthersOff() {
    p_.SetForecastOn(forecast_);
    p_.SetForecastOn2(forecast2_);
    pa_.SaveDma1(dma1_);
    pa_.SaveDma2(dma2_);
    pa_.SaveAbsorb(absorb_);
  }

 private:
  pglobal::PGlobal& p_;
  passet::PAsset& pa_;
  bool forecast_, forecast2_;
  passet::DmaPref dma1_, dma2_;
  passet::AbsorbPref absorb_;
};

void BM_DrawPredictions(benchmark::State& state) {
  const bool predictions = state.range(0) != 0;
  auto win = app::Window::NewOffscreen("bench", 1920, 1080, 1, nullptr);
  client::FrameInput in = benchdraw::Input(win, ext::kMinuteMs);
  in.algo = &benchdraw::Engine();
  pglobal::PGlobal& p = benchdraw::Global();
  passet::PAsset& pa = benchdraw::Prefs();
  std::optional<OthersOff> off;
  if (state.range(1) == 0) off.emplace(p, pa);

  const passet::Prediction kept = pa.GetPrediction();
  const auto crosshair = p.GetCrosshair();
  pa.Edit([&](passet::Record& r) {
    passet::Prediction& s = r.Prediction;
    s.On = predictions;
    s.Deptch = 10;
    s.ShowBack = true;
    s.FilterOn = false;
    s.IntersectionMode = passet::IntersectionOn;
    for (passet::PredDev& d : s.Deviations) {
      d.On = d.Deviation == 1 || d.Deviation == 2 || d.Deviation == 3 || d.Deviation == 5 ||
             d.Deviation == 10;
    }
  });
  in.last = client::DrawPass(in).Run().chart;  // settles the window
  // The crosshair on the middle of the last prediction line drawn.
  for (const app::LineObject& l : in.views.chart->lines()) {
    if (l.Z == client::layer::kAxis && l.Color == col::OrangeRed) {
      p.SetCrosshair((l.vX1 + l.vX2) / 2, (l.vY1 + l.vY2) / 2);
    }
  }

  bool selected = false;
  for (auto _ : state) {
    client::FrameResult r = client::DrawPass(in).Run();
    selected = !r.chart.selectPredictionLine.IsZero();
    benchmark::DoNotOptimize(r.chart.candles);
    in.last = std::move(r.chart);
  }
  size_t lines = 0, marks = 0;
  for (const app::LineObject& l : in.views.chart->lines()) lines += l.Z == client::layer::kAxis;
  for (const app::TextObject& t : in.views.chart->texts()) {
    marks += t.Z == client::layer::kIntersections;
  }
  state.counters["lines"] = static_cast<double>(lines);
  state.counters["marks"] = static_cast<double>(marks);
  state.counters["selected"] = selected ? 1 : 0;

  pa.Edit([&](passet::Record& r) { r.Prediction = kept; });
  p.SetCrosshair(std::get<1>(crosshair), std::get<2>(crosshair));
}
BENCHMARK(BM_DrawPredictions)
    ->ArgNames({"predictions", "others"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
