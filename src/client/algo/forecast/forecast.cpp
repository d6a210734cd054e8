/*
 * Turns newest-first candles into parallel arrays, builds windows of several minutes by folding
 * later minutes into each position, and walks a time grid to produce signals. The batch path is
 * reverseCandlesToForecastCandlesSoA, then forecastCandleDepthAccumulateByDepth, then
 * forecastCandlesToSignals. CalcRealTime instead folds only the grid positions it reads. It
 * publishes its list into the shared cache under cacheMu, and the cache generation keeps a
 * calculation that overlaps an emptying from storing stale signals. GetCacheSignals reads an
 * immutable snapshot of that list, and CalcSeries pairs alternating signals into trade segments.
 */
#include "client/algo/forecast/forecast.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "client/algo/forecast/calc.h"
#include "modules/ext/ext.h"

namespace forecast {

namespace {

// Lets AnchorNear add rounded step multiples without overflow before checking the 64-bit range.
__extension__ typedef __int128 Int128;

// Capacity reserved up front for signal lists; they can still grow past it.
constexpr size_t kCacheRoom = 1024;

// Step minutes in ms; a step from a settings file must not overflow.
int64_t StepToMs(int64_t step) {
  int64_t ms = 0;
  // Saturates toward the sign of step, so a huge step stays huge instead of wrapping.
  if (__builtin_mul_overflow(step, ext::kMinuteMs, &ms)) {
    return step < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  }
  return ms;
}

int32_t MinuteOf(int64_t ts) {
  // Division truncates toward zero, so -1 ms gives minute 0; the clamp keeps the minute inside
  // int32.
  const int64_t m = ts / ext::kMinuteMs;
  return static_cast<int32_t>(std::clamp<int64_t>(m, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// EmptyCache swaps in a new vector rather than clearing the old one, so a reader still holding the
// old pointer keeps its list.
std::shared_ptr<const std::vector<Signal>> EmptySignals() {
  auto v = std::make_shared<std::vector<Signal>>();
  v->reserve(kCacheRoom);
  return v;
}

// The grid time of the anchor nearest the newest minute: the first at or after it when the
// anchor lies before, the last at or before it when the anchor lies after. False when the
// grid time is beyond the 64-bit range.
bool AnchorNear(int64_t anchor, int64_t newest, int64_t stepTS, int64_t& out) {
  // Example: anchor 0, newest 250000, step 60000: (250000 + 59999) / 60000 = 5, so 300000. Anchor
  // 400000 gives (150000 + 59999) / 60000 = 3, so 220000.
  if (stepTS <= 0) return false;
  const Int128 step = stepTS;
  Int128 a = anchor;
  if (a < newest) {
    a += (static_cast<Int128>(newest) - a + step - 1) / step * step;
  } else if (a > newest) {
    a -= (a - static_cast<Int128>(newest) + step - 1) / step * step;
  }
  if (a > std::numeric_limits<int64_t>::max() || a < std::numeric_limits<int64_t>::min()) {
    return false;
  }
  out = static_cast<int64_t>(a);
  return true;
}

// The type's label, short above 29 items on screen; empty for an unknown type.
std::string_view TypeLabel(SignalType t, bool shortForm) {
  switch (t) {
    case SignalNone:
      return shortForm ? "-" : "----";
    case SignalLong:
      return shortForm ? "L" : "LONG";
    case SignalShort:
      return shortForm ? "S" : "SHORT";
  }
  // Reached only for a value outside the enumerators.
  return "";
}

}  // namespace

// ---- records ---------------------------------------------------------------------------------

std::string Signal::Label(int64_t n) const { return std::string(TypeLabel(Type, n >= 30)); }

std::string Signal::FromLabel(int64_t n) const {
  if (!DirFrom) return "";
  return n >= 30 ? "F" : " FROM";
}

std::string Series::Label(int64_t n) const {
  const std::string_view label = TypeLabel(Type, n >= 30);
  // Substitutes a space so the label is never empty.
  return label.empty() ? " " : std::string(label);
}

// ---- working form ----------------------------------------------------------------------------

ForecastCandlesSoA reverseCandlesToForecastCandlesSoA(std::span<const market::Candle> candles) {
  ForecastCandlesSoA soa;
  const size_t cap = candles.size();
  soa.WeightPrices.reserve(cap);
  soa.CumWeightPrices.reserve(cap);
  soa.Deltas.reserve(cap);
  soa.CumDeltas.reserve(cap);
  soa.Timestamps.reserve(cap);
  soa.ClosePrices.reserve(cap);
  for (const market::Candle& c : candles) {
    // Skipped candles leave gaps, so a grid minute may have no position.
    if (c.IsEmpty()) continue;
    const float d = c.Delta32();
    soa.WeightPrices.push_back(c.WeightPrice);
    // The Cum arrays start as one-minute windows; the accumulate functions fold into them in
    // place.
    soa.CumWeightPrices.push_back(c.WeightPrice);
    soa.Deltas.push_back(d);
    soa.CumDeltas.push_back(static_cast<double>(d));
    soa.Timestamps.push_back(MinuteOf(c.OpenTs));
    soa.ClosePrices.push_back(c.ClosePrice);
  }
  return soa;
}

void forecastCandleDepthAccumulate(ForecastCandlesSoA& soa, int64_t k) {
  const size_t n = soa.Size();
  // For k < 1 or k >= n no position has a partner at i + k.
  if (k < 1 || static_cast<uint64_t>(k) >= n) return;
  const size_t uk = static_cast<size_t>(k);
  // Across k = 1, 2, ... each position receives the same folds in the same order as FoldToDepth,
  // so both give identical floats.
  for (size_t i = 0; i + uk < n; ++i) {
    calc::FoldStep(soa.CumWeightPrices[i], soa.CumDeltas[i], soa.WeightPrices[i + uk],
                   soa.Deltas[i + uk]);
  }
}

void forecastCandleDepthAccumulateByDepth(ForecastCandlesSoA& soa, int64_t depth) {
  // Steps at or past the number of positions fold nothing.
  const int64_t last = std::min<int64_t>(depth, static_cast<int64_t>(soa.Size()));
  for (int64_t k = 1; k < last; ++k) forecastCandleDepthAccumulate(soa, k);
}

void forecastCandleDepthReset(ForecastCandlesSoA& soa) {
  // Folding is cumulative, so a different depth must start again from here.
  soa.CumWeightPrices = soa.WeightPrices;
  for (size_t i = 0; i < soa.Size(); ++i) soa.CumDeltas[i] = static_cast<double>(soa.Deltas[i]);
}

std::vector<Signal> forecastCandlesToSignals(int64_t anchorMin, double reverse,
                                             const ForecastCandlesSoA& soa, int64_t stepMs) {
  std::vector<Signal> out;
  // Truncates to whole minutes: 90000 ms walks 1-minute steps while stepTSF stays 90000; below one
  // minute nothing is produced.
  const int64_t s = stepMs / ext::kMinuteMs;
  if (s <= 0) return out;
  constexpr int64_t kLowest = std::numeric_limits<int32_t>::min();
  const double stepTSF = static_cast<double>(stepMs);
  int64_t g = anchorMin;
  bool havePrev = false;
  calc::GridPoint prev;
  for (size_t i = 0; i < soa.Size(); ++i) {
    const int64_t m = soa.Timestamps[i];
    // g moves down at most one step per position; a position is used only when its minute equals
    // g.
    if (g > m) {
      g -= s;
      // Below every int32 minute, no further grid position can match.
      if (g < kLowest) break;
    }
    if (m != g) continue;
    const calc::GridPoint cur = calc::PointAt(soa, i, soa.CumWeightPrices[i], soa.CumDeltas[i]);
    // A signal compares a newer point with the next older one, so the first grid point only seeds
    // prev. The list is built newest first and then reversed.
    if (havePrev) out.push_back(calc::SignalAt(prev, cur, reverse, stepTSF));
    prev = cur;
    havePrev = true;
  }
  std::reverse(out.begin(), out.end());
  return out;
}

// ---- engine ----------------------------------------------------------------------------------

void Forecast::Shared::EmptyCache() {
  auto empty = EmptySignals();
  // The new vector is built outside the lock. The generation bump makes a CalcRealTime already in
  // flight discard its result.
  std::lock_guard<std::mutex> lock(cacheMu);
  cacheSignalItems = std::move(empty);
  ++cacheGeneration;
}

Forecast::Forecast(int64_t step, int64_t depth, int64_t id)
    : grid_{step, StepToMs(step), depth}, id_(id), st_(std::make_shared<Shared>()) {
  st_->cacheSignalItems = EmptySignals();
}

void Forecast::SetStepDepth(int64_t step, int64_t depth) {
  std::lock_guard<std::mutex> lock(gridMu_);
  grid_.stepMin = step;
  // Stores depth + 1 so the tuning loop d < maxDepthMin covers 0 ... depth; at the maximum it
  // saturates.
  grid_.maxDepthMin = depth < std::numeric_limits<int64_t>::max() ? depth + 1 : depth;
  grid_.stepTS = StepToMs(step);
}

Forecast::Grid Forecast::grid() const {
  std::lock_guard<std::mutex> lock(gridMu_);
  return grid_;
}

int64_t Forecast::StepMin() const { return grid().stepMin; }
int64_t Forecast::MaxDepthMin() const { return grid().maxDepthMin; }
int64_t Forecast::StepTS() const { return grid().stepTS; }

void Forecast::ForceStop() {
  std::lock_guard<std::mutex> lock(st_->stopMu);
  if (st_->isWorking.load()) st_->forceStop.store(true);
}

void Forecast::ResetCache() { st_->EmptyCache(); }

std::vector<Signal> Forecast::GetCacheSignals(double fromTS) const {
  std::vector<Signal> out;
  out.reserve(kCacheRoom);
  // During a tuning the cache is treated as unavailable, even if it is filled.
  if (st_->isWorking.load()) return out;
  std::shared_ptr<const std::vector<Signal>> cache;
  {
    std::lock_guard<std::mutex> lock(st_->cacheMu);
    // Only the pointer is copied under the lock; the list itself is never mutated, so filtering
    // runs unlocked.
    cache = st_->cacheSignalItems;
  }
  for (const Signal& s : *cache) {
    if (s.TS >= fromTS) out.push_back(s);
  }
  return out;
}

void Forecast::CalcRealTime(const settings::ForecastPref& settings,
                            std::span<const market::Candle> candles) {
  if (settings.IsEmpty() || candles.empty()) return;
  bool idle = false;
  // Only one real-time calculation at a time. Release clears the flag on every return path.
  if (!st_->isRealTimeWorking.compare_exchange_strong(idle, true)) return;
  struct Release {
    std::atomic<bool>& flag;
    ~Release() { flag.store(false); }
  } release{st_->isRealTimeWorking};

  const int64_t newest = candles.front().OpenTs;
  const int64_t oldest = candles.back().OpenTs;
  uint64_t generation = 0;
  {
    std::lock_guard<std::mutex> lock(st_->cacheMu);
    // The cache already covers these candles when its newest minute is at least this one and its
    // oldest at most this one.
    if (!st_->cacheSignalItems->empty() && st_->lastStartMinUpdateTS >= newest &&
        st_->lastEndMinUpdateTS <= oldest) {
      return;
    }
    // Checked again before storing; a difference means EmptyCache ran in between.
    generation = st_->cacheGeneration;
  }

  const Grid g = grid();
  auto signals = std::make_shared<std::vector<Signal>>();
  signals->reserve(kCacheRoom);
  int64_t anchor = 0;
  // When the anchor falls outside the 64-bit range, an empty list is still stored, replacing the
  // cache.
  if (AnchorNear(settings.TS, newest, g.stepTS, anchor)) {
    // Only the grid positions are read, so only their windows are built.
    const ForecastCandlesSoA soa = reverseCandlesToForecastCandlesSoA(candles);
    std::vector<uint32_t> pos;
    calc::GridPositions(soa, calc::NonIncreasing(soa), anchor / ext::kMinuteMs,
                        g.stepTS / ext::kMinuteMs, pos);
    const double stepTSF = static_cast<double>(g.stepTS);
    calc::GridPoint prev;
    for (size_t k = 0; k < pos.size(); ++k) {
      float cw = 0;
      double cd = 0;
      // A DepthMin of 1 or less leaves the one-minute window.
      calc::FoldToDepth(soa, pos[k], settings.DepthMin, cw, cd);
      const calc::GridPoint cur = calc::PointAt(soa, pos[k], cw, cd);
      if (k > 0) signals->push_back(calc::SignalAt(prev, cur, settings.Reverse, stepTSF));
      prev = cur;
    }
    std::reverse(signals->begin(), signals->end());
  }

  std::lock_guard<std::mutex> lock(st_->cacheMu);
  if (st_->cacheGeneration != generation) return;  // emptied meanwhile: settings changed
  st_->cacheSignalItems = std::move(signals);
  st_->lastStartMinUpdateTS = newest;
  st_->lastEndMinUpdateTS = oldest;
}

std::pair<std::vector<Series>, double> Forecast::CalcSeries(std::span<const Signal> signals,
                                                            double fee) {
  std::vector<Series> series;
  const Signal* last = nullptr;
  double sum = 0;
  for (const Signal& s : signals) {
    // Skips None and repeated types, so each segment runs from one change of type to the next.
    if (s.Type == SignalNone || (last != nullptr && s.Type == last->Type)) continue;
    if (last != nullptr) {
      Series item;
      item.Line = base::Line{{last->TS, last->Price}, {s.TS, s.Price}};
      item.Percent = calc::SegmentPercent(last->Type, last->Price, s.Price);
      // The opposite of the opening type, which is the closing signal's type.
      item.Type = last->Type == SignalLong    ? SignalShort
                  : last->Type == SignalShort ? SignalLong
                                              : SignalNone;
      sum += item.Percent;
      series.push_back(item);
    }
    // Points into signals, which outlives the loop.
    last = &s;
  }
  // Without segments the result is 0 and no fee is charged.
  if (series.empty()) return {std::move(series), 0};
  return {std::move(series), sum - static_cast<double>(series.size()) * fee};
}

std::shared_ptr<Forecast> NewForecast(int64_t step, int64_t depth, int64_t id) {
  return std::make_shared<Forecast>(step, depth, id);
}

}  // namespace forecast
