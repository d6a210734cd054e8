// Readers that condense a time range of the weight store into a few prices: weight levels,
// smart merges and cluster zones.
#include <algorithm>
#include <cmath>
#include <limits>

#include "client/algo/weight/internal.h"
#include "client/algo/weight/weight.h"
#include "modules/ext/ext.h"

namespace weight {

using internal::ClampMinute;
using internal::kNaN;

namespace {

constexpr size_t kMaxLineLevels = 10;

// Folds x into the aggregate acc, each part weighted by the absolute value of its signed
// delta. A part without weight brings no price; when neither has weight the aggregate has
// no price (NaN) until a weighted part arrives.
void fold(Merge& acc, const Merge& x) {
  const double aw = std::fabs(acc.Delta);
  const double xw = std::fabs(x.Delta);
  const double den = aw + xw;
  if (den > 0) {
    const double num = (aw > 0 ? acc.WeightPrice * aw : 0.0) + (xw > 0 ? x.WeightPrice * xw : 0.0);
    acc.WeightPrice = num / den;
  } else {
    acc.WeightPrice = kNaN;
  }
  acc.Delta += x.Delta;
}

// Zero counts as positive.
bool positive(double d) { return d >= 0; }

// Folds consecutive items of the same sign into runs. A run closed by an item of the other
// sign takes that item's time; the last run keeps its own first time.
template <typename Get>
std::vector<Merge> foldRuns(size_t count, Get get) {
  std::vector<Merge> out;
  if (count == 0) return out;
  Merge run = get(0);
  for (size_t i = 1; i < count; ++i) {
    const Merge x = get(i);
    if (positive(x.Delta) == positive(run.Delta)) {
      fold(run, x);
    } else {
      out.push_back({x.TS, run.WeightPrice, run.Delta});
      run = x;
    }
  }
  out.push_back(run);
  return out;
}

// Start minute of m's bucket of width tf, laid out from the grid's anchor minute, in
// wrapping 32-bit arithmetic as the stored minutes are.
int32_t bucketOf(int32_t m, int32_t tf) {
  const auto shifted =
      static_cast<int32_t>(static_cast<uint32_t>(m) - static_cast<uint32_t>(kAnchorMinute));
  const int32_t floored = shifted / tf * tf;
  return static_cast<int32_t>(static_cast<uint32_t>(floored) +
                              static_cast<uint32_t>(kAnchorMinute));
}

}  // namespace

// ---- weight levels ---------------------------------------------------------------------------

int64_t Weight::getCrocchairIdx(int32_t minute) const {
  int64_t a = 0, b = static_cast<int64_t>(wTime_.size());
  while (a < b) {
    const int64_t mid = a + (b - a) / 2;
    if (wTime_[static_cast<size_t>(mid)].TSMin < minute) {
      a = mid + 1;
    } else {
      b = mid;
    }
  }
  if (a < static_cast<int64_t>(wTime_.size()) && wTime_[static_cast<size_t>(a)].TSMin == minute)
    return a;
  return -1;
}

std::vector<WeightLevel> Weight::getWeightLevel(int64_t from, int64_t to, int64_t crossTS,
                                                bool showCrosshair, int64_t firstValid,
                                                const Series& s, LevelRuns& runs) const {
  const int64_t now = ext::Timestamp();
  const int32_t fromMin = ClampMinute(ext::Module(from, ext::kMinuteMs) / ext::kMinuteMs);
  const int32_t toMin =
      ClampMinute(ext::Module(std::min(to, now), ext::kMinuteMs) / ext::kMinuteMs);
  const Range r = getRangeIndicesOnePass(fromMin, toMin);
  if (r.hi < r.lo) return {};
  const auto n = static_cast<int64_t>(s.size());
  auto delta = [&](int64_t i) { return s[static_cast<size_t>(i)].Delta; };
  auto level = [&](int64_t i, bool isLine) {
    const WeightDma& v = s[static_cast<size_t>(i)];
    return WeightLevel{static_cast<int64_t>(wTime_[static_cast<size_t>(i)].TSMin) * ext::kMinuteMs,
                       v.WeightPrice, v.Delta, isLine};
  };
  // The run from i: to the last entry of the same sign, followed past the range's end; its
  // extreme is recorded and the entry after it returned.
  std::vector<WeightLevel> levels;
  auto walkRun = [&](int64_t i) {
    const bool up = delta(i) > 0;
    int64_t best = i;
    int64_t j = i;
    while (j + 1 < n) {
      const double next = delta(j + 1);
      if (up ? !(next > 0) : !(next < 0)) break;
      ++j;
      if (up ? next > delta(best) : next < delta(best)) best = j;
    }
    levels.push_back(level(best, true));
    return j + 1;
  };

  int64_t i = std::max(r.lo, firstValid);
  // The kept runs stand for the entries they cover: a run the range starts inside is walked
  // from the range's start, the whole runs after it are picked by strength, and the entries
  // after the covered ones are walked.
  runs.Sync(s, s.TakeWrittenFrom());
  const std::vector<LevelRuns::Run>& kept = runs.Runs();
  if (i <= r.hi && i < runs.Covered()) {
    size_t k = runs.RunAtOrAfter(i);
    if (k < kept.size() && kept[static_cast<size_t>(k)].first < i) {
      walkRun(i);
      ++k;
    }
    // The whole runs that start within the range.
    const auto past =
        std::partition_point(kept.begin() + static_cast<std::ptrdiff_t>(k), kept.end(),
                             [&](const LevelRuns::Run& run) { return run.first <= r.hi; });
    const auto end = static_cast<size_t>(past - kept.begin());
    if (end > k) {
      for (size_t x : runs.Strongest(k, end - 1, kMaxLineLevels)) {
        levels.push_back(level(kept[x].extreme, true));
      }
    }
    i = runs.Covered();
  }
  while (i <= r.hi) {
    const double d = delta(i);
    if (!(d > 0) && !(d < 0)) {
      ++i;
      continue;
    }
    i = walkRun(i);
  }

  // Among equal magnitudes the older level survives the cut.
  std::stable_sort(levels.begin(), levels.end(), [](const WeightLevel& a, const WeightLevel& b) {
    return std::fabs(a.Delta) > std::fabs(b.Delta);
  });
  if (levels.size() > kMaxLineLevels) levels.resize(kMaxLineLevels);
  std::stable_sort(levels.begin(), levels.end(),
                   [](const WeightLevel& a, const WeightLevel& b) { return a.TS < b.TS; });

  // Only computed, weighted values are handed out as prices: an entry before the first valid
  // index holds nothing of the current series.
  auto priced = [&](int64_t k) {
    return k >= firstValid && !std::isnan(s[static_cast<size_t>(k)].WeightPrice);
  };
  if (showCrosshair) {
    const int32_t cm = ClampMinute(ext::Module(crossTS, ext::kMinuteMs) / ext::kMinuteMs);
    const int64_t k = getCrocchairIdx(cm);
    if (k >= 0 && priced(k)) levels.push_back(level(k, false));
  }
  if (priced(r.hi)) levels.push_back(level(r.hi, false));
  return levels;
}

std::vector<WeightLevel> Weight::GetDmaLevels(int twin, int64_t from, int64_t to, int64_t crossTS,
                                              bool showCrosshair) const {
  const auto i = static_cast<size_t>(twin);
  std::lock_guard lock(mu_);
  const Dma& d = dma_.at(i);
  if (!d.complete) return {};
  return getWeightLevel(from, to, crossTS, showCrosshair, d.firstValid, d.values, runsDma_[i]);
}

std::vector<WeightLevel> Weight::GetAbsorbLevels(int64_t from, int64_t to, int64_t crossTS,
                                                 bool showCrosshair) const {
  std::lock_guard lock(mu_);
  if (!absorbComplete_) return {};
  return getWeightLevel(from, to, crossTS, showCrosshair, lIdxAbsorb_, wAbs_, runsAbs_);
}

// ---- smart merges ----------------------------------------------------------------------------

std::vector<Merge> Weight::getSmartMerge(int64_t from, int64_t to, int64_t tf) const {
  if (wTime_.empty()) return {};
  const Range r =
      getRangeIndicesOnePass(ClampMinute(from / ext::kMinuteMs), ClampMinute(to / ext::kMinuteMs));
  if (r.hi < r.lo) return {};
  const auto lo = static_cast<size_t>(r.lo);
  const auto count = static_cast<size_t>(r.hi - r.lo + 1);
  auto entry = [&](size_t i) {
    const WeightData& e = wData_[lo + i];
    return Merge{wTime_[lo + i].TSMin, static_cast<double>(e.WeightPrice),
                 static_cast<double>(e.Delta)};
  };
  // A width below one minute means no buckets; one wider than the 32-bit minutes holds all.
  if (tf <= 1) return foldRuns(count, entry);
  const auto width =
      static_cast<int32_t>(std::min<int64_t>(tf, std::numeric_limits<int32_t>::max()));

  std::vector<Merge> buckets;
  Merge cur = entry(0);
  cur.TS = bucketOf(cur.TS, width);
  for (size_t i = 1; i < count; ++i) {
    Merge x = entry(i);
    x.TS = bucketOf(x.TS, width);
    if (x.TS == cur.TS) {
      fold(cur, x);
    } else {
      buckets.push_back(cur);
      cur = x;
    }
  }
  buckets.push_back(cur);
  return foldRuns(buckets.size(), [&](size_t i) { return buckets[i]; });
}

std::array<Merge, 3> Weight::GetSmartLevel(int64_t from, int64_t to, int64_t tf) const {
  std::lock_guard lock(mu_);
  const std::vector<Merge> merges = getSmartMerge(from, to, tf);
  std::array<Merge, 3> top{};
  // Newest first, replacing only on a strictly larger magnitude: the newer of equals wins.
  // A run without weight (delta 0, possibly no price) never gets a place.
  for (auto it = merges.rbegin(); it != merges.rend(); ++it) {
    const double a = std::fabs(it->Delta);
    if (!(a > std::fabs(top[2].Delta))) continue;
    if (a > std::fabs(top[0].Delta)) {
      top[2] = top[1];
      top[1] = top[0];
      top[0] = *it;
    } else if (a > std::fabs(top[1].Delta)) {
      top[2] = top[1];
      top[1] = *it;
    } else {
      top[2] = *it;
    }
  }
  return top;
}

// ---- cluster zones ---------------------------------------------------------------------------

std::vector<settings::ClusterItem> Weight::CalcClusterZones(
    int64_t from, int64_t to, std::vector<settings::ClusterItem> items) const {
  std::lock_guard lock(mu_);
  const Range r =
      getRangeIndicesOnePass(ClampMinute(from / ext::kMinuteMs), ClampMinute(to / ext::kMinuteMs));
  for (int64_t i = r.lo; i <= r.hi; ++i) {
    const WeightData& e = wData_[static_cast<size_t>(i)];
    const double wp = e.WeightPrice;
    const double d = e.Delta;
    for (settings::ClusterItem& item : items) {
      if (item.PriceBegin < wp && wp < item.PriceEnd) {
        item.Delta += d;
        item.DeltaQuote += wp * d;
      }
    }
  }
  return items;
}

}  // namespace weight
