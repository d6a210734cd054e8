#pragma once
// Pieces shared by the plain calculations and the tuning, so that both compute the same
// floats from the same expressions.
#include <cmath>
#include <limits>

#include "client/algo/impulse/impulse.h"

namespace impulse::calc {

// Where the weighted price sits in the candle's range: 0 at the low, 1 at the high.
inline float CandleWap(const market::Candle& c) {
  return (c.WeightPrice - c.LowPrice) / (c.HighPrice - c.LowPrice);
}

inline bool IsBullish(float candleWap, float longWap, float delta, float trend) {
  return candleWap >= longWap && delta > 0.0f && trend > 0.0f;
}
inline bool IsBearish(float candleWap, float wap, float delta, float trend) {
  return candleWap <= wap && delta < 0.0f && trend < 0.0f;
}

// Percent of the trade opened at p0 and closed at p1; q0 is p0 / 100. A trade opened at a
// close price of 0 (or at an unusable price) has no percent: it counts 0, so its infinite
// result can neither win a tuning nor sink a series total.
inline double TradePercent(ImpulseType open, double q0, double p1) {
  const double v = open == ImpulseBullish ? p1 / q0 - 100 : 100 - p1 / q0;
  return std::isfinite(v) ? v : 0;
}

// A settings value in single precision; values beyond its range become infinities.
inline float ToFloat(double v) {
  if (std::isnan(v)) return std::numeric_limits<float>::quiet_NaN();
  if (v > static_cast<double>(std::numeric_limits<float>::max())) {
    return std::numeric_limits<float>::infinity();
  }
  if (v < -static_cast<double>(std::numeric_limits<float>::max())) {
    return -std::numeric_limits<float>::infinity();
  }
  return static_cast<float>(v);
}

}  // namespace impulse::calc
