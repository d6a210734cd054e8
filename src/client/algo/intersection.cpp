#include "client/algo/intersection.h"

#include "modules/ext/ext.h"

namespace algo {

double ExtrapolatePrice(const base::Line& l, double t) {
  const base::Point& o = l.Origin;
  const base::Point& p = l.Target;
  return (t - o.X) / (p.X - o.X) * (p.Y - o.Y) + o.Y;
}

std::vector<PredictionAlertItem> GetPredictionIntersection(std::span<const base::Line> lines,
                                                           std::span<const market::Candle> candles,
                                                           passet::PredictionIntersectionType mode,
                                                           int64_t nowMs) {
  std::vector<PredictionAlertItem> out;
  if (mode != passet::IntersectionOn && mode != passet::IntersectionShadows) return out;
  const int64_t now = ext::Module(nowMs, ext::kMinuteMs);
  for (const market::Candle& c : candles) {
    if (c.IsEmpty() || c.OpenTs == now) continue;
    const double x = static_cast<double>(c.OpenTs);
    // Summed as doubles: hub times may be anything, and exact sums of real times are the same.
    const double mid = (x + static_cast<double>(c.CloseTs)) * 0.5;
    const double lowTs = static_cast<double>(c.LowTs);
    const double highTs = static_cast<double>(c.HighTs);
    const double low = static_cast<double>(c.LowPrice);
    const double high = static_cast<double>(c.HighPrice);
    const double open = static_cast<double>(c.OpenPrice);
    const double close = static_cast<double>(c.ClosePrice);
    for (const base::Line& l : lines) {
      if (!(l.Origin.X <= x && x <= l.Target.X)) continue;
      const double pLow = ExtrapolatePrice(l, lowTs);
      if (mode == passet::IntersectionOn) {
        if (low <= pLow && pLow <= high) out.push_back({mid, ExtrapolatePrice(l, mid)});
        continue;
      }
      const double pHigh = ExtrapolatePrice(l, highTs);
      if (low <= pLow && pLow <= open && pLow <= close) out.push_back({lowTs, pLow});
      if (pHigh <= high && pHigh >= open && pHigh >= close) out.push_back({highTs, pHigh});
    }
  }
  return out;
}

}  // namespace algo
