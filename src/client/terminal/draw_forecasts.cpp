// Signals and series of the two forecast engines on the chart.
#include <string>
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

// Signals from this count on are drawn in the short form; more than kThinAbove are thinned
// to the changes of type.
constexpr size_t kShortFormFrom = 30;
// The check is n > kThinAbove, so exactly 300 signals still draw in full and 301 start thinning.
constexpr size_t kThinAbove = 300;
// Series from this many segments lose their percentages; from kSeriesNoLabels their end
// labels too, and both engines draw in the soft colours.
constexpr size_t kSeriesNoPercents = 30;
// Counts compare with "<", so 29 segments keep their percentages and 30 lose them. The soft
// colours take over at 300, whichever engine draws.
constexpr size_t kSeriesNoLabels = 300;
// The real-time calculation also reads this far before the left edge.
constexpr int64_t kRealTimeLookBackMs = 4 * ext::kDayMs;

// The dash pattern of the line from a signal's price to its target.
const std::vector<float> kDashTarget = {4, 8};

// How one engine's banners, series total and signal marks look. Look picks it by engine index.
struct EngineLook {
  const char* bannerFormat;  // before the two numbers
  const char* totalFormat;
  algn::AllignV side;  // of the banner and the total, against the fitted low
  col::Color longColor;
  col::Color shortColor;
  col::Color segmentUp;  // fewer than kSeriesNoLabels segments
  col::Color segmentDown;
};

// Engine 1 sits below the fitted low in the soft colours. Any other index, 0 included, takes the
// top side and the strong colours, so the two engines' banners stack apart.
EngineLook Look(int engine) {
  if (engine == 1) {
    return {"Series forecast2 profit: ",
            "Series forecast2 profit: ",
            algn::AllignBottom,
            col::SoftGreen,
            col::SoftRed,
            col::SoftGreen,
            col::SoftRed};
  }
  return {"Series forecast profit: ",
          "Series forecast profit: ",
          algn::AllignTop,
          col::Green,
          col::DeepRed,
          col::Green,
          col::DeepRed};
}

// A value with two decimals and a per-cent sign, for targets, segments, totals and progress.
std::string Percent2(double v) { return ext::FormatFixed(v, 2) + "%"; }

// Draws every signal's label. In the long form it also draws a dashed line to the target, a short
// solid mark at the target price and the target's price and percentage. A long signal is coloured
// with longColor and a short one with shortColor. Any other type stays dark grey and
// middle-aligned.
void drawSignals(app::View& chart, const ForecastDraw& d, const EngineLook& look) {
  const size_t n = d.signals.size();
  const bool longForm = n < kShortFormFrom;
  const double labelFont = longForm ? 14 : 10;
  const int64_t labelN = static_cast<int64_t>(n);
  forecast::SignalType kept = forecast::SignalNone;
  for (const forecast::Signal& s : d.signals) {
    // Only a signal whose type differs from the last drawn one passes. For example, types long,
    // long, short, short, long draw as long, short, long.
    if (n > kThinAbove) {
      if (s.Type == kept) continue;
      kept = s.Type;
    }
    col::Color colour = col::DarkGray;
    algn::AllignV side = algn::AllignMiddle;
    if (s.Type == forecast::SignalLong) {
      colour = look.longColor;
      side = algn::AllignBottom;
    } else if (s.Type == forecast::SignalShort) {
      colour = look.shortColor;
      side = algn::AllignTop;
    }
    if (longForm) {
      const std::string target = ext::PriceToString(s.TargetPrice) + " | " + Percent2(s.Percent);
      chart.AddLine(layer::kIndicators, s.TS, s.Price, s.TargetTS, s.TargetPrice, colour, true,
                    kDashTarget);
      // The mark spans two steps of the engine: stepMin 5 gives 2 × 5 × 60,000 = 600,000 ms after
      // the signal.
      const double markEnd = s.TS + 2.0 * static_cast<double>(d.stepMin) * ext::kMinuteMs;
      chart.AddLine(layer::kIndicators, s.TS, s.TargetPrice, markEnd, s.TargetPrice, colour, false,
                    {});
      chart.AddText(layer::kIndicators, s.TargetTS, s.TargetPrice, target,
                    {.fontSize = 16,
                     .color = colour,
                     .align = algn::AllignCenter,
                     .valign = s.TargetPrice >= s.Price ? algn::AllignTop : algn::AllignBottom});
    }
    chart.AddText(layer::kIndicators, s.TS, s.Price, s.Label(labelN) + s.FromLabel(labelN),
                  {.fontSize = labelFont,
                   .color = col::White,
                   .bg = colour,
                   .align = algn::AllignRight,
                   .valign = side});
  }
}

