#pragma once
// The chart's visible window: the time frame, the time and price span shown and whether each
// follows the data, with the arithmetic of zooming, panning and fitting. A plain value: no
// lock, no clock (the current time is passed in), no file; the global preferences hold one
// and store its first four fields.
#include <cstdint>

#include "modules/ext/ext.h"

namespace pglobal {

// Built-in values.
inline constexpr int64_t kDefaultTimeframe = 15 * ext::kMinuteMs;
inline constexpr int64_t kDefaultTimeRange = 36 * ext::kHourMs;
inline constexpr int64_t kMinTimeRange = 5 * ext::kMinuteMs;  // zooming in stops here
// Zooming out stops here (about a century), far below any overflow of the window edges.
inline constexpr int64_t kMaxTimeRange = 36'525LL * ext::kDayMs;

// Time frame and the visible window.
struct TF {
  int64_t Timeframe = 0;  // ms of one chart candle
  bool TimeAuto = false;  // the window follows the current time
  bool PriceAuto = false;
  int64_t timePoint = 0;  // centre time of the visible window (ms)
  int64_t TimeRange = 0;  // its width (ms)
  double pricePoint = 0;
  double priceRange = 0;
  bool operator==(const TF&) const = default;

  // Window edges; they saturate at the int64 limits instead of wrapping.
  int64_t TimeLeftI() const;
  int64_t TimeRightI() const;
  double PriceMin() const;
  double PriceMax() const;

  // Both axes follow the data again; the width becomes 60 candles (at most kMaxTimeRange).
  void ToDefault();
  // Zooms the time window about time x by 1 + 0.1 * wheel, within kMinTimeRange and
  // kMaxTimeRange; a window that follows the time is then placed at nowMs.
  void ZoomTime(double x, double wheel, int64_t nowMs);
  // Zooms the price window about price y by 1 + 0.1 * wheel; the height stays between a
  // ten-thousandth of the centre price and twice it. The price stops following the data.
  void ZoomPrice(double y, double wheel);
  // Moves the window by dt ms (truncated) and dp.
  void Shift(double dt, double dp);
  // Moves the window by 5 % of its width; the time stops following.
  void SlideLeft();
  void SlideRight();
  // Centres the time on nowMs and empties the price window.
  void Reset(int64_t nowMs);
  // The price window spans min..max.
  void FitPrice(double min, double max);
  // Places nowMs three quarters across the window, the centre floored to the minute.
  void FollowNow(int64_t nowMs);
};

}  // namespace pglobal
