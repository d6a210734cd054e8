// Lines and rulers the user drew on the chart, with the rulers' delta clusters.
#include <string>
#include <utility>
#include <vector>

#include "client/algo/rulers/rulers.h"
#include "client/app/view.h"
#include "client/passet/passet.h"
#include "client/pglobal/pglobal.h"
#include "client/terminal/draw_overlays.h"
#include "client/terminal/layers.h"
#include "modules/ext/ext.h"

namespace client {

namespace {

// The dash pattern for the cluster bounds, passed to AddLine as segment and gap lengths.
const std::vector<float> kDashBound = {1, 2};
constexpr double kFont = 16;
// A ruler's line in cluster mode, where its bands carry the picture.
constexpr uint8_t kClusterRulerAlpha = 96;
constexpr uint8_t kBandAlpha = 32;

// Takes the colour by value, so only the returned copy gets the new alpha.
col::Color Alpha(col::Color c, uint8_t a) {
  c.A = a;
  return c;
}

void drawLines(app::View& chart, const ChartFrame& f, const std::vector<passet::LineDraw>& lines,
               bool ray) {
  const auto left = static_cast<double>(f.L);
  const auto right = static_cast<double>(f.R);
  for (const passet::LineDraw& d : lines) {
    // Lines whose points fail rulers::FinitePoints are skipped entirely.
    if (!rulers::FinitePoints(d.Line)) continue;
    base::Line l = d.Line;
    // In ray mode the line is extended to the right edge when the target is at or right of the
    // origin, otherwise to the left edge.
    if (ray) l.ExpandToX(l.Target.X >= l.Origin.X ? right : left);
    // A line wholly outside stays as it is; the view clips it away when rendering.
    (void)l.ClipLine(left, right, f.viewBottom, f.viewTop);
    chart.AddLine(layer::kTools, l.Origin.X, l.Origin.Y, l.Target.X, l.Target.Y, col::LightGray,
                  false, {});
    // The "L<ID>" label sits at the (clipped) origin: below it for a rising or flat line, above it
    // for a falling one.
    chart.AddText(layer::kTools, l.Origin.X, l.Origin.Y, "L" + std::to_string(d.ID),
                  {.fontSize = kFont,
                   .color = col::OrangeRed,
                   .bg = col::LightGray,
                   .align = algn::AllignLeft,
                   .valign = l.Target.Y >= l.Origin.Y ? algn::AllignBottom : algn::AllignTop});
  }
}

// Each cluster item spans origin X to target X between PriceBegin and PriceEnd.
void drawBands(app::View& chart, const passet::RulerDraw& r, bool quote) {
  const base::Point& o = r.Line.Origin;
  const base::Point& t = r.Line.Target;
  const std::vector<passet::ClusterItem>& items = r.Cluster.Items;
  for (size_t i = 0; i < items.size(); ++i) {
    const passet::ClusterItem& it = items[i];
    // Zero-delta items get no band or amount, but their bound lines are still drawn.
    if (it.Delta != 0) {
      const col::Color c = it.Delta > 0 ? col::MutedGreen : col::MutedRed;
      // Bands go on the background layer at alpha 32, so candles stay visible through them.
      chart.AddRect(layer::kBackground, o.X, it.PriceBegin, t.X, it.PriceEnd, Alpha(c, kBandAlpha));
      chart.AddText(layer::kTools, o.X, (it.PriceBegin + it.PriceEnd) / 2,
                    ext::AmountToString(quote ? it.DeltaQuote : it.Delta),
                    {.fontSize = kFont,
                     .color = col::White,
                     .bg = c,
                     .align = algn::AllignLeft,
                     .valign = algn::AllignMiddle});
    }
    // Only the first item draws its lower bound, so n items give n+1 dashed lines.
    if (i == 0) {
      chart.AddLine(layer::kGrid, o.X, it.PriceBegin, t.X, it.PriceBegin, col::OrangeRed, true,
                    kDashBound);
    }
    chart.AddLine(layer::kGrid, o.X, it.PriceEnd, t.X, it.PriceEnd, col::OrangeRed, true,
                  kDashBound);
  }
}

void drawRulers(app::View& chart, const std::vector<passet::RulerDraw>& list, bool clusters,
                bool quote) {
  for (const passet::RulerDraw& r : list) {
    if (!rulers::FinitePoints(r.Line)) continue;
    const base::Point& o = r.Line.Origin;
    const base::Point& t = r.Line.Target;
    // An origin at price 0 gives an infinite or undefined percentage, written as such.
    const double pct = t.Y / (o.Y / 100) - 100;
    std::string text = ext::FormatFixed(t.Y, 2) + "|" + ext::FormatFixed(pct, 2) + "%";
    double endX = t.X;
    uint8_t alpha = 255;
    // In cluster mode the label gains the summed delta, the line ends at origin X, and the line is
    // dimmed to alpha 96.
    if (clusters) {
      text += "|" + ext::AmountToString(quote ? r.Cluster.SummDeltaQuote : r.Cluster.SummDelta);
      endX = o.X;
      alpha = kClusterRulerAlpha;
    }
    text += "|R" + std::to_string(r.ID);
    chart.AddLine(layer::kTools, o.X, o.Y, endX, t.Y, Alpha(col::Yellow, alpha), false, {});
    // The label sits at the target: below it when the origin is higher, otherwise above it.
    chart.AddText(layer::kTools, t.X, t.Y, std::move(text),
                  {.fontSize = kFont,
                   .color = col::Yellow,
                   .align = algn::AllignRight,
                   .valign = o.Y > t.Y ? algn::AllignBottom : algn::AllignTop});
    // Bands are added after the ruler's own line and label.
    if (clusters) drawBands(chart, r, quote);
  }
}

}  // namespace

void DrawLinesAndRulers(const FrameInput& in, const ChartFrame& f, const MainViews& v) {
  // The function needs both a chart and instrument preferences.
  if (!v.chart || in.pa == nullptr) return;
  // One read of both lists, so an instrument switch on another thread cannot pair the lines of
  // one instrument with the rulers of the next.
  auto [lines, rulerList] = in.pa->View([](const passet::Record& r) {
    return std::pair{r.LinesDraw, r.RulersDraw};
  });
  // Ray mode and quote amounts come from the global preferences.
  drawLines(*v.chart, f, lines, in.p->ModeRayLine());
  drawRulers(*v.chart, rulerList, in.tools.rulerClusterMode, in.p->ModeQuote());
}

}  // namespace client
