// Delta-search marks, the smart level zone and the smart levels.
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "client/algo/algo.h"
#include "client/algo/deltasearch/deltasearch.h"
#include "client/algo/smartlevel/smartlevel.h"
#include "client/app/view.h"
#include "client/passet/passet.h"
#include "client/terminal/draw_overlays.h"
#include "client/terminal/layers.h"
#include "modules/ext/ext.h"

namespace client {

namespace {

// The search looks one day further back than the visible window.
constexpr int64_t kDeltaSearchLead = ext::kDayMs;

// Levels from the last to the first, each a line from its time to the right edge with its
// price and name at the edge.
void DrawLevels(app::View& chart, const ChartFrame& f,
                std::span<const passet::SmartLevelItem> items, col::Color colour) {
  // Every level line runs to the window's right edge, f.R, and its label is anchored there.
  const auto right = static_cast<double>(f.R);
  // `i-- > 0` walks from the last item to the first without unsigned underflow, and makes no pass
  // at all when items is empty.
  for (size_t i = items.size(); i-- > 0;) {
    const passet::SmartLevelItem& l = items[i];
    // Hidden levels draw neither a line nor a label.
    if (!l.Show) continue;
    // The dash pattern {Segment, Gap} is passed only when IsDash is set; a solid line gets an
    // empty pattern.
    chart.AddLine(layer::kIndicators, static_cast<double>(l.SmartTS), l.SmartPrice, right,
                  l.SmartPrice, colour, l.IsDash,
                  l.IsDash ? std::vector<float>{l.Segment, l.Gap} : std::vector<float>{});
    // An unnamed level gets only its line.
    if (l.Name.empty()) continue;
    // The label is the formatted price followed by the name; a negative MaxSmartDelta gives a red
    // background, zero or above gives green.
    chart.AddText(layer::kIndicators, right, l.SmartPrice,
                  ext::PriceToString(l.SmartPrice) + l.Name,
                  {.fontSize = 16,
                   .color = colour,
                   .bg = l.MaxSmartDelta < 0 ? col::NightRed : col::NightGreen,
                   .align = algn::AllignRight,
                   .valign = algn::AllignMiddle});
  }
}

}  // namespace

void DrawDeltaSearch(const FrameInput& in, const ChartFrame&, const MainViews& v) {
  // Marks are drawn only with preferences, a chart, computed items and the delta-search switch on.
  if (in.pa == nullptr || !v.chart || !in.deltaSearch || !in.pa->DeltaSearch()) return;
  for (const deltasearch::DeltaSearchItem& h : *in.deltaSearch) {
    // A positive Delta gives a green "+" and a zero or negative one a red one.
    v.chart->AddText(layer::kIndicators, h.TS, h.Price, "+",
                     {.fontSize = 10,
                      .color = col::White,
                      .bg = h.Delta > 0 ? col::Green : col::Red,
                      .align = algn::AllignRight,
                      .valign = algn::AllignTop});
  }
}

std::optional<DeltaSearchRun> DeltaSearchRunOf(const FrameInput& in, const ChartFrame& f) {
  // With no preferences or the switch off, no run is requested this pass.
  if (in.pa == nullptr || !in.pa->DeltaSearch()) return std::nullopt;
  int64_t from = 0;
  // From is one day before the left edge; if f.L - kDayMs would overflow, From clamps to the int64
  // minimum instead of wrapping.
  if (__builtin_sub_overflow(f.L, kDeltaSearchLead, &from))
    from = std::numeric_limits<int64_t>::min();
  return DeltaSearchRun{.amount = in.pa->DeltaSearchVal(),
                        .min = in.pa->DeltaSearchMin(),
                        .isQuote = in.pa->DeltaSearchIsQuote(),
                        .From = from,
                        .To = f.R};
}

SmartLevelList SmartLevelsOf(const FrameInput& in, const ChartFrame& f) {
  // Levels kept from before a switch are the previous instrument's.
  if (!in.algoHasHistory) return nullptr;
  // The last pass's list is reused while levels are off, no new second arrived or there is no
  // engine; the shared pointer makes this a reference, not a copy.
  if (!in.indicators.smartLevelOn || !in.updateNewSecond || in.algo == nullptr)
    return in.last.smartLevels;
  // The step in minutes comes from the chosen timeframe and its multiplier.
  const int64_t tf =
      smartlevel::StepMinutes(in.indicators.smartLevelTf, in.indicators.smartLevelTfMultiplier);
  // A fresh immutable list is returned; the pass stores it, and the next pass reads it back as
  // in.last.smartLevels.
  return std::make_shared<const std::vector<passet::SmartLevelItem>>(
      smartlevel::GetSmartLevel(*in.algo->Weight, f.L, f.R, tf));
}

void DrawImpulsesAndLevels(const FrameInput& in, const ChartFrame& f, const MainViews& v,
                           const SmartLevelList& levels, Banners& banners) {
  // Impulses come first and check the chart themselves, so their banners are added even before
  // this function's own chart check.
  DrawImpulses(in, f, v, banners);
  if (!v.chart) return;
  app::View& chart = *v.chart;
  if (in.pa != nullptr) {
    const passet::SmartLevelZone z = in.pa->GetSmartLevelZone();
    // The zone's two edges are drawn as orange vertical lines on the grid layer across the visible
    // price height.
    if (z.ON) {
      for (const int64_t edge : {z.LeftZoneI, z.RightZoneI}) {
        const auto x = static_cast<double>(edge);
        chart.AddLine(layer::kGrid, x, f.viewBottom, x, f.viewTop, col::Orange, false, {});
      }
      // The zone's levels are drawn only when smartlevel::HasSpan accepts the zone.
      if (smartlevel::HasSpan(z)) DrawLevels(chart, f, z.ZoneItems, col::Orange);
    }
  }
  // The window's levels are drawn after the zone, in light yellow, and only when on and a list
  // exists.
  if (in.indicators.smartLevelOn && levels) DrawLevels(chart, f, *levels, col::LightYellow);
}

}  // namespace client
