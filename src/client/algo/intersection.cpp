#include "client/algo/intersection.h"

#include <algorithm>

#include "modules/ext/ext.h"

namespace algo {

double ExtrapolatePrice(const base::Line& l, double t) {
  const base::Point& o = l.Origin;
  const base::Point& p = l.Target;
  return (t - o.X) / (p.X - o.X) * (p.Y - o.Y) + o.Y;
}

namespace {

// The alert points of one candle against one line, handed to emit in order.
template <class Emit>
void TestCandle(const market::Candle& c, const base::Line& l,
                passet::PredictionIntersectionType mode, Emit&& emit) {
  const double x = static_cast<double>(c.OpenTs);
  if (!(l.Origin.X <= x && x <= l.Target.X)) return;
  const double lowTs = static_cast<double>(c.LowTs);
  const double low = static_cast<double>(c.LowPrice);
  const double high = static_cast<double>(c.HighPrice);
  const double pLow = ExtrapolatePrice(l, lowTs);
  if (mode == passet::IntersectionOn) {
    // Summed as doubles: hub times may be anything, and exact sums of real times are the same.
    const double mid = (x + static_cast<double>(c.CloseTs)) * 0.5;
    if (low <= pLow && pLow <= high) emit(PredictionAlertItem{mid, ExtrapolatePrice(l, mid)});
    return;
  }
  const double highTs = static_cast<double>(c.HighTs);
  const double open = static_cast<double>(c.OpenPrice);
  const double close = static_cast<double>(c.ClosePrice);
  const double pHigh = ExtrapolatePrice(l, highTs);
  if (low <= pLow && pLow <= open && pLow <= close) emit(PredictionAlertItem{lowTs, pLow});
  if (pHigh <= high && pHigh >= open && pHigh >= close) emit(PredictionAlertItem{highTs, pHigh});
}

bool Tested(const market::Candle& c, int64_t now) { return !c.IsEmpty() && c.OpenTs != now; }

}  // namespace

std::vector<PredictionAlertItem> GetPredictionIntersection(std::span<const base::Line> lines,
                                                           std::span<const market::Candle> candles,
                                                           passet::PredictionIntersectionType mode,
                                                           int64_t nowMs) {
  std::vector<PredictionAlertItem> out;
  if (mode != passet::IntersectionOn && mode != passet::IntersectionShadows) return out;
  const int64_t now = ext::Module(nowMs, ext::kMinuteMs);
  auto byOpen = [](const market::Candle& a, const market::Candle& b) {
    return a.OpenTs < b.OpenTs;
  };
  if (!std::is_sorted(candles.begin(), candles.end(), byOpen)) {
    for (const market::Candle& c : candles) {
      if (!Tested(c, now)) continue;
      for (const base::Line& l : lines) {
        TestCandle(c, l, mode, [&](const PredictionAlertItem& a) { out.push_back(a); });
      }
    }
    return out;
  }
  // Each line tests only the candles of its time span, found by bisection; the points are then
  // put in candle order, lines and points of one candle staying in the order they came.
  struct Hit {
    size_t candle;
    PredictionAlertItem at;
  };
  std::vector<Hit> hits;
  for (const base::Line& l : lines) {
    const auto from = std::partition_point(
        candles.begin(), candles.end(),
        [&](const market::Candle& c) { return static_cast<double>(c.OpenTs) < l.Origin.X; });
    const auto to = std::partition_point(from, candles.end(), [&](const market::Candle& c) {
      return !(l.Target.X < static_cast<double>(c.OpenTs));
    });
    for (auto it = from; it != to; ++it) {
      if (!Tested(*it, now)) continue;
      const size_t i = static_cast<size_t>(it - candles.begin());
      TestCandle(*it, l, mode, [&](const PredictionAlertItem& a) { hits.push_back({i, a}); });
    }
  }
  std::stable_sort(hits.begin(), hits.end(),
                   [](const Hit& a, const Hit& b) { return a.candle < b.candle; });
  out.reserve(hits.size());
  for (const Hit& h : hits) out.push_back(h.at);
  return out;
}

}  // namespace algo
