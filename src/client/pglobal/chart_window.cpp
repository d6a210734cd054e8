/*
 * Works out TF's window arithmetic: time edges and moves in integer milliseconds through
 * saturating helpers, price in doubles. A zoom scales the centre's distance from the pointer by
 * the same factor as the span, so the value under the pointer stays put.
 */
#include "client/pglobal/chart_window.h"

#include <algorithm>
#include <limits>

namespace pglobal {

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// Window edges and centre moves saturate instead of overflowing: the values come from
// files, drags and wheel gestures.
int64_t AddSat(int64_t a, int64_t b) {
  int64_t r = 0;
  // On overflow the sign of b tells the direction: adding 1 to INT64_MAX gives INT64_MAX.
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kMax : kMin;
  return r;
}

int64_t SubSat(int64_t a, int64_t b) {
  int64_t r = 0;
  if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? kMax : kMin;
  return r;
}

int64_t MulSat(int64_t a, int64_t b) {
  int64_t r = 0;
  // Unlike signs mean the true product is negative, so it saturates at kMin.
  if (__builtin_mul_overflow(a, b, &r)) return (a < 0) != (b < 0) ? kMin : kMax;
  return r;
}

}  // namespace

int64_t TF::TimeLeftI() const { return SubSat(timePoint, TimeRange / 2); }

int64_t TF::TimeRightI() const { return AddSat(timePoint, TimeRange / 2); }

double TF::PriceMin() const { return pricePoint - priceRange * 0.5; }

double TF::PriceMax() const { return pricePoint + priceRange * 0.5; }

void TF::ToDefault() {
  PriceAuto = true;
  TimeAuto = true;
  // With the default 15-minute candle: 900,000 ms × 60 = 54,000,000 ms, a 15-hour window.
  TimeRange = std::min(MulSat(Timeframe, 60), kMaxTimeRange);
}

void TF::ZoomTime(double x, double wheel, int64_t nowMs) {
  const double k = 1 + 0.1 * wheel;
  const double old_range = static_cast<double>(TimeRange);
  int64_t range = ext::ToInt64(old_range * k);
  double centre_k = k;
  if (range < kMinTimeRange) {
    range = kMinTimeRange;
  } else if (range > kMaxTimeRange) {
    // Stop at the bound and scale the centre by the step actually taken, so the time
    // under x stays under x.
    range = kMaxTimeRange;
    centre_k = old_range > 0 ? static_cast<double>(range) / old_range : 1;
  }
  // Example: x = 100, timePoint = 200, k = 1.1 gives 210, and the time at x keeps its place on
  // screen.
  timePoint = ext::ToInt64(x + (static_cast<double>(timePoint) - x) * centre_k);
  TimeRange = range;
  if (TimeAuto) FollowNow(nowMs);
}

void TF::ZoomPrice(double y, double wheel) {
  const double k = 1 + 0.1 * wheel;
  pricePoint = y + (pricePoint - y) * k;
  priceRange = priceRange * k;
  // At pricePoint 50,000 the height is held between 5 and 100,000.
  if (pricePoint / 10000 >= priceRange) priceRange = pricePoint / 10000;
  if (priceRange >= 2 * pricePoint) priceRange = 2 * pricePoint;
  PriceAuto = false;
}

void TF::Shift(double dt, double dp) {
  timePoint = AddSat(timePoint, ext::ToInt64(dt));
  pricePoint += dp;
}

void TF::SlideLeft() {
  // Dividing before multiplying keeps the product in range; a 36-hour window moves 1.8 hours.
  timePoint = SubSat(timePoint, (TimeRange / 100) * 5);
  TimeAuto = false;
}

void TF::SlideRight() {
  timePoint = AddSat(timePoint, (TimeRange / 100) * 5);
  TimeAuto = false;
}

void TF::Reset(int64_t nowMs) {
  timePoint = nowMs;
  pricePoint = 0;
  priceRange = 0;
}

void TF::FitPrice(double min, double max) {
  priceRange = max - min;
  pricePoint = max - priceRange * 0.5;
}

void TF::FollowNow(int64_t nowMs) {
  // Example: a 36-hour window gets its centre 9 hours before nowMs.
  timePoint = ext::Module(SubSat(nowMs, TimeRange / 4), ext::kMinuteMs);
}

}  // namespace pglobal
