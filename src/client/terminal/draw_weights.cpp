// The two moving averages and the absorption series with their level callouts.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "client/algo/algo.h"
#include "client/app/view.h"
#include "client/passet/passet.h"
#include "client/pglobal/pglobal.h"
#include "client/terminal/draw_overlays.h"
#include "client/terminal/layers.h"
#include "modules/ext/ext.h"

namespace client {

namespace {

// Alpha for the level lines and leaders only; the label background of a callout is drawn opaque.
constexpr uint8_t kCalloutAlpha = 160;
const std::vector<float> kDashLevel = {3, 3};
const std::vector<float> kDashLeader = {2, 3};

col::Color WithAlpha(col::Color c, uint8_t a) {
  c.A = a;
  return c;
}

// |delta| as a sort key with NaN above everything, so the order stays a strict weak one.
bool weaker(const weight::WeightLevel& a, const weight::WeightLevel& b) {
  const double x = std::fabs(a.Delta);
  const double y = std::fabs(b.Delta);
  // Two NaNs compare as equal, and a NaN is never weaker than a number, so NaN levels sort last.
  if (std::isnan(y)) return !std::isnan(x);
  return x < y;
}

}  // namespace

// Zero-length segments are skipped; a delta of exactly 0 takes the positive colour.
void DrawDMALines(app::View& chart, std::span<const weight::DmaItem> segments, col::Color pos,
                  col::Color neg) {
  for (const weight::DmaItem& s : segments) {
    if (s.Line.IsZero()) continue;
    chart.AddLine(layer::kIndicators, s.Line.Origin.X, s.Line.Origin.Y, s.Line.Target.X,
                  s.Line.Target.Y, s.Delta >= 0 ? pos : neg, false, {});
  }
}

void DrawLevelsCallouts(app::View& chart, std::vector<weight::WeightLevel> levels, double x1,
                        double x2, double y1, double y2, const CalloutStyle& s, bool quote) {
  // Weakest first, so the strongest callouts are added last; the stable sort keeps the input order
  // among equal deltas.
  std::stable_sort(levels.begin(), levels.end(), weaker);
  const double dx = x2 - x1;
  const double dy = y2 - y1;
  for (const weight::WeightLevel& l : levels) {
    const bool up = l.Delta >= 0;
    const col::Color colour = up ? s.pos : s.neg;
    // The leader runs left by hFactor of the window width. A non-negative delta puts the label
    // below the level, a negative one above, by vFactor of the view height: with a view 100 high
    // and vFactor 0.05, 5 below or above.
    const double offX = -dx * s.hFactor;
    const double offY = up ? -dy * s.vFactor : dy * s.vFactor;
    const std::string text =
        s.prefix + ext::AmountToString(quote ? std::fabs(l.Delta) * l.Price : l.Delta);
    const double ts = static_cast<double>(l.TS);
    const double endX = ts + offX;
    const double endY = l.Price + offY;
    // The dashed level runs from the level's own minute to the right edge x2.
    if (l.IsLine && s.levelLines) {
      chart.AddLine(layer::kIndicators, ts, l.Price, x2, l.Price, WithAlpha(colour, kCalloutAlpha),
                    true, kDashLevel);
    }
    chart.AddLine(layer::kIndicators, ts, l.Price, endX, endY, WithAlpha(colour, kCalloutAlpha),
                  true, kDashLeader);
    // Line levels go on the indicator layer at size 14; the others go on the crosshair layer at
    // size 16.
    chart.AddText(l.IsLine ? layer::kIndicators : layer::kCrosshair, endX, endY, text,
                  {.fontSize = l.IsLine ? 14.0 : 16.0,
                   .color = col::White,
                   .bg = WithAlpha(colour, 255),
                   .align = algn::AllignRight,
                   .valign = up ? algn::AllignBottom : algn::AllignTop});
  }
}

void DrawWeights(const FrameInput& in, const ChartFrame& f, const MainViews& v) {
  // Nothing is drawn without the engine, its rebuilt history for this instrument, the instrument's
  // preferences or a chart view.
  if (in.algo == nullptr || !in.algoHasHistory || in.pa == nullptr || !v.chart) return;
  app::View& chart = *v.chart;
  const weight::Weight& w = *in.algo->Weight;
  const auto [crossOn, crossX, crossY] = in.p->GetCrosshair();
  (void)crossOn;
  (void)crossY;
  // Only the crosshair's time is used, floored to its minute.
  const int64_t crossMinute = ext::Module(ext::ToInt64(crossX), ext::kMinuteMs);
  const bool quote = in.p->ModeQuote();
  const double L = static_cast<double>(f.L);
  const double R = static_cast<double>(f.R);

  const auto dma = [&](const passet::DmaPref& pref, int twin) {
    // An average that is off or has a negative depth is skipped whole, lines and callouts alike.
    if (!pref.On || pref.DepthMin < 0) return;
    DrawDMALines(chart, w.GetDma(twin, f.L, f.R), col::Green, col::DeepRed);
    auto levels = w.GetDmaLevels(twin, f.L, f.R, crossMinute, pref.ShowCrosshair);
    DrawLevelsCallouts(chart, std::move(levels), L, R, f.viewBottom, f.viewTop,
                       {.prefix = pref.DepthStr + "|",
                        .pos = col::Green,
                        .neg = col::DeepRed,
                        .levelLines = pref.ShowLevels},
                       quote);
  };
  // Engine index 0 serves the first average and 1 the second.
  dma(in.pa->Dma1(), 0);
  dma(in.pa->Dma2(), 1);

  const passet::AbsorbPref a = in.pa->Absorb();
  // The absorption series uses its own colours; its label prefix marks quote or amount by its own
  // setting, while the label values follow the global quote mode.
  if (a.On && a.Depth >= 0) {
    DrawDMALines(chart, w.GetAbsorb(f.L, f.R), col::LeafGreen, col::Vermilion);
    DrawLevelsCallouts(chart, w.GetAbsorbLevels(f.L, f.R, crossMinute, a.ShowCrosshair), L, R,
                       f.viewBottom, f.viewTop,
                       {.prefix = (a.IsQuote ? "Q:" : "A:") + a.DepthStr + "|",
                        .pos = col::LeafGreen,
                        .neg = col::Vermilion,
                        .levelLines = a.ShowLevels},
                       quote);
  }
}

}  // namespace client
