#include "client/algo/intersection.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "modules/ext/ext.h"

namespace algo {

namespace {

// Candles per leaf of the index's tree.
constexpr size_t kLeaf = 16;
constexpr double kInf = std::numeric_limits<double>::infinity();

// The points of one candle against one line, in the order the candle-by-candle test adds them.
// x is the candle's open time; the caller has checked the line's span and the candle.
template <typename Add>
void TestCandle(const market::Candle& c, const base::Line& l,
                settings::PredictionIntersectionType mode, Add&& add) {
  const double x = static_cast<double>(c.OpenTs);
  // Summed as doubles: hub times may be anything, and exact sums of real times are the same.
  const double mid = (x + static_cast<double>(c.CloseTs)) * 0.5;
  const double lowTs = static_cast<double>(c.LowTs);
  const double highTs = static_cast<double>(c.HighTs);
  const double low = static_cast<double>(c.LowPrice);
  const double high = static_cast<double>(c.HighPrice);
  const double open = static_cast<double>(c.OpenPrice);
  const double close = static_cast<double>(c.ClosePrice);
  const double pLow = ExtrapolatePrice(l, lowTs);
  if (mode == settings::IntersectionOn) {
    if (low <= pLow && pLow <= high) add(PredictionAlertItem{mid, ExtrapolatePrice(l, mid)});
    return;
  }
  const double pHigh = ExtrapolatePrice(l, highTs);
  if (low <= pLow && pLow <= open && pLow <= close) add(PredictionAlertItem{lowTs, pLow});
  if (pHigh <= high && pHigh >= open && pHigh >= close) add(PredictionAlertItem{highTs, pHigh});
}

bool InSpan(const base::Line& l, double x) { return l.Origin.X <= x && x <= l.Target.X; }

// Widens [lo, hi] by v; a NaN is no bound (it fails every comparison of the test).
void Widen(double& lo, double& hi, double v) {
  if (v < lo) lo = v;
  if (v > hi) hi = v;
}

}  // namespace

double ExtrapolatePrice(const base::Line& l, double t) {
  const base::Point& o = l.Origin;
  const base::Point& p = l.Target;
  return (t - o.X) / (p.X - o.X) * (p.Y - o.Y) + o.Y;
}

std::vector<PredictionAlertItem> GetPredictionIntersection(
    std::span<const base::Line> lines, std::span<const market::Candle> candles,
    settings::PredictionIntersectionType mode, int64_t nowMs) {
  std::vector<PredictionAlertItem> out;
  if (mode != settings::IntersectionOn && mode != settings::IntersectionShadows) return out;
  const int64_t now = ext::Module(nowMs, ext::kMinuteMs);
  auto add = [&](const PredictionAlertItem& a) { out.push_back(a); };
  for (const market::Candle& c : candles) {
    if (c.IsEmpty() || c.OpenTs == now) continue;
    const double x = static_cast<double>(c.OpenTs);
    for (const base::Line& l : lines) {
      if (InSpan(l, x)) TestCandle(c, l, mode, add);
    }
  }
  return out;
}

IntersectionIndex::IntersectionIndex(CandleList candles) : candles_(std::move(candles)) {
  if (candles_ == nullptr) candles_ = std::make_shared<const std::vector<market::Candle>>();
  const std::vector<market::Candle>& cs = *candles_;
  // Empty candles are never tested and take the time before them, so that the times of a
  // list in order stay in order.
  times_.reserve(cs.size());
  double t = -kInf;
  for (const market::Candle& c : cs) {
    if (!c.IsEmpty()) {
      const auto x = static_cast<double>(c.OpenTs);
      if (x < t) sorted_ = false;
      t = x;
    }
    times_.push_back(t);
  }
  const size_t blocks = (cs.size() + kLeaf - 1) / kLeaf;
  leaves_ = 1;
  while (leaves_ < blocks) leaves_ *= 2;
  tree_.assign(2 * leaves_, Bounds{kInf, -kInf, kInf, -kInf});
  for (size_t b = 0; b < blocks; ++b) {
    Bounds& n = tree_[leaves_ + b];
    const size_t end = std::min(cs.size(), (b + 1) * kLeaf);
    for (size_t i = b * kLeaf; i < end; ++i) {
      const market::Candle& c = cs[i];
      if (c.IsEmpty()) continue;  // never tested
      // A point lies at or above the low or the body, and at or below the high or the body.
      for (const float v : {c.LowPrice, c.HighPrice, c.OpenPrice, c.ClosePrice}) {
        Widen(n.lo, n.hi, static_cast<double>(v));
      }
      Widen(n.tmin, n.tmax, static_cast<double>(c.LowTs));
      Widen(n.tmin, n.tmax, static_cast<double>(c.HighTs));
    }
  }
  for (size_t i = leaves_ - 1; i >= 1; --i) {
    const Bounds& a = tree_[2 * i];
    const Bounds& b = tree_[2 * i + 1];
    tree_[i] = {std::min(a.lo, b.lo), std::max(a.hi, b.hi), std::min(a.tmin, b.tmin),
                std::max(a.tmax, b.tmax)};
  }
}

std::vector<PredictionAlertItem> IntersectionIndex::Find(std::span<const base::Line> lines,
                                                         settings::PredictionIntersectionType mode,
                                                         int64_t nowMs) const {
  const std::vector<market::Candle>& cs = *candles_;
  if (!sorted_) return GetPredictionIntersection(lines, cs, mode, nowMs);
  std::vector<PredictionAlertItem> out;
  if (mode != settings::IntersectionOn && mode != settings::IntersectionShadows) return out;
  const int64_t now = ext::Module(nowMs, ext::kMinuteMs);
  std::vector<Hit> hits;
  for (size_t li = 0; li < lines.size(); ++li) {
    const base::Line& l = lines[li];
    // The candles whose open time lies within the line's span.
    const auto first = std::partition_point(times_.begin(), times_.end(),
                                            [&](double x) { return !(l.Origin.X <= x); });
    const auto last =
        std::partition_point(first, times_.end(), [&](double x) { return x <= l.Target.X; });
    if (first == last) continue;
    search(l, li, static_cast<size_t>(first - times_.begin()),
           static_cast<size_t>(last - times_.begin()), mode, now, hits);
  }
  // By candle, then by line; one pair's points keep their order.
  std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
    return a.candle != b.candle ? a.candle < b.candle : a.line < b.line;
  });
  out.reserve(hits.size());
  for (const Hit& h : hits) out.push_back(h.item);
  return out;
}

