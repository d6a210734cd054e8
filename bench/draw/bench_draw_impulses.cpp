// The drawing pass with every overlay on and the impulses as well, at 5,040 one-minute candles
// in view: as after a live update, each pass first computes the impulse marks of the window
// (one-minute impulses, as the terminal reads them for the pass), then draws them as marks
// (series=0) or as a series (series=1). impulses: the marks in view. The walk's weighted
// price sits mid-range, so only a WAP of 0.5 lets its candles in.
#include <benchmark/benchmark.h>

#include <memory>
#include <utility>
#include <vector>

#include "client/algo/impulse/impulse.h"
#include "client/terminal/draw_pass.h"
#include "draw_world.h"
#include "modules/ext/ext.h"

namespace {

void BM_DrawPassImpulses(benchmark::State& state) {
  auto win = app::Window::NewOffscreen("bench", 1920, 1080, 1, nullptr);
  client::FrameInput in = benchdraw::Input(win, ext::kMinuteMs);
  in.algo = &benchdraw::Engine();
  const pglobal::PGlobal& p = benchdraw::Global();
  in.updateNewSecond = true;
  in.indicators.impulseOn = true;
  in.indicators.impulseSeriesMode = state.range(0) != 0;
  in.indicators.seriesFee = 0.1;
  const passet::ImpulsePref settings{
      .Tuned = true, .TFCount = 1, .WAP = 0.5, .VC = 20, .VA = 2, .DC = 5, .DA = 2};
  in.last = client::DrawPass(in).Run().chart;  // settles the window
  size_t marks = 0;
  for (auto _ : state) {
    const auto candles = benchdraw::Store().GetReversedCandles(
        ext::kMinuteMs, false, p.TimeLeftI() - ext::kHourMs, p.TimeRightI());
    in.impulse.items = std::make_shared<const std::vector<impulse::ImpulseItem>>(
        impulse::GetImpulse(*candles, settings));
    client::FrameResult r = client::DrawPass(in).Run();
    benchmark::DoNotOptimize(r.chart.candles);
    in.last = std::move(r.chart);
    marks = in.impulse.items->size();
  }
  state.counters["candles"] = static_cast<double>(in.last.candles->size());
  state.counters["impulses"] = static_cast<double>(marks);
}
BENCHMARK(BM_DrawPassImpulses)->ArgNames({"series"})->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
