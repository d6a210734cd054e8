#pragma once
// The engine's arithmetic, shared by the straightforward walk, the real-time calculation and
// the tuning so that all of them round exactly alike.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "client/algo/forecast/forecast.h"

namespace forecast::calc {

// Folds one more minute (w, d) into a window (cw, cd). The window is weighted by the absolute
// value of its signed delta sum; 0/0 leaves a NaN, which later compares as neither side.
inline void FoldStep(float& cw, double& cd, float w, float d) {
  const double ad = std::fabs(static_cast<double>(d));
  const double acd = std::fabs(cd);
  cw = static_cast<float>((static_cast<double>(cw) * acd + static_cast<double>(w) * ad) /
                          (acd + ad));
  cd = cd + static_cast<double>(d);
}

// The window of depth minutes starting at position i, built from the one-minute values.
inline void FoldToDepth(const ForecastCandlesSoA& soa, size_t i, int64_t depth, float& cw,
                        double& cd) {
  cw = soa.WeightPrices[i];
  cd = static_cast<double>(soa.Deltas[i]);
  const size_t n = soa.Size();
  for (int64_t k = 1; k < depth; ++k) {
    const size_t j = i + static_cast<size_t>(k);
    if (j >= n) break;
    FoldStep(cw, cd, soa.WeightPrices[j], soa.Deltas[j]);
  }
}

struct GridPoint {
  double P = 0;   // close price
  double W = 0;   // window's weighted price
  double D = 0;   // window's delta sum
  double T = 0;   // minute, ms
  double d1 = 0;  // the minute's own delta
};

inline GridPoint PointAt(const ForecastCandlesSoA& soa, size_t i, float cw, double cd) {
  return GridPoint{static_cast<double>(soa.ClosePrices[i]), static_cast<double>(cw), cd,
                   static_cast<double>(static_cast<int64_t>(soa.Timestamps[i]) * 60000),
                   static_cast<double>(soa.Deltas[i])};
}

// The decision table. A comparison it needs that is not ordered (a NaN) gives SignalNone.
inline SignalType DecideType(double W, double Wp, double TP, double Pp, double sumD, double Ap,
                             double revA, double d1, double D, double Dp) {
  auto unordered = [](double a, double b) { return std::isunordered(a, b); };
  if (unordered(W, Wp) || W == Wp || unordered(TP, Pp)) return SignalNone;
  if (Wp > W) {  // rising
    if (TP > Pp) {
      if (unordered(sumD, 0.0)) return SignalNone;
      if (sumD > 0) return SignalLong;
      if (unordered(Ap, revA)) return SignalNone;
      return Ap > revA ? SignalShort : SignalLong;
    }
    if (unordered(d1, 0.0)) return SignalNone;
    if (d1 > 0) {
      if (unordered(D, Dp)) return SignalNone;
      return D > Dp ? SignalLong : SignalShort;
    }
    return SignalShort;
  }
  // falling
  if (Pp > TP) {
    if (unordered(sumD, 0.0)) return SignalNone;
    if (sumD < 0) return SignalShort;
    if (unordered(Ap, revA)) return SignalNone;
    return Ap > revA ? SignalLong : SignalShort;
  }
  if (unordered(d1, 0.0)) return SignalNone;
  if (d1 < 0) {
    if (unordered(D, Dp)) return SignalNone;
    return D > Dp ? SignalShort : SignalLong;
  }
  return SignalLong;
}

// What a signal is decided from: the extrapolated price and the delta sums.
struct Extrapolation {
  double TT = 0;    // one step after the newer point, ms
  double TP = 0;    // extrapolated price at TT
  double A = 0;     // |delta sum| of the older window
  double Ap = 0;    // |delta sum| of the newer window
  double sumD = 0;  // delta sum of both
};

inline Extrapolation Extrapolate(const GridPoint& p, const GridPoint& c, double stepTSF) {
  Extrapolation x;
  x.A = std::fabs(c.D);
  x.Ap = std::fabs(p.D);
  const double wpc = (x.A * c.W + p.W * x.Ap) / (x.A + x.Ap);
  const double slope = (p.W - wpc) / (p.T - c.T);
  x.TT = p.T + stepTSF;
  x.TP = wpc + slope * (x.TT - c.T);
  x.sumD = c.D + p.D;
  return x;
}

inline SignalType TypeAt(const GridPoint& p, const GridPoint& c, double reverse, double stepTSF) {
  const Extrapolation x = Extrapolate(p, c, stepTSF);
  return DecideType(c.W, p.W, x.TP, p.P, x.sumD, x.Ap, x.A * reverse, c.d1, c.D, p.D);
}

// The signal at the newer grid position p, compared with the older one c.
inline Signal SignalAt(const GridPoint& p, const GridPoint& c, double reverse, double stepTSF) {
  const Extrapolation x = Extrapolate(p, c, stepTSF);
  Signal s;
  s.TS = p.T;
  s.Price = p.P;
  s.TargetTS = x.TT;
  s.TargetPrice = x.TP;
  s.Percent = 100 * x.TP / p.P - 100;
  s.Type = DecideType(c.W, p.W, x.TP, p.P, x.sumD, x.Ap, x.A * reverse, c.d1, c.D, p.D);
  s.DirFrom = (s.Type == SignalLong && p.P > x.TP) || (s.Type == SignalShort && x.TP > p.P);
  return s;
}

// The result of the position opened at price p1 and closed at p2.
inline double SegmentPercent(SignalType open, double p1, double p2) {
  if (open == SignalLong) return (p2 - p1) * 100 / p1;
  if (open == SignalShort) return (p1 - p2) * 100 / p1;
  return 0;
}

// The grid walk: g starts at anchorMin; at each position, when g lies above its minute g
// moves down one step, and a position whose minute equals g is a grid position. Appends the
// grid positions, newest first. With minutes that never grow along the list, the positions
// the walk would only skip (minute above g) are jumped over by binary search.
inline void GridPositions(const ForecastCandlesSoA& soa, bool nonIncreasing, int64_t anchorMin,
                          int64_t s, std::vector<uint32_t>& out) {
  if (s <= 0) return;
  const int32_t* T = soa.Timestamps.data();
  const size_t n = soa.Size();
  constexpr int64_t kLowest = std::numeric_limits<int32_t>::min();
  int64_t g = anchorMin;
  size_t i = 0;
  while (i < n) {
    const int64_t m = T[i];
    if (g > m) {
      g -= s;
      if (g < kLowest) return;  // below every minute: no grid position is left
      if (m == g) out.push_back(static_cast<uint32_t>(i));
      ++i;
    } else if (m == g) {
      out.push_back(static_cast<uint32_t>(i));
      ++i;
    } else if (nonIncreasing) {
      i = static_cast<size_t>(std::partition_point(T + i, T + n, [g](int32_t x) { return x > g; }) -
                              T);
    } else {
      ++i;
    }
  }
}

inline bool NonIncreasing(const ForecastCandlesSoA& soa) {
  return std::is_sorted(soa.Timestamps.begin(), soa.Timestamps.end(),
                        [](int32_t a, int32_t b) { return a > b; });
}

// The total of CalcSeries over the signals of consecutive grid points (newest first), without
// building the lists: the same operations in the same order.
inline double ProfitOf(const GridPoint* pts, size_t count, double reverse, double stepTSF,
                       double fee) {
  SignalType last = SignalNone;
  double lastPrice = 0;
  double sum = 0;
  int64_t segments = 0;
  for (size_t k = count; k-- > 1;) {  // oldest signal first
    const SignalType t = TypeAt(pts[k - 1], pts[k], reverse, stepTSF);
    if (t == SignalNone || t == last) continue;
    const double price = pts[k - 1].P;
    if (last != SignalNone) {
      sum += SegmentPercent(last, lastPrice, price);
      ++segments;
    }
    last = t;
    lastPrice = price;
  }
  if (segments == 0) return 0;
  return sum - static_cast<double>(segments) * fee;
}

}  // namespace forecast::calc