// Turns the signals into segments with the fee taken off, colours each by the sign of its
// percentage and labels it by the thresholds above. It then adds the total as a banner.
void drawSeries(app::View& chart, const ForecastDraw& d, const EngineLook& look, double fee,
                Banners& banners) {
  const auto [series, total] = forecast::Forecast::CalcSeries(d.signals, fee);
  const size_t m = series.size();
  const bool soft = m >= kSeriesNoLabels;
  const col::Color up = soft ? col::SoftGreen : look.segmentUp;
  const col::Color down = soft ? col::SoftRed : look.segmentDown;
  const int64_t labelN = static_cast<int64_t>(m);
  for (const forecast::Series& s : series) {
    // A segment of exactly 0% counts as up.
    const col::Color colour = s.Percent >= 0 ? up : down;
    const base::Line& l = s.Line;
    chart.AddLine(layer::kIndicators, l.Origin.X, l.Origin.Y, l.Target.X, l.Target.Y, colour, false,
                  {});
    if (m < kSeriesNoPercents) {
      chart.AddText(layer::kSeriesPercents, (l.Origin.X + l.Target.X) / 2,
                    (l.Origin.Y + l.Target.Y) / 2, Percent2(s.Percent),
                    {.fontSize = 14,
                     .color = col::White,
                     .bg = colour,
                     .align = algn::AllignCenter,
                     .valign = algn::AllignMiddle});
    }
    if (m < kSeriesNoLabels) {
      const bool isShort = s.Type == forecast::SignalShort;
      // The end label's colour follows the signal type and not the soft switch: red for short,
      // green for anything else.
      chart.AddText(layer::kIndicators, l.Target.X, l.Target.Y, s.Label(labelN),
                    {.fontSize = m < kSeriesNoPercents ? 14.0 : 10.0,
                     .color = col::White,
                     .bg = isShort ? col::DeepRed : col::Green,
                     .align = algn::AllignRight,
                     .valign = isShort ? algn::AllignTop : algn::AllignBottom});
    }
  }
  if (!d.note.empty()) return;  // in the total's place
  // The total goes on the engine's own side, stacked after what that side already holds.
  banners.Add(look.totalFormat + Percent2(total), col::Accent, look.side);
}

bool engineOn(const pglobal::PGlobal& p, int engine) {
  return engine == 0 ? p.ForecastOn() : p.ForecastOn2();
}

}  // namespace

// While tuning, only the progress banner shows and nothing is drawn on the candles. Otherwise the
// note, if any, is added before the series, so it sits nearest the fitted low and drawSeries
// leaves out the total.
void DrawForecastEngine(app::View& chart, const ForecastDraw& d, double fee, Banners& banners) {
  const EngineLook look = Look(d.engine);
  if (d.working) {
    banners.Add(
        look.bannerFormat + Percent2(d.progressProfit) + " | Tuning: " + Percent2(d.progressBar),
        col::Olive, look.side);
    return;
  }
  if (!d.note.empty()) banners.Add(d.note, col::MutedRed, look.side);
  if (d.series) {
    drawSeries(chart, d, look, fee, banners);
  } else {
    drawSignals(chart, d, look);
  }
}

std::vector<RealTimeRun> ForecastRealTimeRuns(const FrameInput& in, const ChartFrame& f) {
  std::vector<RealTimeRun> runs;
  // Runs are asked for only on a new second, only for an engine that is switched on and only while
  // that engine is not tuning.
  if (in.algo == nullptr || in.pa == nullptr || !in.updateNewSecond) return runs;
  // Index 0 reads the first engine's preferences and index 1 the second's.
  for (int e = 0; e < 2; ++e) {
    if (!engineOn(*in.p, e)) continue;
    const forecast::Forecast& engine = e == 0 ? *in.algo->Forecast : *in.algo->Forecast2;
    if (engine.IsWorking()) continue;
    runs.push_back({.engine = e,
                    .settings = e == 0 ? in.pa->GetForecast() : in.pa->GetForecast2(),
                    .From = f.L - kRealTimeLookBackMs,
                    .To = f.R});
  }
  return runs;
}

// Builds a ForecastDraw for each switched-on engine from the engine's live state and hands it to
// DrawForecastEngine with the series fee. The banners object is shared, so both engines' texts
// stack without overlap.
void DrawForecasts(const FrameInput& in, const ChartFrame& f, const MainViews& v,
                   Banners& banners) {
  if (in.algo == nullptr || !v.chart) return;
  for (int e = 0; e < 2; ++e) {
    if (!engineOn(*in.p, e)) continue;
    const forecast::Forecast& engine = e == 0 ? *in.algo->Forecast : *in.algo->Forecast2;
    ForecastDraw d;
    d.engine = e;
    d.series = e == 0 ? in.p->ForecastSeriesMode() : in.p->ForecastSeriesMode2();
    d.working = engine.IsWorking();
    const auto i = static_cast<size_t>(e);
    // After a while the note gives the candles back; the menu still shows it.
    if (NoteOnChart(in.forecastNoteSinceNs[i])) d.note = in.forecastNotes[i];
    // A tuning engine supplies only its progress figures. The signals are read only when it is
    // idle, from the cache starting at the window's left edge.
    if (d.working) {
      d.progressBar = engine.ProgressBar();
      d.progressProfit = engine.ProgressProfit();
    } else {
      // The step is needed by drawSignals to size the target mark.
      d.stepMin = engine.GetStepTS();
      d.signals = engine.GetCacheSignals(static_cast<double>(f.L));
    }
    DrawForecastEngine(*v.chart, d, in.indicators.seriesFee, banners);
  }
}

}  // namespace client
