// The texts across the middle of the chart at the fitted low: the tunings' progress and notes
// and the series totals, wrapped to the chart's width and stacked apart.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "client/app/atlas.h"
#include "client/app/view.h"
#include "client/terminal/draw_overlays.h"
#include "client/terminal/layers.h"
#include "modules/ext/ext.h"

namespace client {

namespace {

constexpr double kFont = 24;
constexpr double kGap = 4;  // logical pixels between two texts

// Words over lines of at most width characters; a longer word stands alone on its line.
std::vector<std::string> Wrap(const std::string& text, size_t width) {
  std::vector<std::string> lines;
  std::string line;
  size_t n = 0;  // characters of line
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = std::min(text.find(' ', at), text.size());
    const std::string word = text.substr(at, end - at);
    at = end + 1;
    if (word.empty()) continue;
    const size_t w = ext::RuneCount(word);
    if (n > 0 && n + 1 + w > width) {
      lines.push_back(line);
      line.clear();
      n = 0;
    }
    line += (n > 0 ? " " : "") + word;
    n += (n > 0 ? 1 : 0) + w;
  }
  if (n > 0) lines.push_back(line);
  return lines;
}

}  // namespace

Banners::Banners(app::View* chart, const ChartFrame& f)
    : chart_(chart),
      x_((static_cast<double>(f.L) + static_cast<double>(f.R)) / 2),
      fittedLow_(f.fittedLow) {
  if (chart_ != nullptr && chart_->Height > 0) {
    pxToPrice_ = (f.viewTop - f.viewBottom) / static_cast<double>(chart_->Height);
  }
}

void Banners::Add(const std::string& text, col::Color bg, algn::AllignV side) {
  if (chart_ == nullptr) return;
  const double dpx = chart_->dpx();
  const double lineH = kFont * dpx;  // pixels: a cell is as high as its font
  const app::AtlasLayout& cells = app::AtlasLayoutFor(std::trunc(dpx));
  const double charW = lineH * cells.cellWidth / cells.cellHeight;
  // Half a character clear at either edge.
  const double fit = std::floor(static_cast<double>(chart_->Width) / charW - 1);
  const std::vector<std::string> lines = Wrap(text, static_cast<size_t>(std::max(fit, 1.0)));
  if (lines.empty()) return;
  const bool above = side == algn::AllignTop;
  double& taken = above ? above_ : below_;
  const size_t n = lines.size();
  for (size_t j = 0; j < n; ++j) {
    // Above the fitted low the first line is the highest; below it, the nearest.
    const double off = taken + lineH * static_cast<double>(above ? n - 1 - j : j);
    chart_->AddText(layer::kTools, x_, fittedLow_ + (above ? off : -off) * pxToPrice_, lines[j],
                    {.fontSize = kFont,
                     .color = col::White,
                     .bg = bg,
                     .align = algn::AllignCenter,
                     .valign = side});
  }
  // A gap keeps two texts of one colour apart.
  taken += lineH * static_cast<double>(n) + kGap * dpx;
}

}  // namespace client
