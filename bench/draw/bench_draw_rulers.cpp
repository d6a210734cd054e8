// One drawing pass at 5,040 one-minute candles (of the 180 days in the store) with 20 lines and
// 20 rulers the user drew, each ruler spanning one day, in cluster mode with the clusters already
// computed (bands: the default 5, the most, 20, and the Fibonacci bands). The analysis overlays
// stay off, so the figure is the chart and these two overlays; ray mode extends every line.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "client/algo/rulers/rulers.h"
#include "client/app/window.h"
#include "client/passet/passet.h"
#include "client/pglobal/pglobal.h"
#include "client/terminal/draw_pass.h"
#include "draw_world.h"
#include "modules/ext/ext.h"

namespace benchdraw {

namespace {
constexpr int64_t kCount = 20;
}  // namespace

void DrawTools(int64_t left, int64_t right, double low, double high, double zones) {
  const int64_t step = (right - left) / kCount;
  std::vector<passet::LineDraw> lines;
  std::vector<passet::RulerDraw> rulers;
  for (int64_t i = 0; i < kCount; ++i) {
    const auto x = static_cast<double>(left + i * step);
    const double share = static_cast<double>(i) / kCount;
    const double y0 = low + (high - low) * share * 0.5;
    const double y1 = high - (high - low) * share * 0.5;
    lines.push_back({i + 1, {{x, y0}, {x + static_cast<double>(step), y1}}});
    passet::RulerDraw r;
    r.ID = i + 1;
    const auto end = static_cast<double>(std::min(left + i * step + ext::kDayMs, right));
    r.Line = {{x, i % 2 == 0 ? y0 : y1}, {end, i % 2 == 0 ? y1 : y0}};
    rulers.push_back(r);
  }
  const auto results = rulers::ComputeClusters(rulers, benchdraw::WeightStore(), zones,
                                               right + ext::kMinuteMs * 2, true);
  rulers::ApplyClusters(rulers, results);
  benchdraw::Prefs().Edit([&](passet::Record& rec) {
    rec.LinesDraw = std::move(lines);
    rec.RulersDraw = std::move(rulers);
  });
}

}  // namespace benchdraw

namespace {

void BM_DrawPassWithRulers(benchmark::State& state) {
  auto win = app::Window::NewOffscreen("bench", 1920, 1080, 1, nullptr);
  client::FrameInput in = benchdraw::Input(win, ext::kMinuteMs);
  in.last = client::DrawPass(in).Run().chart;  // settles the window
  const client::ChartFrame f = [&] {
    client::DrawPass pass(in);
    in.last = pass.Run().chart;
    return pass.frame();
  }();
  benchdraw::DrawTools(f.L, f.R, f.fittedLow, f.fittedHigh, static_cast<double>(state.range(0)));
  in.tools.rulerClusterMode = true;
  in.p->SetModeRayLine(true);
  size_t objects = 0;
  for (auto _ : state) {
    client::FrameResult r = client::DrawPass(in).Run();
    benchmark::DoNotOptimize(r.chart.candles);
    in.last = std::move(r.chart);
    objects = in.views.chart->lines().size() + in.views.chart->rects().size() +
              in.views.chart->texts().size();
  }
  in.p->SetModeRayLine(false);
  benchdraw::Prefs().Edit([](passet::Record& rec) {
    rec.LinesDraw.clear();
    rec.RulersDraw.clear();
  });
  state.counters["candles"] = static_cast<double>(in.last.candles->size());
  state.counters["chart_objects"] = static_cast<double>(objects);
}
BENCHMARK(BM_DrawPassWithRulers)
    ->ArgNames({"zones"})
    ->Arg(5)
    ->Arg(20)
    ->Arg(0)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
