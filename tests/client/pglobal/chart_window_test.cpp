#include "client/pglobal/chart_window.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "modules/ext/ext.h"

namespace pglobal {
namespace {

// 2026-05-18 10:00:00 UTC.
constexpr int64_t kTen = 1779098400000;

// The window a fresh store starts with at 10:00.
TF Fresh() {
  TF tf;
  tf.Timeframe = kDefaultTimeframe;
  tf.TimeAuto = true;
  tf.PriceAuto = true;
  tf.timePoint = kTen;
  tf.TimeRange = kDefaultTimeRange;
  return tf;
}

TEST(ChartWindow, Edges) {
  TF tf = Fresh();
  // 36 hours about 10:00: from 16:00 of the day before to 04:00 of the next day.
  EXPECT_EQ(tf.TimeLeftI(), kTen - 18 * ext::kHourMs);
  EXPECT_EQ(tf.TimeRightI(), kTen + 18 * ext::kHourMs);
  // Pushed to the int64 limits by drags, the edges saturate instead of wrapping.
  tf.Shift(1e30, 0);
  EXPECT_EQ(tf.TimeRightI(), std::numeric_limits<int64_t>::max());
  EXPECT_LT(tf.TimeLeftI(), tf.TimeRightI());
  tf.Shift(-1e30, 0);
  tf.Shift(-1e30, 0);
  EXPECT_EQ(tf.TimeLeftI(), std::numeric_limits<int64_t>::min());
  EXPECT_LT(tf.TimeLeftI(), tf.TimeRightI());
}

TEST(ChartWindow, ZoomTimeTable) {
  struct Case {
    const char* name;
    int64_t range;  // before
    bool time_auto;
    double x, wheel;
    int64_t want_range;
    int64_t want_point;
  };
  const double x = static_cast<double>(kTen + ext::kHourMs);
  const Case cases[] = {
      {"wheel 1 widens 36 h to 39.6 h", 36 * ext::kHourMs, false, x, 1, 142'560'000,
       kTen + ext::kHourMs - static_cast<int64_t>(ext::kHourMs * 1.1)},
      {"wheel -1 narrows 36 h to 32.4 h", 36 * ext::kHourMs, false, x, -1, 116'640'000,
       kTen + ext::kHourMs - static_cast<int64_t>(ext::kHourMs * 0.9)},
      {"wheel -10 gives k 0: 5 minutes about x", 36 * ext::kHourMs, false, x, -10, 300'000,
       kTen + ext::kHourMs},
      {"below 5 minutes stops at 5 minutes", 400'000, false, x, -5, 300'000,
       kTen + ext::kHourMs - ext::kHourMs / 2},
      {"time auto re-centres on now", 36 * ext::kHourMs, true, x, 1, 142'560'000,
       ext::Module(kTen - 142'560'000 / 4, 60000)},
      {"zooming out stops at the bound", kMaxTimeRange - 1000, false, x, 10, kMaxTimeRange, -1},
      {"a huge wheel stops at the bound", 36 * ext::kHourMs, false, x, 1e300, kMaxTimeRange, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A window of the wanted width centred on 10:00.
    TF tf;
    tf.Timeframe = kDefaultTimeframe;
    tf.TimeRange = c.range;
    tf.TimeAuto = c.time_auto;
    tf.Reset(kTen);
    const int64_t left_before = tf.TimeLeftI();
    tf.ZoomTime(c.x, c.wheel, kTen);
    EXPECT_EQ(tf.TimeRange, c.want_range);
    if (c.want_point >= 0) {
      EXPECT_EQ(tf.timePoint, c.want_point);
    } else {
      // At the bound the time under x stays under x: x keeps its fraction of the width.
      const double before = (x - static_cast<double>(left_before)) / static_cast<double>(c.range);
      const double after =
          (x - static_cast<double>(tf.TimeLeftI())) / static_cast<double>(c.want_range);
      EXPECT_NEAR(before, after, 1e-6);
    }
  }
}

TEST(ChartWindow, ZoomPriceKeepsHeightInBounds) {
  // About the centre price 50000, whatever the wheel, the height ends between 5 and 100000.
  for (double wheel : {-1e9, -10.0, -9.99, -5.0, -1.0, 0.0, 1.0, 5.0, 10.0, 100.0, 1e9}) {
    for (double start : {1.0, 1000.0, 99999.0, 1e12}) {
      SCOPED_TRACE(wheel);
      TF tf = Fresh();
      tf.FitPrice(50000 - start / 2, 50000 + start / 2);
      tf.ZoomPrice(50000, wheel);
      const double h = tf.PriceMax() - tf.PriceMin();
      EXPECT_GE(h, 5) << start;
      EXPECT_LE(h, 100000) << start;
      EXPECT_FALSE(tf.PriceAuto);
    }
  }
  // Off-centre: the price under y stays under y.
  TF tf = Fresh();
  tf.FitPrice(90, 110);
  tf.ZoomPrice(95, 2);
  EXPECT_DOUBLE_EQ((95 - tf.PriceMin()) / (tf.PriceMax() - tf.PriceMin()), 0.25);
}

}  // namespace
}  // namespace pglobal
