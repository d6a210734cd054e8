#pragma once
// The chart overlays, each drawn into the views from the pass's input and its chart frame, and
// the menu, rebuilt from the same input after the pass. Main thread.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "client/algo/forecast/forecast.h"
#include "client/algo/intersection.h"
#include "client/algo/prediction.h"
#include "client/algo/weight/weight.h"
#include "client/terminal/draw_pass.h"
#include "modules/ui/algn/algn.h"
#include "modules/ui/col/col.h"

namespace app {
class View;
}  // namespace app

namespace client {

// Lines the user drew, then rulers with their clusters (draw_lines.cpp).
void DrawLinesAndRulers(const FrameInput& in, const ChartFrame& f, const MainViews& v);
// Delta-search marks (draw_levels.cpp).
void DrawDeltaSearch(const FrameInput& in, const ChartFrame& f, const MainViews& v);
// The delta search the pass asks for: none while it is off.
std::optional<DeltaSearchRun> DeltaSearchRunOf(const FrameInput& in, const ChartFrame& f);
// How long a tuning's note stays over the chart: time to read it, then it gives the candles
// back and only the menu's rows of its indicator show it.
inline constexpr int64_t kNoteOnChartMs = 8000;
// A note given at sinceNs (the runtime clock's monotonic time) still shows over the chart.
bool NoteOnChart(int64_t sinceNs);
// The texts across the middle of the chart at the fitted low: the tunings' progress and notes
// and the series totals (draw_banners.cpp). Each is wrapped to the chart's width and stacked
// away from the fitted low on its side, in the order added, so none covers another; a text its
// side has no room for goes to the other side, and what neither has room for is cut, so all
// stay inside the chart below its top strip. One per pass; nothing is drawn without a chart.
class Banners {
 public:
  Banners(app::View* chart, const ChartFrame& f);
  // Above (AllignTop) or below (AllignBottom) the fitted low.
  void Add(const std::string& text, col::Color bg, algn::AllignV side);

 private:
  app::View* chart_;
  double x_ = 0;  // the chart's middle
  double fittedLow_ = 0;
  double pxToPrice_ = 0;  // price units of one pixel
  double roomAbove_ = 0;  // pixels from the fitted low to the chart's top strip
  double roomBelow_ = 0;  // and to the chart's bottom
  double above_ = 0;      // pixels taken above the fitted low
  double below_ = 0;
};

// Forecast engine 1, then engine 2 (draw_forecasts.cpp).
void DrawForecasts(const FrameInput& in, const ChartFrame& f, const MainViews& v, Banners& banners);
// Prediction lines and their intersection marks (draw_predictions.cpp); reports the line under
// the crosshair and a taken intersection request in out.
void DrawPredictions(const FrameInput& in, const ChartFrame& f, const MainViews& v,
                     FrameResult& out);
// The drawable lines of one deviation, extended and clipped, with their labels; returns them as
// clipped. Each line under the crosshair replaces `selected`, extended left to L.
std::vector<base::Line> DrawPredictionLines(app::View& chart, const ChartFrame& f,
                                            const algo::Prediction& pred,
                                            const passet::Prediction& settings,
                                            base::Point crosshair, base::Line& selected);
// An "X" at each alert point.
void DrawIntersectionMarks(app::View& chart, std::span<const algo::PredictionAlertItem> alerts);

// Moving averages 1 and 2, then absorption, with their level callouts (draw_weights.cpp).
void DrawWeights(const FrameInput& in, const ChartFrame& f, const MainViews& v);
// The smart levels of the visible window for this pass: recomputed after a live update while
// they are on, else the ones the last pass kept (draw_levels.cpp).
SmartLevelList SmartLevelsOf(const FrameInput& in, const ChartFrame& f);
// Impulses, the smart level zone, then the window's smart levels (draw_levels.cpp).
void DrawImpulsesAndLevels(const FrameInput& in, const ChartFrame& f, const MainViews& v,
                           const SmartLevelList& levels, Banners& banners);
// Impulse marks or series (draw_impulses.cpp); the first step of DrawImpulsesAndLevels.
void DrawImpulses(const FrameInput& in, const ChartFrame& f, const MainViews& v, Banners& banners);

// What one forecast engine shows in a pass, read from the engine and the preferences.
struct ForecastDraw {
  int engine = 0;        // 0: the first engine, 1: the second
  bool series = false;   // series mode
  bool working = false;  // a tuning runs: only its banner is drawn
  double progressBar = 0;
  double progressProfit = 0;
  int64_t stepMin = 0;                    // grid step, minutes
  std::vector<forecast::Signal> signals;  // cached signals from the left edge on, oldest first
  // Why the last tuning could not start or found nothing, while it shows over the chart: in the
  // banners, where it takes the series total's place.
  std::string note;
};
// The real-time calculations a pass after a live update asks for: each switched-on engine
// that is not tuning.
std::vector<RealTimeRun> ForecastRealTimeRuns(const FrameInput& in, const ChartFrame& f);
// One engine's banner, signals or series on the chart view; fee per series segment.
void DrawForecastEngine(app::View& chart, const ForecastDraw& d, double fee, Banners& banners);

// Series segments in the first colour for a delta >= 0, else the second; zero lines skipped.
void DrawDMALines(app::View& chart, std::span<const weight::DmaItem> segments, col::Color pos,
                  col::Color neg);
// How the levels of one series are labelled.
struct CalloutStyle {
  std::string prefix;
  double hFactor = 0;     // label offset, share of the view's width
  double vFactor = 0.05;  // label offset, share of the view's price height
  col::Color pos;         // delta >= 0
  col::Color neg;
  bool levelLines = false;  // dashed lines from the strongest levels to the right edge
};
// Callouts of levels within x1..x2 (times) and y1..y2 (prices); quote labels amounts as
// |delta| x price. The strongest levels are added last.
void DrawLevelsCallouts(app::View& chart, std::vector<weight::WeightLevel> levels, double x1,
                        double x2, double y1, double y2, const CalloutStyle& s, bool quote);

// The menu view, rebuilt from the instrument list and the preferences on every pass while the
// menu is open (draw_menu.cpp). Returns the rows its delete columns showed.
MenuToolRows DrawMenu(const FrameInput& in, const MainViews& v);

}  // namespace client
