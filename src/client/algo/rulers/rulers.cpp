/*
 * Computes the delta profile of each ruler over price bands and writes it back into the live list.
 * ComputeClusters works on a copy: for each due ruler with finite points, it builds bands, asks
 * the weight store for their deltas over the ruler's minutes, stamps and sums them, and decides
 * with Freezes whether the profile is final. ApplyClusters then matches the results to rulers by
 * identifier and kind. SetAutoRulers and UnfreezeAll edit the list directly.
 */
#include "client/algo/rulers/rulers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "modules/ext/ext.h"

namespace rulers {

bool FinitePoints(const base::Line& l) {
  return std::isfinite(l.Origin.X) && std::isfinite(l.Origin.Y) && std::isfinite(l.Target.X) &&
         std::isfinite(l.Target.Y);
}

double ClampClusterZones(double zones) {
  // A NaN or infinite count falls back to the default; otherwise 35 becomes 20 and -3 becomes 0.
  if (!std::isfinite(zones)) return kDefaultClusterZones;
  return std::clamp(zones, 0.0, kMaxClusterZones);
}

std::vector<settings::ClusterItem> Bands(double priceA, double priceB, double zones) {
  zones = ClampClusterZones(zones);
  const double lo = std::min(priceA, priceB);
  const double hi = std::max(priceA, priceB);
  std::vector<settings::ClusterItem> out;
  if (zones != 0) {
    // Example: prices 110 and 100 with zones 5 give step 2 and bands [100,102] up to [108,110].
    // The bounds come from a running sum, so the last end may differ from hi by rounding.
    const double step = (hi - lo) / zones;
    const int64_t n = ext::ToInt64(zones);
    out.reserve(static_cast<size_t>(n));
    double b = lo;
    for (int64_t k = 0; k < n; ++k) {
      out.push_back({b, b + step, 0, 0});
      b += step;
    }
    return out;
  }
  // u is one percent of the span; the first band starts exactly at lo and the last ends exactly at
  // hi. Example: 100 to 200 gives [100,123.6], [123.6,138.2] and so on up to [176.6,200].
  const double u = (hi - lo) / 100;
  constexpr size_t kBands = std::size(kFiboBounds) - 1;
  out.reserve(kBands);
  for (size_t k = 0; k < kBands; ++k) {
    const double begin = k == 0 ? lo : lo + kFiboBounds[k] * u;
    const double end = k + 1 == kBands ? hi : lo + kFiboBounds[k + 1] * u;
    out.push_back({begin, end, 0, 0});
  }
  return out;
}

bool Freezes(int64_t nowMs, int64_t right, bool toolIdle) {
  int64_t next = 0;
  // A right end so late that adding a minute overflows never freezes. Example: right at 60000
  // freezes once now reaches 120000 and no ruler is being drawn.
  if (__builtin_add_overflow(right, ext::kMinuteMs, &next)) return false;
  return toolIdle && nowMs >= next;
}

bool Due(const settings::Cluster& c, int64_t nowMs) {
  if (c.DontUpdate) return false;
  // A stamp after now means the clock was put back since: waiting for it would hold the
  // clusters for as long as the step.
  if (nowMs < c.LastUpdateTS) return true;
  int64_t next = 0;
  // A stamp too late to add the step to is treated as not due.
  if (__builtin_add_overflow(c.LastUpdateTS, kRefreshMs, &next)) return false;
  return nowMs >= next;
}

std::vector<ClusterResult> ComputeClusters(std::span<const settings::RulerDraw> rulers,
                                           const weight::Weight& w, double zones, int64_t nowMs,
                                           bool toolIdle) {
  std::vector<ClusterResult> out;
  for (const settings::RulerDraw& r : rulers) {
    if (!Due(r.Cluster, nowMs) || !FinitePoints(r.Line)) continue;
    ClusterResult res{r.ID, r.IsAuto, r.Line, r.Cluster, r.ClusterX};
    settings::Cluster& c = res.Cluster;
    // The result keeps the ruler's line as copied, so ApplyClusters can tell whether the line has
    // moved since.
    c.LastUpdateTS = nowMs;
    const auto [left, right] = r.GetLeftRightModuleTS();
    // left and right are the minute floors of the two ends, so the profile covers whole minutes.
    c.Items = w.CalcClusterZones(left, right, Bands(r.Line.Origin.Y, r.Line.Target.Y, zones));
    c.SummDelta = 0;
    c.SummDeltaQuote = 0;
    for (const settings::ClusterItem& it : c.Items) {
      c.SummDelta += it.Delta;
      c.SummDeltaQuote += it.DeltaQuote;
    }
    res.ClusterX = static_cast<double>(right);
    c.DontUpdate = Freezes(nowMs, right, toolIdle);
    out.push_back(std::move(res));
  }
  return out;
}

void ApplyClusters(std::vector<settings::RulerDraw>& rulers,
                   std::span<const ClusterResult> results) {
  // Identifiers from a hand-edited file may repeat: each ruler takes one result at most,
  // preferring the one computed for its current line. The rulers are looked up by identifier
  // and kind in an index sorted once, in list order within one identity.
  std::vector<size_t> order(rulers.size());
  // order holds ruler indices sorted by (ID, IsAuto) and then by position. lower_bound finds the
  // first ruler of an identity, and the loop walks its duplicates in list order.
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  const auto key = [&](size_t i) { return std::pair{rulers[i].ID, rulers[i].IsAuto}; };
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return key(a) != key(b) ? key(a) < key(b) : a < b; });
  // taken keeps a ruler from receiving two results when identifiers repeat.
  std::vector<bool> taken(rulers.size(), false);
  auto find = [&](const ClusterResult& res, bool sameLine) -> settings::RulerDraw* {
    const std::pair want{res.ID, res.IsAuto};
    auto it =
        std::lower_bound(order.begin(), order.end(), want,
                         [&](size_t i, const std::pair<int64_t, bool>& k) { return key(i) < k; });
    for (; it != order.end() && key(*it) == want; ++it) {
      const size_t i = *it;
      if (taken[i]) continue;
      if (sameLine && !(rulers[i].Line == res.Line)) continue;
      taken[i] = true;
      return &rulers[i];
    }
    return nullptr;
  };
  std::vector<const ClusterResult*> moved;
  // Exact line matches are placed first, so a result whose ruler has moved cannot take a duplicate
  // that another result matches by line.
  for (const ClusterResult& res : results) {
    if (settings::RulerDraw* r = find(res, true)) {
      r->Cluster = res.Cluster;
      r->ClusterX = res.ClusterX;
    } else {
      moved.push_back(&res);
    }
  }
  for (const ClusterResult* res : moved) {
    if (settings::RulerDraw* r = find(*res, false)) {
      r->Cluster = res->Cluster;
      // The profile was computed for the old line, so it stays unfrozen even if Freezes marked it
      // final.
      r->Cluster.DontUpdate = false;
      r->ClusterX = res->ClusterX;
    }
  }
}

void UnfreezeAll(std::vector<settings::RulerDraw>& rulers) {
  for (settings::RulerDraw& r : rulers) r.Cluster.DontUpdate = false;
}

void SetAutoRulers(std::vector<settings::RulerDraw>& rulers, bool add, const base::Line& left,
                   const base::Line& right) {
  // The old automatic rulers are removed first, so their IDs do not count toward top.
  std::erase_if(rulers, [](const settings::RulerDraw& r) { return r.IsAuto; });
  if (!add) return;
  int64_t top = 0;
  // top starts at 0, so with no rulers, or only negative IDs, the new rulers are numbered 1 and 2.
  for (const settings::RulerDraw& r : rulers) top = std::max(top, r.ID);
  // Keeps the two new numbers in range even after a hand-edited file's largest value.
  top = std::min(top, std::numeric_limits<int64_t>::max() - 2);
  settings::RulerDraw a;
  a.ID = top + 1;
  a.Line = left;
  a.IsAuto = true;
  // b is copied from a, so it is also automatic and has an empty profile.
  settings::RulerDraw b = a;
  b.ID = top + 2;
  b.Line = right;
  rulers.push_back(a);
  rulers.push_back(b);
}

}  // namespace rulers
