/*
 * Builds one zigzag tracker's prediction lines and counts each line's hits, either from scratch
 * (BuildPrediction) or step by step through PredictionCache. PredictionLines slides a window of
 * five extremums, and GroupLine turns each window into one line. LineHits extends a line back to
 * the oldest extremum, and CountHits tests each extremum against it. Under its mutex, the cache
 * keeps the lines and hits of the settled extremums. On each call it adds the lines and hits of
 * the unsettled tail to a copy only. The kept state grows only while the generation, the band and
 * the settled prefix stay the same.
 */
#include "client/algo/prediction.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <limits>

#include "client/algo/algo.h"
#include "client/algo/settings/settings.h"
#include "modules/ext/ext.h"

namespace algo {

namespace {

// GroupLine starts every item's prices with this value and keeps it where no slope exists.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Narrows v to a float when it is a finite number within the float range (narrowing anything
// else is undefined).
bool NarrowFinite(double v, float& out) {
  // The range test has to come before the cast, because converting a double beyond the float range
  // is undefined.
  if (!std::isfinite(v) || std::fabs(v) > static_cast<double>(FLT_MAX)) return false;
  out = static_cast<float>(v);
  return std::isfinite(out);
}

// The line of the group e[i-4..i]; Undefined when it has no slope.
PredictionItem GroupLine(const ExtremumItem& e0, const ExtremumItem& e1, const ExtremumItem& e2,
                         const ExtremumItem& e3, const ExtremumItem& e4) {
  // e0 is the newest extremum and e1 the one before it. The line starts at e0's time and keeps
  // e1's time and price as its reference. If the end time overflows, ToTS saturates, but ok then
  // marks the item Undefined.
  PredictionItem out = NewPredictionItem(e1.CompleteTS, e1.Price, e0.CompleteTS, kNaN, 0, kNaN);
  bool ok = !__builtin_add_overflow(e0.CompleteTS, kPredictionSpanMs, &out.ToTS);
  if (!ok) out.ToTS = std::numeric_limits<int64_t>::max();

  const float a1 = std::fabs(e1.WeightDelta);
  const float a2 = std::fabs(e2.WeightDelta);
  const float a3 = std::fabs(e3.WeightDelta);
  const float a4 = std::fabs(e4.WeightDelta);
  // The base price is the mean WeightPrice of e1..e3, weighted by |WeightDelta|. If all three
  // weights are zero it is NaN, and the item becomes Undefined below.
  const float wp =
      (a1 * e1.WeightPrice + a2 * e2.WeightPrice + a3 * e3.WeightPrice) / (a1 + a2 + a3);
  const double d3 = static_cast<double>(a3);
  const double d4 = static_cast<double>(a4);
  const double tw =
      (static_cast<double>(e3.CompleteTS) * d3 + static_cast<double>(e4.CompleteTS) * d4) /
      (d3 + d4);
  ok = ok && std::isfinite(wp) && std::isfinite(tw);

  int64_t tm = 0;
  int64_t den = 0;
  int64_t ahead = 0;
  // tm is the midpoint of the weighted mean time tw and e4's time, and den, the distance from that
  // base time to e1, divides the slope. Example: tw 500 and e4 at 700 give tm 600, and e1 at 1000
  // gives den 400.
  ok = ok && !__builtin_add_overflow(ext::ToInt64(tw), e4.CompleteTS, &tm);
  tm /= 2;
  ok = ok && !__builtin_sub_overflow(e1.CompleteTS, tm, &den) && den != 0 &&
       !__builtin_sub_overflow(e0.CompleteTS, e1.CompleteTS, &ahead);
  if (!ok) {
    out.Undefined = true;
    return out;
  }
  // The line runs through (tm, wp) and e1. from is its price at e0's time, ahead ms after e1, and
  // to is its price kPredictionSpanMs later. Example: e1 price 10, wp 8 and den 400 give slope
  // 0.005, and with e0 400 ms after e1, from is 12.
  const double slope = static_cast<double>(e1.Price - wp) / static_cast<double>(den);
  float from = 0;
  float to = 0;
  ok = NarrowFinite(static_cast<double>(e1.Price) + slope * static_cast<double>(ahead), from) &&
       NarrowFinite(static_cast<double>(from) + slope * static_cast<double>(kPredictionSpanMs), to);
  if (!ok) {
    out.Undefined = true;
    return out;
  }
  out.FromPrice = from;
  out.ToPrice = to;
  return out;
}

}  // namespace

base::Point PredictionItem::Origin() const {
  return {static_cast<double>(FromTS), static_cast<double>(FromPrice)};
}

base::Point PredictionItem::Target() const {
  return {static_cast<double>(ToTS), static_cast<double>(ToPrice)};
}

base::Line PredictionItem::Line() const { return {Origin(), Target()}; }

PredictionItem NewPredictionItem(int64_t rtFromTS, float rtFromPrice, int64_t fromTS,
                                 float fromPrice, int64_t toTS, float toPrice) {
  PredictionItem p;
  p.RTFromTS = rtFromTS;
  p.RTFromPrice = rtFromPrice;
  p.FromTS = fromTS;
  p.FromPrice = fromPrice;
  p.ToTS = toTS;
  p.ToPrice = toPrice;
  return p;
}

std::vector<PredictionItem> PredictionLines(std::span<const ExtremumItem> e) {
  std::vector<PredictionItem> out;
  // Line i comes from the window e[i..i+4], so n extremums give n - 4 lines.
  if (e.size() < 5) return out;
  out.reserve(e.size() - 4);
  for (size_t i = 4; i < e.size(); ++i) {
    out.push_back(GroupLine(e[i], e[i - 1], e[i - 2], e[i - 3], e[i - 4]));
  }
  return out;
}

int64_t CountHits(std::span<const ExtremumItem> items, double x1, double y1, double x2, double y2,
                  float band) {
  const double lo = std::min(x1, x2);
  const double hi = std::max(x1, x2);
  // band is in percent: band 2 gives b 0.02, so a line price of 100 accepts item prices from 98 to
  // 102.
  const double b = static_cast<double>(band) / 100;
  int64_t n = 0;
  for (const ExtremumItem& it : items) {
    const double t = static_cast<double>(it.TS);
    if (t < lo || t > hi) continue;
    const double l = y1 + (y2 - y1) * (t - x1) / (x2 - x1);
    const double p = static_cast<double>(it.Price);
    if (p >= l * (1 - b) && p <= l * (1 + b)) ++n;
  }
  return n;
}

namespace {

// Index of the oldest extremum of the group of depth count among n: the last 2 * count + 4,
// all of them for count 0 or a depth too large for that, none for a negative one.
size_t GroupStart(size_t n, int64_t count) {
  if (count == 0) return 0;
  int64_t k = 0;
  // The line of the window starting at extremum s is line s, so depth count needs the last 2 *
  // count + 4 extremums. Example: n 20 and count 3 give k 10 and start 10. An overflow of k for a
  // positive count takes all.
  if (__builtin_mul_overflow(count, int64_t{2}, &k) || __builtin_add_overflow(k, int64_t{4}, &k)) {
    return count > 0 ? 0 : n;
  }
  if (k < 0) return n;
  return static_cast<uint64_t>(k) < n ? n - static_cast<size_t>(k) : 0;
}

// The hits of p among items, on its backward extension to x1.
int64_t LineHits(std::span<const ExtremumItem> items, const PredictionItem& p, double x1,
                 float band) {
  if (p.Undefined) return 0;
  const double from = static_cast<double>(p.FromTS);
  const double fromPrice = static_cast<double>(p.FromPrice);
  // For items defined by GroupLine, ToTS - FromTS is kPredictionSpanMs. y1 is the line's price at
  // x1, the oldest extremum's time, so every extremum up to the line's start is tested.
  const double s =
      (static_cast<double>(p.ToPrice) - fromPrice) / static_cast<double>(p.ToTS - p.FromTS);
  const double y1 = fromPrice + s * (x1 - from);
  return CountHits(items, x1, y1, from, fromPrice, band);
}

// Extends `lines`, the lines of the groups from extremum `first` on taking in the first
// `covered` items of all, to take in all of them: the newer items add to their hits, and the
// groups that end among them add their lines, counted in full.
void AddLines(std::vector<PredictionItem>& lines, std::span<const ExtremumItem> all, size_t covered,
              double x1, float band, size_t first) {
  const std::span<const ExtremumItem> added = all.subspan(covered);
  // CountHits tests each item on its own, so hit counts add up over disjoint sets of items, and an
  // existing line only needs the newer items.
  for (PredictionItem& p : lines) p.CountHits += LineHits(added, p, x1, band);
  // New groups end at item covered or later, so they start at covered - 4. The guard keeps the
  // unsigned value from wrapping, and first keeps groups before the depth's start out. Example:
  // covered 10 and first 0 give from 6, whose window 6..10 is the first new line.
  const size_t from = std::max(covered >= 4 ? covered - 4 : 0, first);
  const size_t firstNew = lines.size();
  const std::vector<PredictionItem> fresh = PredictionLines(all.subspan(from));
  lines.insert(lines.end(), fresh.begin(), fresh.end());
  for (size_t i = firstNew; i < lines.size(); ++i) {
    lines[i].CountHits = LineHits(all, lines[i], x1, band);
  }
}

float Band(float deviation, float filterDeviation) {
  // Example: deviation 1 with the default filter deviation 10 gives a band of 0.1 percent, so a
  // line price of 100 accepts 99.9 to 100.1.
  return deviation / EffectiveFilterDeviation(filterDeviation);
}

}  // namespace

Prediction BuildPrediction(std::span<const ExtremumItem> all, float deviation, int64_t count,
                           float filterDeviation) {
  Prediction out{deviation, {}};
  out.Predictions = PredictionLines(all.subspan(GroupStart(all.size(), count)));
  // x1 needs an oldest extremum; an empty list has already produced no lines.
  if (all.empty()) return out;
  const float band = Band(deviation, filterDeviation);
  const double x1 = static_cast<double>(all.front().TS);
  for (PredictionItem& p : out.Predictions) p.CountHits = LineHits(all, p, x1, band);
  return out;
}

Prediction PredictionCache::Get(std::span<const ExtremumItem> all, size_t settled,
                                uint64_t generation, float deviation, int64_t count,
                                float filterDeviation) {
  const float band = Band(deviation, filterDeviation);
  settled = std::min(settled, all.size());
  std::lock_guard lk(mu_);
  // The kept lines are dropped on a reset, when fewer items are settled than were taken in, or
  // when the band changed. The band is compared bitwise, so a NaN band equals its earlier NaN
  // instead of forcing a recount on every call.
  if (generation != generation_ || settled < covered_ ||
      std::bit_cast<uint32_t>(band) != std::bit_cast<uint32_t>(band_)) {
    generation_ = generation;
    band_ = band;
    covered_ = 0;
    lines_.clear();
  }
  // x1 is the oldest extremum's time, which an append-only tracker keeps, so hits counted on
  // earlier calls stay valid.
  const double x1 = all.empty() ? 0 : static_cast<double>(all.front().TS);
  // Line i is drawn through extremums i..i+4, so a group from extremum s has the lines from s.
  const size_t start = GroupStart(all.size(), count);
  // The cache keeps every line (depth 0, first 0); the depth only selects which lines are
  // returned.
  if (settled > covered_) {
    const std::span<const ExtremumItem> kept = all.first(settled);
    AddLines(lines_, kept, covered_, x1, band, 0);
    covered_ = settled;
  }
  Prediction out{deviation, {}};
  // Line i starts at extremum i, so the lines from start are the kept lines from index start. If
  // start lies beyond them, none are copied, and AddLines creates the lines from start.
  out.Predictions.assign(
      lines_.begin() + static_cast<std::ptrdiff_t>(std::min(start, lines_.size())), lines_.end());
  // The unsettled tail is added only to the copy, so an extremum that is taken back leaves no
  // trace in lines_.
  if (all.size() > covered_) AddLines(out.Predictions, all, covered_, x1, band, start);
  return out;
}

Prediction Algo::GetPrediction(float deviation, int64_t count, float filterDeviation) const {
  const Reader r = Read();
  // predictions_[i] is the cache of tracker extremums_[i]. The first tracker whose deviation
  // exactly equals the requested one is used; if none matches, the prediction is empty.
  for (size_t i = 0; i < extremums_.size(); ++i) {
    const Extremum& t = *extremums_[i];
    if (t.Deviation() != deviation) continue;
    return predictions_[i]->Get(t.Extremums(), t.Settled(), t.Generation(), deviation, count,
                                filterDeviation);
  }
  return Prediction{deviation, {}};
}

}  // namespace algo
