#include "client/algo/weight/weight.h"

#include <algorithm>
#include <cmath>

#include "client/algo/weight/internal.h"
#include "modules/ext/ext.h"

namespace weight {

using internal::ClampMinute;
using internal::kNaN;

namespace {

using Data = ChunkedList<WeightData>;

// A sliding sum that has fallen below this share of its peak has lost too many bits to
// cancellation and is summed afresh.
constexpr double kCancellation = 0x1p-20;

using internal::Sums;

inline void addEntry(Sums& s, const WeightData& e) {
  if (e.Delta == 0.0f) return;
  const double d = e.Delta;
  const double ad = std::fabs(d);
  s.wabs += static_cast<double>(e.WeightPrice) * ad;
  s.abs += ad;
  s.delta += d;
  ++s.nonZero;
}

inline void removeEntry(Sums& s, const WeightData& e) {
  if (e.Delta == 0.0f) return;
  const double d = e.Delta;
  const double ad = std::fabs(d);
  s.wabs -= static_cast<double>(e.WeightPrice) * ad;
  s.abs -= ad;
  s.delta -= d;
  --s.nonZero;
}

WeightDma valueOf(const Sums& s) {
  if (s.nonZero == 0 || !(s.abs > 0)) return {kNaN, 0.0};
  return {s.wabs / s.abs, s.delta};
}

// Sums of the entries first ... last (inclusive) in four interleaved lanes, so the three
// dependency chains do not bound a long window. The order is fixed by the window alone, so
// the same window always gives the same bits.
Sums sumRange(const Data& data, size_t first, size_t last) {
  Sums lane[4];
  size_t j = 0;
  data.forSpans(first, last + 1, [&](const WeightData* p, size_t count) {
    size_t k = 0;
    for (; k < count && (j & 3) != 0; ++k, ++j) addEntry(lane[j & 3], p[k]);
    Sums a = lane[0], b = lane[1], c = lane[2], d = lane[3];
    for (; k + 4 <= count; k += 4, j += 4) {
      addEntry(a, p[k]);
      addEntry(b, p[k + 1]);
      addEntry(c, p[k + 2]);
      addEntry(d, p[k + 3]);
    }
    lane[0] = a, lane[1] = b, lane[2] = c, lane[3] = d;
    for (; k < count; ++k, ++j) addEntry(lane[j & 3], p[k]);
  });
  Sums s;
  s.wabs = (lane[0].wabs + lane[1].wabs) + (lane[2].wabs + lane[3].wabs);
  s.abs = (lane[0].abs + lane[1].abs) + (lane[2].abs + lane[3].abs);
  s.delta = (lane[0].delta + lane[1].delta) + (lane[2].delta + lane[3].delta);
  s.nonZero = lane[0].nonZero + lane[1].nonZero + lane[2].nonZero + lane[3].nonZero;
  return s;
}

// The window of entries l ... r (empty when l > r), moved leftwards one end at a time.
class Window {
 public:
  // The first window's sums: entries l ... r - 1 summed, then entry r added, the same way
  // the live update of entry r does it.
  Window(const Data& data, int64_t l, int64_t r, const Sums& base) : data_(data), l_(l), r_(r) {
    sums_ = base;
    if (l_ <= r_) addEntry(sums_, data_[at(r_)]);
    peak_ = sums_.abs;
  }

  int64_t left() const { return l_; }
  bool empty() const { return l_ > r_; }
  double metric(bool quote) const { return quote ? sums_.wabs : sums_.abs; }
  WeightDma value() const { return valueOf(sums_); }

  void pushLeft() {
    --l_;
    addEntry(sums_, data_[at(l_)]);
    peak_ = std::max(peak_, sums_.abs);
  }

  void popRight() {
    removeEntry(sums_, data_[at(r_)]);
    --r_;
    if (sums_.nonZero == 0) {
      sums_ = Sums{};  // no residue survives an emptied window
      peak_ = 0;
    } else if (sums_.abs < peak_ * kCancellation) {
      sums_ = sumRange(data_, at(l_), at(r_));
      peak_ = sums_.abs;
    }
  }

 private:
  static size_t at(int64_t i) { return static_cast<size_t>(i); }

