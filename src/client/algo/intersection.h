#pragma once
// Intersection alerts: the points where one-minute candles meet prediction lines, either
// anywhere in the candle's range or only in a wick beyond its body.
//
// Pure: lines, candles, the mode and the current time in; points out.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "client/algo/settings/settings.h"
#include "core/market/candle.h"
#include "modules/base/base.h"

namespace algo {

struct PredictionAlertItem {
  double TS = 0;  // ms
  double Price = 0;
  bool operator==(const PredictionAlertItem&) const = default;
};

// The price of the line through l's two points at time t.
double ExtrapolatePrice(const base::Line& l, double t);

// The alert points of candles (one-minute, oldest first) against lines, ordered by candle and
// then by line. Empty minutes and the minute of nowMs (still forming) are not tested; a line
// tests the candles whose open time lies within its time span, bounds included.
std::vector<PredictionAlertItem> GetPredictionIntersection(
    std::span<const base::Line> lines, std::span<const market::Candle> candles,
    settings::PredictionIntersectionType mode, int64_t nowMs);

// The same search over one kept list of one-minute candles, with a tree of the candles' price
// and time bounds built once, so that a line is tested only against the blocks of candles it
// can meet: its price at the times the test uses lies between its prices at the block's
// earliest and latest such time, since each step of the line's price is monotone in time.
// Gives exactly what GetPredictionIntersection gives for the same list.
class IntersectionIndex {
 public:
  using CandleList = std::shared_ptr<const std::vector<market::Candle>>;

  explicit IntersectionIndex(CandleList candles);

  // The list the index was built over.
  const CandleList& Candles() const { return candles_; }

  std::vector<PredictionAlertItem> Find(std::span<const base::Line> lines,
                                        settings::PredictionIntersectionType mode,
                                        int64_t nowMs) const;

 private:
  // What any point of the candles below may have: its price within [lo, hi], the line's price
  // taken at a time within [tmin, tmax].
  struct Bounds {
    double lo, hi, tmin, tmax;
  };
  struct Hit {
    size_t candle;
    size_t line;
    PredictionAlertItem item;
  };
  void search(const base::Line& l, size_t line, size_t first, size_t last,
              settings::PredictionIntersectionType mode, int64_t now, std::vector<Hit>& hits) const;

  CandleList candles_;
  bool sorted_ = true;         // open times ascending, as the binary search of a line's span needs
  std::vector<double> times_;  // each candle's open time, an empty one the time before it
  size_t leaves_ = 0;          // the tree's width, a power of two; node 1 is the root
  std::vector<Bounds> tree_;
};

}  // namespace algo
