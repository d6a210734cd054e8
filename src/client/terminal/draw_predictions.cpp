// Prediction lines, their backward extensions and intersection marks, and the line under the
// crosshair that a right-button release turns into a drawn line.
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "client/algo/algo.h"
#include "client/algo/intersection.h"
#include "client/app/view.h"
#include "client/asset/asset.h"
#include "client/passet/passet.h"
#include "client/pglobal/pglobal.h"
#include "client/terminal/draw_overlays.h"
#include "client/terminal/layers.h"
#include "modules/runtime/clock.h"

namespace client {

namespace {

// Without the filter a line ends where the line this many items later starts, once that many
// and two more follow it.
constexpr size_t kEndAtLater = 12;
constexpr size_t kEndAtLaterNeeds = 14;

const std::vector<float> kDash = {2, 4};
constexpr col::Color kBackSelected{255, 255, 0, 128};
constexpr col::Color kBack{211, 211, 211, 64};

// "0.5", "1", "30": the shortest text that reads back as the same float.
std::string DeviationText(float v) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, res.ptr);
}

bool Drawable(const algo::PredictionItem& it, const passet::Prediction& s) {
  // Lines without a slope keep their place in the list but have nothing to draw.
  if (it.Undefined || !std::isfinite(it.FromPrice) || !std::isfinite(it.ToPrice)) return false;
  if (it.FromTS == 0 || it.ToTS == algo::kPredictionSpanMs) return false;
  if (it.FromPrice < 0 || it.ToPrice < 0 || it.PType != 0) return false;
  return !(s.FilterOn && it.CountHits <= s.FilterCount);
}

}  // namespace

std::vector<base::Line> DrawPredictionLines(app::View& chart, const ChartFrame& f,
                                            const algo::Prediction& pred,
                                            const passet::Prediction& s, base::Point crosshair,
                                            base::Line& selected) {
  std::vector<base::Line> drawn;
  const std::vector<algo::PredictionItem>& items = pred.Predictions;
  const size_t n = items.size();
  const double left = static_cast<double>(f.L);
  const double right = static_cast<double>(f.R);
  const std::string label = DeviationText(pred.Deviation) + "%";
  for (size_t i = 0; i < n; ++i) {
    const algo::PredictionItem& it = items[i];
    if (!Drawable(it, s)) continue;
    base::Line line = it.Line();
    double end = right;
    if (!s.FilterOn && n > i + kEndAtLaterNeeds) {
      end = static_cast<double>(items[i + kEndAtLater].FromTS);
    }
    line.ExpandToX(end);

    const bool on =
        crosshair.IsPointOnChartLine(line.Origin.X, line.Origin.Y, line.Target.X, line.Target.Y);
    // A line cut to no length (the later line starts at the same minute) has no price at L.
    const double atLeft = algo::ExtrapolatePrice(line, left);
    if (on && std::isfinite(atLeft)) selected = {{left, atLeft}, line.Target};

    line.ClipLine(left, right, f.viewBottom, f.viewTop);
    const base::Point& o = line.Origin;
    const base::Point& t = line.Target;
    chart.AddLine(layer::kAxis, o.X, o.Y, t.X, t.Y, on ? col::Yellow : col::OrangeRed, !on,
                  on ? std::vector<float>{} : kDash);
    if (s.ShowBack) {
      chart.AddLine(layer::kAxis, left, algo::ExtrapolatePrice(line, left), o.X, o.Y,
                    on ? kBackSelected : kBack, !on, on ? std::vector<float>{} : kDash);
    }
    drawn.push_back(line);

    algn::AllignV side = algn::AllignMiddle;
    if (t.Y > o.Y) side = algn::AllignBottom;
    if (t.Y < o.Y) side = algn::AllignTop;
    chart.AddText(layer::kIndicators, t.X, t.Y, label,
                  {.fontSize = 16,
                   .color = col::OrangeRed,
                   .bg = col::Background,
                   .align = algn::AllignRight,
                   .valign = side});
  }
  return drawn;
}

void DrawIntersectionMarks(app::View& chart, std::span<const algo::PredictionAlertItem> alerts) {
  for (const algo::PredictionAlertItem& a : alerts) {
    chart.AddText(layer::kIntersections, a.TS, a.Price, "X",
                  {.fontSize = 24,
                   .color = col::Yellow,
                   .bg = col::Transparent,
                   .align = algn::AllignCenter,
                   .valign = algn::AllignMiddle});
  }
}

void DrawPredictions(const FrameInput& in, const ChartFrame& f, const MainViews& v,
                     FrameResult& out) {
  out.chart.selectPredictionLine = {};
  // The last pass's index serves while the store hands out the same one-minute list; it is
  // dropped by a pass that draws no marks.
  std::shared_ptr<const algo::IntersectionIndex> kept = std::move(out.chart.intersections);
  out.chart.intersections = nullptr;
  if (in.algo == nullptr || in.pa == nullptr || !v.chart) return;
  const passet::Prediction s = in.pa->GetPrediction();
  if (!s.On) return;
  const auto [crossOn, crossX, crossY] = in.p->GetCrosshair();
  const base::Point crosshair{crossX, crossY};
  base::Line selected;
  CandleList candles;  // read once, for the first deviation that needs them
  for (const passet::PredDev& d : s.Deviations) {
    if (!d.On) continue;
    const algo::Prediction pred = in.algo->GetPrediction(d.Deviation, s.Deptch, s.FilterDeviation);
    const std::vector<base::Line> lines =
        DrawPredictionLines(*v.chart, f, pred, s, crosshair, selected);
    if (s.IntersectionMode == passet::IntersectionOff) continue;
    if (s.IntersectionForce) out.predictionForceTaken = true;
    if (!candles) candles = in.asset->GetCandles(ext::kMinuteMs, false, f.L, f.R);
    if (!candles) continue;
    if (!kept || kept->Candles() != candles) {
      kept = std::make_shared<const algo::IntersectionIndex>(candles);
    }
    out.chart.intersections = kept;
    const auto alerts = kept->Find(lines, s.IntersectionMode, runtime::clock().NowMs());
    DrawIntersectionMarks(*v.chart, alerts);
  }
  out.chart.selectPredictionLine = selected;
}

}  // namespace client
