#pragma once
// Intersection alerts: the points where one-minute candles meet prediction lines, either
// anywhere in the candle's range or only in a wick beyond its body.
//
// Pure: lines, candles, the mode and the current time in; points out.
#include <cstdint>
#include <span>
#include <vector>

#include "client/passet/passet.h"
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
std::vector<PredictionAlertItem> GetPredictionIntersection(std::span<const base::Line> lines,
                                                           std::span<const market::Candle> candles,
                                                           passet::PredictionIntersectionType mode,
                                                           int64_t nowMs);

}  // namespace algo