  const Data& data_;
  int64_t l_;
  int64_t r_;
  Sums sums_;
  double peak_ = 0;
};

WeightData entryOf(const market::Candle& c) {
  // A minute whose numbers are not finite keeps its place but carries no weight, and no
  // price unless its own price is finite.
  float delta = c.BuyFlow - c.SellFlow;
  float price = c.WeightPrice;
  if (!std::isfinite(delta)) delta = 0.0f;
  if (!std::isfinite(price)) {
    price = std::numeric_limits<float>::quiet_NaN();
    delta = 0.0f;
  }
  return {price, delta};
}

int32_t minuteOf(int64_t openTs) {
  // Modular narrowing, as the stored minute has always been 32 bits wide.
  return static_cast<int32_t>(openTs / ext::kMinuteMs);
}

WeightDma rawOf(const WeightData& e) {
  return {static_cast<double>(e.WeightPrice), static_cast<double>(e.Delta)};
}

}  // namespace

std::shared_ptr<Weight> NewWeight() { return std::make_shared<Weight>(); }

// ---- rebuild and live candles ----------------------------------------------------------------

void Weight::SetCandles(std::span<const market::Candle> candles) {
  const std::span<const market::Candle> one[] = {candles};
  SetCandles(one);
}

void Weight::SetCandles(std::span<const std::span<const market::Candle>> pieces) {
  // Built in a store of its own without this one's lock, then swapped in whole: a reader or
  // a setter waits for the swap, not for the rebuild.
  Weight built;
  {
    std::lock_guard lock(mu_);
    built.settings() = settings();
  }
  {
    std::lock_guard lock(built.mu_);
    built.fill(pieces);
  }
  std::lock_guard lock(mu_);
  auto mine = data();
  auto theirs = built.data();
  mine.swap(theirs);
  // A setting changed while the store was built: the series follow the new values.
  if (built.settings() != settings()) calcSeries();
}

void Weight::fill(std::span<const std::span<const market::Candle>> pieces) {
  size_t keep = 0;
  for (const auto& piece : pieces) keep += piece.size();
  wTime_.clear(keep);
  wData_.clear(keep);
  for (Dma& d : dma_) d.values.clear(keep);
  wAbs_.clear(keep);
  for (const auto& piece : pieces) {
    for (const market::Candle& c : piece) {
      if (c.IsEmpty()) continue;
      wTime_.push_back({minuteOf(c.OpenTs)});
      wData_.push_back(entryOf(c));
      for (Dma& d : dma_) d.values.push_back(WeightDma{});
      wAbs_.push_back(WeightDma{});
    }
  }
  calcSeries();
}

void Weight::calcDmaTwin(size_t i) {
  Dma& d = dma_[i];
  d.complete = calcDma(dmaDepth_[i], d.firstValid, d.values, d.live);
}

void Weight::calcSeries() {
  for (size_t i = 0; i < dma_.size(); ++i) calcDmaTwin(i);
  absorbComplete_ = calcAbsorb(absorbDepth_, absorbIsQuote_, lIdxAbsorb_, wAbs_);
}

void Weight::AppendOrUpdateCandle(const market::Candle& c) {
  // As in a rebuild: a minute without trades has no price, and as an entry it would carry 0.
  if (c.IsEmpty()) return;
  std::lock_guard lock(mu_);
  if (wTime_.empty()) return;
  const int32_t m = minuteOf(c.OpenTs);
  const int32_t last = wTime_.back().TSMin;
  if (last > m) return;
  if (last == m) {
    wData_.back() = entryOf(c);
  } else {
    wTime_.push_back({m});
    wData_.push_back(entryOf(c));
    for (Dma& d : dma_) d.values.push_back(WeightDma{});
    wAbs_.push_back(WeightDma{});
  }
  // An incomplete series is never read before its next full computation rewrites it, so
  // its last entry is not worth a window (for the absorb series that can be the whole list).
  for (size_t i = 0; i < dma_.size(); ++i) {
    if (dma_[i].complete) calcDmaLastCandle(dmaDepth_[i], dma_[i].values, dma_[i].live);
  }
  if (absorbComplete_) calcAbsorbLastCandle(absorbDepth_, absorbIsQuote_, wAbs_);
}

// ---- series computations ---------------------------------------------------------------------

bool Weight::calcDma(int64_t depth, int64_t& firstValid, Series& s, internal::LiveBase& live) {
  live = internal::LiveBase{};
  const auto n = static_cast<int64_t>(wData_.size());
  // A negative depth (possible from a file) has no window: the series stays incomplete.
  if (n == 0 || depth < 0 || depth >= n) return false;
  if (depth == 0) {
    for (size_t i = 0; i < wData_.size(); ++i) s[i] = rawOf(wData_[i]);
    firstValid = 0;
    return true;
  }
  if (n - 1 >= depth + 1) {
    live = {n - 1, depth,
            sumRange(wData_, static_cast<size_t>(n - 1 - depth), static_cast<size_t>(n - 2))};
    Window w(wData_, n - 1 - depth, n - 1, live.sums);
    for (int64_t i = n - 1;; --i) {
      s[static_cast<size_t>(i)] = w.value();
      if (i == depth + 1) break;
      w.popRight();
      w.pushLeft();
    }
  }
  firstValid = depth + 1;
  return true;
}

void Weight::calcDmaLastCandle(int64_t depth, Series& s, internal::LiveBase& live) {
  const auto n = static_cast<int64_t>(wData_.size());
  if (n == 0) return;
  const auto last = static_cast<size_t>(n - 1);
  // A depth changed by a setter since the full computation may have no window here: the
  // entry then has no price rather than a stale or zero one.
  if (depth < 0 || depth >= n) {
    s[last] = {kNaN, 0.0};
    return;
  }
  if (depth == 0) {
    s[last] = rawOf(wData_[last]);
    return;
  }
  // Entries before the newest change only by a rebuild, so repeated updates of the newest
  // minute reuse their sums; summed the way the full computation starts, so both give the
  // same bits.
  if (live.last != n - 1 || live.depth != depth) {
    live = {n - 1, depth, sumRange(wData_, static_cast<size_t>(n - 1 - depth), last - 1)};
  }
  s[last] = Window(wData_, n - 1 - depth, n - 1, live.sums).value();
}

bool Weight::calcAbsorb(double threshold, bool isQuote, int64_t& firstValid, Series& s) {
  const auto n = static_cast<int64_t>(wData_.size());
  if (n == 0) return false;
  if (threshold == 0) {
    for (size_t i = 0; i < wData_.size(); ++i) s[i] = rawOf(wData_[i]);
    firstValid = 0;
    return true;
  }
  // A negative (or NaN) threshold is met by an empty window: no series.
  if (!(threshold > 0)) return false;
  Window w(wData_, n, n - 1, Sums{});
  while (w.empty() || w.metric(isQuote) < threshold) {
    if (w.left() == 0) return false;
    w.pushLeft();
  }
  for (int64_t i = n - 1;; --i) {
    firstValid = i;
    s[static_cast<size_t>(i)] = w.value();
    w.popRight();
    while (w.empty() || w.metric(isQuote) < threshold) {
      if (w.left() == 0) return true;
      w.pushLeft();
    }
  }
}

void Weight::calcAbsorbLastCandle(double threshold, bool isQuote, Series& s) {
  const auto n = static_cast<int64_t>(wData_.size());
  if (n == 0) return;
  const auto last = static_cast<size_t>(n - 1);
  if (threshold == 0) {
    s[last] = rawOf(wData_[last]);
    return;
  }
  if (!(threshold > 0)) {
    s[last] = {kNaN, 0.0};
    return;
  }
  // Grown exactly as the full computation grows its first window.
  Window w(wData_, n, n - 1, Sums{});
  while ((w.empty() || w.metric(isQuote) < threshold) && w.left() > 0) w.pushLeft();
  s[last] = w.value();
}

// ---- settings ------------------------------------------------------------------------------

void Weight::RecalcDma(int twin, int64_t depth) {
  const auto i = static_cast<size_t>(twin);
  std::lock_guard lock(mu_);
  dmaDepth_.at(i) = depth;
  calcDmaTwin(i);
}

void Weight::RecalcAbsorb(double threshold) {
  std::lock_guard lock(mu_);
  absorbDepth_ = threshold;
  absorbComplete_ = calcAbsorb(absorbDepth_, absorbIsQuote_, lIdxAbsorb_, wAbs_);
}

void Weight::RecalcAbsorbIsQuote(bool isQuote) {
  std::lock_guard lock(mu_);
  absorbIsQuote_ = isQuote;
  absorbComplete_ = calcAbsorb(absorbDepth_, absorbIsQuote_, lIdxAbsorb_, wAbs_);
}

void Weight::SetDma(int twin, int64_t depth) {
  std::lock_guard lock(mu_);
  dmaDepth_.at(static_cast<size_t>(twin)) = depth;
}

void Weight::SetAbsorb(double threshold) {
  std::lock_guard lock(mu_);
  absorbDepth_ = threshold;
}

void Weight::SetAbsorbIsQuote(bool isQuote) {
  std::lock_guard lock(mu_);
  absorbIsQuote_ = isQuote;
}

// ---- readers -------------------------------------------------------------------------------

Weight::Range Weight::getRangeIndicesOnePass(int32_t fromMin, int32_t toMin) const {
  const auto n = static_cast<int64_t>(wTime_.size());
  // lo: first entry at or after fromMin.
  int64_t a = 0, b = n;
  while (a < b) {
    const int64_t mid = a + (b - a) / 2;
    if (wTime_[static_cast<size_t>(mid)].TSMin < fromMin) {
      a = mid + 1;
    } else {
      b = mid;
    }
  }
  const int64_t lo = a;
  // hi: last entry at or before toMin.
  a = 0, b = n;
  while (a < b) {
    const int64_t mid = a + (b - a) / 2;
    if (wTime_[static_cast<size_t>(mid)].TSMin <= toMin) {
      a = mid + 1;
    } else {
      b = mid;
    }
  }
  return {lo, a - 1};
}

std::vector<DmaItem> Weight::getDma(int64_t from, int64_t to, int64_t firstValid, const Series& s,
                                    bool absorb) const {
  const int64_t now = ext::Timestamp();
  const int32_t fromMin = ClampMinute(ext::Module(from, ext::kMinuteMs) / ext::kMinuteMs);
  const int32_t toMin =
      ClampMinute(ext::Module(std::min(to, now), ext::kMinuteMs) / ext::kMinuteMs);
  if (wTime_.empty()) return {};
  const Range r = getRangeIndicesOnePass(fromMin, toMin);
  if (r.hi < r.lo) return {};
  const int64_t start = std::max(r.lo, firstValid);
  // The absorb series keeps the sampling of the whole view even where it has no values.
  const int64_t base = absorb ? r.lo : start;
  const int64_t c = r.hi - base + 1;
  if (c <= 0) return {};
  const int64_t step = c > 504 ? (r.hi - base) / 503 : 1;
  const int64_t k = (r.hi - base) / step;
  auto x = [&](int64_t i) {
    return static_cast<double>((static_cast<int64_t>(wTime_[static_cast<size_t>(i)].TSMin) + 1) *
                               ext::kMinuteMs);
  };
  std::vector<DmaItem> out;
  out.reserve(static_cast<size_t>(std::max<int64_t>(k, 0)));
  for (int64_t j = r.hi; j >= start + step; j -= step) {
    const WeightDma& a = s[static_cast<size_t>(j - step)];
    const WeightDma& b = s[static_cast<size_t>(j)];
    // A weightless window has no price to draw to or from.
    if (std::isnan(a.WeightPrice) || std::isnan(b.WeightPrice)) continue;
    out.push_back({{{x(j - step), a.WeightPrice}, {x(j), b.WeightPrice}}, b.Delta});
  }
  std::reverse(out.begin(), out.end());
  return out;
}

std::vector<DmaItem> Weight::GetDma(int twin, int64_t from, int64_t to) const {
  std::lock_guard lock(mu_);
  const Dma& d = dma_.at(static_cast<size_t>(twin));
  if (!d.complete) return {};
  return getDma(from, to, d.firstValid, d.values, false);
}

std::vector<DmaItem> Weight::GetAbsorb(int64_t from, int64_t to) const {
  std::lock_guard lock(mu_);
  if (!absorbComplete_) return {};
  return getDma(from, to, lIdxAbsorb_, wAbs_, true);
}

size_t Weight::Size() const {
  std::lock_guard lock(mu_);
  return wTime_.size();
}

size_t Weight::Room() const {
  std::lock_guard lock(mu_);
  return wTime_.room();
}

Weight::SeriesCopy Weight::copySeries(bool complete, int64_t firstValid, const Series& s) const {
  SeriesCopy out;
  if (!complete) return out;
  out.firstValid = firstValid;
  out.values.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) out.values.push_back(s[i]);
  return out;
}

Weight::SeriesCopy Weight::DmaSeries(int twin) const {
  std::lock_guard lock(mu_);
  const Dma& d = dma_.at(static_cast<size_t>(twin));
  return copySeries(d.complete, d.firstValid, d.values);
}

Weight::SeriesCopy Weight::AbsorbSeries() const {
  std::lock_guard lock(mu_);
  return copySeries(absorbComplete_, lIdxAbsorb_, wAbs_);
}

}  // namespace weight