// Walks the tree over the candles [first, last), leaving out every node whose candles the line
// cannot meet.
void IntersectionIndex::search(const base::Line& l, size_t line, size_t first, size_t last,
                               settings::PredictionIntersectionType mode, int64_t now,
                               std::vector<Hit>& hits) const {
  const std::vector<market::Candle>& cs = *candles_;
  const size_t firstLeaf = first / kLeaf;
  const size_t lastLeaf = (last - 1) / kLeaf;
  // Nodes as (index, its first leaf, its leaf count).
  struct Item {
    size_t node, leaf, width;
  };
  Item stack[64];
  size_t top = 0;
  stack[top++] = {1, 0, leaves_};
  while (top > 0) {
    const Item it = stack[--top];
    if (it.leaf > lastLeaf || it.leaf + it.width <= firstLeaf) continue;
    const Bounds& b = tree_[it.node];
    if (!(b.lo <= b.hi)) continue;  // no candle that could be tested
    const double p1 = ExtrapolatePrice(l, b.tmin);
    const double p2 = ExtrapolatePrice(l, b.tmax);
    if (std::isfinite(p1) && std::isfinite(p2) &&
        (std::max(p1, p2) < b.lo || std::min(p1, p2) > b.hi)) {
      continue;
    }
    if (it.width == 1) {
      const size_t from = std::max(first, it.leaf * kLeaf);
      const size_t to = std::min(last, (it.leaf + 1) * kLeaf);
      for (size_t i = from; i < to; ++i) {
        const market::Candle& c = cs[i];
        if (c.IsEmpty() || c.OpenTs == now) continue;
        TestCandle(c, l, mode, [&](const PredictionAlertItem& a) { hits.push_back({i, line, a}); });
      }
      continue;
    }
    const size_t half = it.width / 2;
    // The later half first, so the earlier is walked first.
    stack[top++] = {2 * it.node + 1, it.leaf + half, half};
    stack[top++] = {2 * it.node, it.leaf, half};
  }
}

}  // namespace algo
