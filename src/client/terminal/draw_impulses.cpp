// Impulse marks and the impulse series on the chart.
#include <string>
#include <vector>

#include "client/algo/impulse/impulse.h"
#include "client/app/view.h"
#include "client/terminal/draw_overlays.h"
#include "client/terminal/layers.h"
#include "modules/ext/ext.h"

namespace client {

namespace {

// More marks or segments than this are labelled in the short form (the forecasts switch at
// 30 or more: a different limit).
constexpr size_t kLongFormMax = 30;

// Appends a percent sign to the value ext::FormatFixed gives with 2 decimals; used for segment
// labels, series totals and tuning progress.
std::string Percent2(double v) { return ext::FormatFixed(v, 2) + "%"; }

struct Look {
  col::Color colour;
  algn::AllignV side;
};

// Only bullish gets green at the bottom; every other type, bearish included, gets deep red at the
// top.
Look LookOf(impulse::ImpulseType t) {
  if (t == impulse::ImpulseBullish) return {col::Green, algn::AllignBottom};
  return {col::DeepRed, algn::AllignTop};
}

// Bearish maps to bullish and every other type maps to bearish, which gives each series target the
// opposite look to its segment's type.
impulse::ImpulseType Other(impulse::ImpulseType t) {
  return t == impulse::ImpulseBearish ? impulse::ImpulseBullish : impulse::ImpulseBearish;
}

struct Label {
  const char* text;
  double font;
};

// The switch is strictly above kLongFormMax: 30 items still get "IMPULSE" at size 14, while 31 get
// "I" at size 10.
Label LabelFor(size_t count) {
  if (count > kLongFormMax) return {"I", 10};
  return {"IMPULSE", 14};
}

// The text is right-aligned at (ts, price) on the type's coloured background, and its vertical
// side comes from LookOf.
void addLabel(app::View& chart, double ts, double price, const Label& l, impulse::ImpulseType t) {
  const Look look = LookOf(t);
  chart.AddText(layer::kIndicators, ts, price, l.text,
                {.fontSize = l.font,
                 .color = col::White,
                 .bg = look.colour,
                 .align = algn::AllignRight,
                 .valign = look.side});
}

void drawMarks(app::View& chart, const std::vector<impulse::ImpulseItem>& items) {
  const Label l = LabelFor(items.size());
  for (const impulse::ImpulseItem& it : items) addLabel(chart, it.TS, it.Price, l, it.Type);
}

// total: the series total among the banners, unless a note has its place.
void drawSeries(app::View& chart, Banners& banners, const std::vector<impulse::ImpulseItem>& items,
                double fee, bool total) {
  // The series is recomputed from the items on every pass, and its size k sets the label form for
  // the whole series.
  const auto series = impulse::impulseCalcSeries(items);
  const size_t k = series.size();
  const Label l = LabelFor(k);
  double sum = 0;
  for (size_t i = 0; i < k; ++i) {
    const impulse::ImpulseSeriesItem& s = series[i];
    const base::Line& line = s.line;
    // Only the first segment labels its origin; every segment labels its target, with the opposite
    // type's look.
    if (i == 0) addLabel(chart, line.Origin.X, line.Origin.Y, l, s.Type);
    addLabel(chart, line.Target.X, line.Target.Y, l, Other(s.Type));
    // The fee is taken once per segment: segments of 2.0 and -0.5 with a fee of 0.1 give 1.9 +
    // (-0.6) = 1.3.
    sum = sum + s.Percent - fee;
    // A zero percent counts as a gain, so it is drawn green.
    const col::Color colour = s.Percent >= 0 ? col::Green : col::DeepRed;
    chart.AddLine(layer::kIndicators, line.Origin.X, line.Origin.Y, line.Target.X, line.Target.Y,
                  colour, false, {});
    // Per-segment percentages use the same limit as the label form, so a series of 31 or more
    // segments draws only lines and marks.
    if (k <= kLongFormMax) {
      chart.AddText(
          layer::kIndicators, (line.Origin.X + line.Target.X) / 2,
          (line.Origin.Y + line.Target.Y) / 2, Percent2(s.Percent),
          {.fontSize = 14,
           .color = col::White,
           .bg = colour,
           .align = algn::AllignCenter,
           .valign = s.Type == impulse::ImpulseBearish ? algn::AllignTop : algn::AllignBottom});
    }
  }
  // The total is left out when the caller shows a note, which takes its place among the banners.
  if (total) banners.Add("Series impulse profit: " + Percent2(sum), col::Accent, algn::AllignTop);
}

}  // namespace

// Above the fitted low, over the first forecast's texts.
void DrawImpulses(const FrameInput& in, const ChartFrame& /*f*/, const MainViews& v,
                  Banners& banners) {
  // With impulses off or no chart view, nothing is added, not even a banner.
  if (!in.indicators.impulseOn || !v.chart) return;
  const ImpulseFrame& d = in.impulse;
  // While tuning runs, only the progress banner is shown, with the best profit so far; marks and
  // series wait for the result.
  if (d.working) {
    banners.Add(
        "Series impulse profit: " + Percent2(d.bestProfit) + " | Tuning: " + Percent2(d.progress),
        col::Olive, algn::AllignTop);
    return;
  }
  // After a while the note gives the candles back; the menu still shows it.
  const bool note = !d.note.empty() && NoteOnChart(d.noteSinceNs);
  if (note) banners.Add(d.note, col::MutedRed, algn::AllignTop);
  // A static empty list stands in for missing items, so both draw paths run with zero items; a
  // series then shows a total of 0 formatted by Percent2.
  static const std::vector<impulse::ImpulseItem> kNone;
  const std::vector<impulse::ImpulseItem>& items = d.items ? *d.items : kNone;
  if (in.indicators.impulseSeriesMode) {
    drawSeries(*v.chart, banners, items, in.indicators.seriesFee, !note);
  } else {
    drawMarks(*v.chart, items);
  }
}

}  // namespace client
