// The texts across the middle of the chart at the fitted low: the tunings' progress and notes
// and the series totals, wrapped to the chart's width and stacked apart inside the chart.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "client/app/atlas.h"
#include "client/app/view.h"
#include "client/terminal/draw_overlays.h"
#include "client/terminal/layers.h"
#include "modules/ext/ext.h"
#include "modules/runtime/clock.h"

namespace client {

namespace {

constexpr double kFont = 24;
constexpr double kGap = 4;  // logical pixels between two texts
// The chart's top strip holds the message line.
constexpr double kTopStrip = 30;

}  // namespace

bool NoteOnChart(int64_t sinceNs) {
  return runtime::clock().MonotonicNs() - sinceNs < kNoteOnChartMs * 1'000'000;
}

Banners::Banners(app::View* chart, const ChartFrame& f)
    : chart_(chart),
      x_((static_cast<double>(f.L) + static_cast<double>(f.R)) / 2),
      fittedLow_(f.fittedLow) {
  if (chart_ == nullptr || chart_->Height <= 0) return;
  const auto height = static_cast<double>(chart_->Height);
  pxToPrice_ = (f.viewTop - f.viewBottom) / height;
  if (pxToPrice_ <= 0) return;
  // The fitted low, kept between the chart's bottom and its top strip: the user may have moved
  // the price window off it.
  const double top = std::max(0.0, height - kTopStrip * chart_->dpx());
  const double low = (f.fittedLow - f.viewBottom) / pxToPrice_;
  const double kept = std::clamp(low, 0.0, top);
  if (kept != low) fittedLow_ = f.viewBottom + kept * pxToPrice_;
  roomAbove_ = top - kept;
  roomBelow_ = kept;
}

void Banners::Add(const std::string& text, col::Color bg, algn::AllignV side) {
  if (chart_ == nullptr) return;
  const double dpx = chart_->dpx();
  const double lineH = kFont * dpx;  // pixels: a cell is as high as its font
  const app::AtlasLayout& cells = app::AtlasLayoutFor(std::trunc(dpx));
  const double charW = lineH * cells.cellWidth / cells.cellHeight;
  // Half a character clear at either edge.
  const double fit = std::floor(static_cast<double>(chart_->Width) / charW - 1);
  const std::vector<std::string> lines =
      ext::WrapWords(text, static_cast<size_t>(std::max(fit, 1.0)));
  if (lines.empty() || pxToPrice_ <= 0) return;
  bool above = side == algn::AllignTop;
  const auto left = [&](bool a) { return a ? roomAbove_ - above_ : roomBelow_ - below_; };
  const double need = lineH * static_cast<double>(lines.size());
  // A text its side has no room for goes to the other side if that one has more; what room
  // neither has is cut from its end.
  constexpr double kSlack = 1e-6;  // pixels the price arithmetic may lose
  if (left(above) + kSlack < need && left(!above) > left(above)) above = !above;
  const double fits = std::floor((std::max(left(above), 0.0) + kSlack) / lineH);
  const size_t n = std::min(lines.size(), static_cast<size_t>(fits));
  if (n == 0) return;
  double& taken = above ? above_ : below_;
  for (size_t j = 0; j < n; ++j) {
    // Above the fitted low the first line is the highest; below it, the nearest.
    const double off = taken + lineH * static_cast<double>(above ? n - 1 - j : j);
    chart_->AddText(layer::kTools, x_, fittedLow_ + (above ? off : -off) * pxToPrice_, lines[j],
                    {.fontSize = kFont,
                     .color = col::White,
                     .bg = bg,
                     .align = algn::AllignCenter,
                     .valign = above ? algn::AllignTop : algn::AllignBottom});
  }
  // A gap keeps two texts of one colour apart.
  taken += lineH * static_cast<double>(n) + kGap * dpx;
}

}  // namespace client
