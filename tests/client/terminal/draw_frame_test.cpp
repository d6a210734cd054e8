// The chart frame of the drawing pass, checked by the objects it leaves in the views.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "client/terminal/draw_pass.h"
#include "client/terminal/layers.h"
#include "draw_fixture.h"
#include "modules/ext/ext.h"

namespace {

using client::ChartArea;
using drawtest::Bar;
using drawtest::DrawTest;
using drawtest::kDay0;
using drawtest::kNow;
using ext::kDayMs;
using ext::kHourMs;
using ext::kMinuteMs;
using market::Candle;

// Cast to float where the cases below set a candle's prices, it gives float infinity; the
// projection-range cases use it as a double.
constexpr double kInf = std::numeric_limits<double>::infinity();

// ---- extremes ------------------------------------------------------------------------------

TEST(ChartAreaTest, ExtremesOfACandleList) {
  // Open time of the earliest candle in these cases; the other candles sit whole minutes after it.
  const int64_t t0 = kNow - 10 * kMinuteMs;
  Candle empty;  // no trades: skipped although its low of 0 would win
  Candle sold = Bar(t0 + 2 * kMinuteMs, 95, 105, 1, 5);
  // With |delta| = |1 - 5| = 4 and volume 6 at weight 100, this candle gives the selling case its
  // 400 and 600 quote maxima, over the first bar's zero delta and volume 2.
  sold.WeightPrice = 100;
  // Infinite prices take no part, like NaN ones.
  Candle infinite = Bar(t0 + kMinuteMs, 90, 120, 10, 1);
  infinite.HighPrice = static_cast<float>(kInf);
  infinite.LowPrice = static_cast<float>(-kInf);
  // Its flows of 10 and 1 still count (delta 9, volume 11 in the expected area), but the quote
  // maxima stay at the first candle's 2 × 105 and 4 × 105, since this weight is not finite.
  infinite.WeightPrice = static_cast<float>(kInf);
  // Only the high is broken, so the low of 100 gives both price extremes; lowless mirrors it with
  // its high of 110.
  Candle highless = Bar(t0, 100, 110);
  highless.HighPrice = static_cast<float>(kInf);
  Candle lowless = Bar(t0, 100, 110);
  lowless.LowPrice = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<Candle> candles;
    // Compared field by field below: the times of the extremes, the price extremes, the largest
    // |delta| and its quote value, the largest volume and its quote value, and the count.
    ChartArea want;
  };
  // Bar weighs (low + high) / 2, so a 100..110 candle weighs 105, and each quote maximum is the
  // amount times that weight: delta 3 - 1 = 2 gives 210 and volume 4 gives 420. The first two
  // wanted values are the open times of the candles holding the low and the high, so in the
  // selling case the low of 95 falls at t0 + 2 minutes and the high of 110 at t0.
  const Case cases[] = {
      {"no candles keep the initial values", {}, ChartArea{}},
      {"one candle", {Bar(t0, 100, 110, 3, 1)}, {t0, t0, 100, 110, 2, 2 * 105.0, 4, 4 * 105.0, 1}},
      {"equal extremes keep the earlier candle",
       {Bar(t0, 100, 110), Bar(t0 + kMinuteMs, 100, 110)},
       {t0, t0, 100, 110, 1, 105, 3, 315, 2}},
      {"empty candles are skipped",
       {Bar(t0, 100, 110, 3, 1), empty, Bar(t0 + kMinuteMs, 90, 120, 1, 1)},
       {t0 + kMinuteMs, t0 + kMinuteMs, 90, 120, 2, 210, 4, 420, 2}},
      {"infinite prices",
       {Bar(t0, 100, 110, 3, 1), infinite},
       {t0, t0, 100, 110, 9, 2 * 105.0, 11, 4 * 105.0, 2}},
      {"no finite high: the low stands for both",
       {highless},
       {t0, t0, 100, 100, 1, 105, 3, 315, 1}},
      {"no finite low: the high stands for both", {lowless}, {t0, t0, 110, 110, 1, 105, 3, 315, 1}},
      {"a selling candle counts by its |delta|",
       {Bar(t0, 100, 110, 1, 1), sold},
       {t0 + 2 * kMinuteMs, t0, 95, 110, 4, 400, 6, 600, 2}},
  };
  // Count takes only candles with trades, yet the infinite candle is counted though its prices are
  // not.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ChartArea a = client::NewChartArea(c.candles);
    EXPECT_EQ(a.TimeMin, c.want.TimeMin);
    EXPECT_EQ(a.TimeMax, c.want.TimeMax);
    EXPECT_EQ(a.PriceMin, c.want.PriceMin);
    EXPECT_EQ(a.PriceMax, c.want.PriceMax);
    EXPECT_EQ(a.AbsDeltaMax, c.want.AbsDeltaMax);
    EXPECT_EQ(a.AbsDeltaMaxQ, c.want.AbsDeltaMaxQ);
    EXPECT_EQ(a.VolumeMax, c.want.VolumeMax);
    EXPECT_EQ(a.VolumeMaxQ, c.want.VolumeMaxQ);
    EXPECT_EQ(a.Count, c.want.Count);
  }
}

// ---- price fit and projections -------------------------------------------------------------

TEST_F(DrawTest, PriceFitMarginsAndProjections) {
  // The price window stored before the pass, whether it refits automatically, and the fitted and
  // view edges the pass must produce.
  struct Case {
    const char* name;
    double storedLow, storedHigh;
    bool priceAuto;
    bool candles;  // two candles spanning 100..200
    double fittedLow, fittedHigh;
    double viewBottom, viewTop;
  };
  // The view adds 17.5% of the fitted range below and 7.5% above: 100..200 gives 82.5..207.5,
  // 150..160 gives 148.25..160.75 and 10..20 gives 8.25..20.75. A stored high of 0 or a negative
  // low is refitted even with the automatic fit off.
  const Case cases[] = {
      {"auto fit to the candles", 150, 160, true, true, 100, 200, 82.5, 207.5},
      {"manual keeps the stored window", 150, 160, false, true, 150, 160, 148.25, 160.75},
      {"a stored high of 0 is refitted", 0, 0, false, true, 100, 200, 82.5, 207.5},
      {"a negative stored low is refitted", -10, 50, false, true, 100, 200, 82.5, 207.5},
      {"no candles keep the stored window", 10, 20, true, false, 10, 20, 8.25, 20.75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh world per case, so no stored window or candles carry over from the previous case.
    Build(1);
    // With the time auto off the time window stays as stored, so L and R read before the pass must
    // match the frame.
    p_->SetTimeAuto(false);
    p_->SetPriceAuto(c.priceAuto);
    p_->SetPriceRangeFrom(c.storedLow, c.storedHigh);
    if (c.candles) {
      Fill({Bar(kNow - 2 * kMinuteMs, 100, 150), Bar(kNow - kMinuteMs, 120, 200)});
    } else {
      Fill({});
    }
    const int64_t L = p_->TimeLeftI();
    const int64_t R = p_->TimeRightI();
    const client::ChartFrame f = Pass();
    EXPECT_EQ(f.L, L);
    EXPECT_EQ(f.R, R);
    EXPECT_EQ(f.fittedLow, c.fittedLow);
    EXPECT_EQ(f.fittedHigh, c.fittedHigh);
    EXPECT_DOUBLE_EQ(f.viewBottom, c.viewBottom);
    EXPECT_DOUBLE_EQ(f.viewTop, c.viewTop);
    // The stored window follows the fit.
    EXPECT_DOUBLE_EQ(p_->PriceMin(), c.fittedLow);
    EXPECT_DOUBLE_EQ(p_->PriceMax(), c.fittedHigh);

    EXPECT_EQ(Chart().left(), static_cast<double>(L));
    EXPECT_EQ(Chart().right(), static_cast<double>(R));
    EXPECT_EQ(Chart().top(), f.viewTop);
    EXPECT_EQ(Chart().bottom(), f.viewBottom);
    // The price axis spans its own pixel width and shares the chart's price range; the date axis
    // shares the chart's time range and spans its own pixel height.
    EXPECT_EQ(Price().left(), 0);
    EXPECT_EQ(Price().right(), Price().Width);
    EXPECT_EQ(Price().top(), f.viewTop);
    EXPECT_EQ(Price().bottom(), f.viewBottom);
    EXPECT_EQ(Date().left(), static_cast<double>(L));
    EXPECT_EQ(Date().right(), static_cast<double>(R));
    EXPECT_EQ(Date().top(), 0);
    EXPECT_EQ(Date().bottom(), Date().Height);

    // Exactly one background rectangle, covering the projected view corner to corner.
    const auto bg = AtZ(Chart().rects(), client::layer::kBackground);
    ASSERT_EQ(bg.size(), 1u);
    EXPECT_EQ(bg[0].vX1, static_cast<double>(L));
    EXPECT_EQ(bg[0].vY1, f.viewTop);
    EXPECT_EQ(bg[0].vX2, static_cast<double>(R));
    EXPECT_EQ(bg[0].vY2, f.viewBottom);
    EXPECT_EQ(bg[0].Color, col::Background);

    // The last price: a dashed line across the chart and a label on the price axis.
    const auto lines = AtZ(Chart().lines(), client::layer::kLastPrice);
    const auto labels = AtZ(Price().texts(), client::layer::kLastPrice);
    if (c.candles) {
      // The last candle's close is low + 0.75 × (high - low) = 120 + 0.75 × 80 = 180.
      EXPECT_EQ(f.lastClose, 180);
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].vY1, 180);
      EXPECT_EQ(lines[0].vY2, 180);
      EXPECT_EQ(lines[0].Dash, (std::vector<float>{4, 4}));
      ASSERT_EQ(labels.size(), 1u);
      EXPECT_EQ(labels[0].Text, ext::PriceToString(180));
      // The label stays 10 pixels in from each side of the price axis.
      EXPECT_EQ(labels[0].vX1, 10);
      EXPECT_EQ(labels[0].vX2, Price().Width - 10);
      EXPECT_EQ(labels[0].FontSize, 24);
      EXPECT_EQ(labels[0].BgColor, col::Background);
    } else {
      // Without candles there is no last close, so neither the line nor the label is drawn.
      EXPECT_EQ(f.lastClose, 0);
      EXPECT_TRUE(lines.empty());
      EXPECT_TRUE(labels.empty());
    }
  }
}

TEST_F(DrawTest, FlatOrBrokenRangesWidenOnlyTheProjection) {
  struct Case {
    const char* name;
    std::vector<Candle> candles;
    double storedLow, storedHigh;  // after the pass
    double inside;                 // a price the widened view must show
  };
  // One price of 50 everywhere: the stored window stays 50..50 and only the view widens around it.
  Candle flat = Bar(kNow - kMinuteMs, 50, 50);
  Candle broken = Bar(kNow - kMinuteMs, 100, 110);
  // Only the high is infinite; the last part expects the low of 100 to stand for both fitted
  // edges.
  broken.HighPrice = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {"no candles and no stored window", {}, 0, 0, 0},
      {"one price everywhere", {flat, Bar(kNow - 2 * kMinuteMs, 50, 50)}, 50, 50, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Build(1);
    p_->SetTimeAuto(false);
    Fill(c.candles);
    const client::ChartFrame f = Pass();
    EXPECT_EQ(p_->PriceMin(), c.storedLow);
    EXPECT_EQ(p_->PriceMax(), c.storedHigh);
    EXPECT_TRUE(std::isfinite(f.viewBottom) && std::isfinite(f.viewTop));
    EXPECT_LT(f.viewBottom, c.inside);
    EXPECT_GT(f.viewTop, c.inside);
    // A zero price span cannot be projected; a nonzero inverse range shows the widened view has
    // height.
    EXPECT_NE(Chart().viewProjection().InvYRange, 0);
  }
  // A price beyond the float range from the hub: no price, so the view fits the rest.
  Build(1);
  p_->SetTimeAuto(false);
  Fill({broken});
  const client::ChartFrame f = Pass();
  EXPECT_EQ(f.fittedLow, 100);
  EXPECT_EQ(f.fittedHigh, 100);
  EXPECT_TRUE(std::isfinite(f.viewBottom) && std::isfinite(f.viewTop));
  EXPECT_LT(f.viewBottom, 100);
  EXPECT_GT(f.viewTop, 100);
}

// Ranges with two distinct finite ends pass unchanged, even inverted. Equal ends widen by 1% of
// the value each way (50 gives 49.5..50.5, -20 gives -20.2..-19.8), zero gives -1..1, a single
// finite end stands for both before widening, and no finite end gives -1..1.
TEST(ProjectionRangeTest, WidensOnlyWhatCannotBeProjected) {
  struct Case {
    double low, high, wantLow, wantHigh;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {100, 200, 100, 200}, {-5, -1, -5, -1},  {200, 100, 200, 100},  // left as they are
      {50, 50, 49.5, 50.5}, {0, 0, -1, 1},     {-20, -20, -20.2, -19.8}, {100, kInf, 99, 101},
      {nan, 10, 9.9, 10.1}, {nan, nan, -1, 1}, {-kInf, kInf, -1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.low << " .. " << c.high);
    const client::PriceRange r = client::ProjectionRange(c.low, c.high);
    EXPECT_DOUBLE_EQ(r.Low, c.wantLow);
    EXPECT_DOUBLE_EQ(r.High, c.wantHigh);
  }
}

// ---- time frame step -----------------------------------------------------------------------

TEST(CoarserTimeframeTest, NextStep) {
  // A frame between steps goes up to the next one (4 minutes gives 5), and the largest int64 stays
  // as it is.
  const std::pair<int64_t, int64_t> cases[] = {
      {30'000, 1 * kMinuteMs},
      {1 * kMinuteMs, 5 * kMinuteMs},
      {4 * kMinuteMs, 5 * kMinuteMs},
      {5 * kMinuteMs, 10 * kMinuteMs},
      {15 * kMinuteMs, 60 * kMinuteMs},
      {60 * kMinuteMs, 120 * kMinuteMs},
      {720 * kMinuteMs, 1440 * kMinuteMs},
      {1440 * kMinuteMs, 10080 * kMinuteMs},
      {10080 * kMinuteMs, 20160 * kMinuteMs},
      {20160 * kMinuteMs, 40320 * kMinuteMs},
      {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max()},
  };
  for (const auto& [tf, want] : cases) EXPECT_EQ(client::CoarserTimeframe(tf), want) << tf;
}

TEST_F(DrawTest, TooManyCandlesStepToACoarserTimeFrameOncePerPass) {
  // 5040 one-minute candles still draw at one minute; one more makes the pass step the frame.
  for (const int count : {5040, 5041}) {
    SCOPED_TRACE(count);
    Build(1);
    // A window of six days ending 36 hours after now.
    p_->SetTimeframe(kMinuteMs);
    p_->ScrollWheelChart(static_cast<double>(kNow), 30);
    std::vector<Candle> candles;
    // Candles from count minutes before now up to the last minute, oldest first, all inside the
    // window the assert checks.
    for (int i = count; i >= 1; --i) candles.push_back(Bar(kNow - i * kMinuteMs, 100, 101));
    Fill(candles);
    ASSERT_LE(p_->TimeLeftI(), kNow - count * kMinuteMs);

    const client::ChartFrame f = Pass();
    const auto bodies = AtZ(Chart().rects(), client::layer::kCandles);
    if (count == 5040) {
      EXPECT_EQ(p_->Timeframe(), kMinuteMs);
      EXPECT_EQ(f.candles->size(), 5040u);
      EXPECT_EQ(bodies.size(), 5040u);
      continue;
    }
    // One step, and the pass draws the five-minute candles: the first minute stands alone
    // before the grid, then 1008 full buckets.
    EXPECT_EQ(p_->Timeframe(), 5 * kMinuteMs);
    // 5041 minutes at five per bucket: the oldest, at kNow - 5041 minutes, fills a bucket alone
    // and the other 5040 make 1008 full ones, 1009 candles in all.
    ASSERT_EQ(f.candles->size(), 1009u);
    // The pass hands the same candle list to the result, for the next pass to reuse.
    EXPECT_EQ(result_.chart.candles, f.candles);
    ASSERT_EQ(bodies.size(), 1009u);
    EXPECT_EQ(bodies[1].vX1, static_cast<double>(kNow - 5040 * kMinuteMs));
    // A bucket's right edge is one millisecond before the next bucket opens.
    EXPECT_EQ(bodies[1].vX2, static_cast<double>(kNow - 5035 * kMinuteMs - 1));
    // The second pass sees 1009 five-minute candles, well under the 5040 that forced a step, so
    // the frame stays at five minutes.
    Pass();
    EXPECT_EQ(p_->Timeframe(), 5 * kMinuteMs);
  }
}

// ---- candles and volumes -------------------------------------------------------------------

TEST(CandleColorTest, ShadeFollowsTheShareOfTheLargestDelta) {
  // A candle of prices 1..2 with the given buy and sell flows; a buying delta shades green and a
  // selling one red.
  auto flows = [](float buy, float sell) {
    Candle c = Bar(kNow, 1, 2, buy, sell);
    return c;
  };
  struct Case {
    const char* name;
    Candle c;
    double absDeltaMax;
    col::Color want;
  };
  // The shade is 51 + 184 × |delta| / largest |delta|: 8 of 8 gives 235, 4 of 8 gives 143, 0 gives
  // 51 in green. Without volume the candle is gray 16, and a largest |delta| of 0 or NaN falls
  // back to the base shade of 51.
  const Case cases[] = {
      {"largest buying delta", flows(10, 2), 8, {0, 235, 0, 255}},
      {"largest selling delta", flows(2, 10), 8, {235, 0, 0, 255}},
      {"half the largest, selling", flows(1, 5), 8, {143, 0, 0, 255}},
      {"zero delta with volume", flows(3, 3), 8, {0, 51, 0, 255}},
      {"no volume", flows(2, -2), 8, {16, 16, 16, 255}},
      {"largest |delta| of 0", flows(3, 3), 0, {0, 51, 0, 255}},
      {"largest |delta| not a number", flows(4, 3), std::nan(""), {0, 51, 0, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(client::CandleColor(c.c, c.absDeltaMax), c.want);
  }
  // Delta bars use a fixed 128 shade: green for a zero or buying delta, red for a selling one.
  EXPECT_EQ(client::VolumeDeltaColor(flows(3, 3)), (col::Color{0, 128, 0, 255}));
  EXPECT_EQ(client::VolumeDeltaColor(flows(1, 3)), (col::Color{128, 0, 0, 255}));
}

TEST_F(DrawTest, CandlesAndVolumeBarsOfThePass) {
  p_->SetTimeAuto(false);
  const int64_t t0 = kNow - 3 * kMinuteMs;
  Fill({Bar(t0, 100, 110, 10, 2), Bar(t0 + kMinuteMs, 105, 120, 1, 5),
        Bar(t0 + 2 * kMinuteMs, 90, 100, 3, 3)});
  const client::ChartFrame f = Pass();
  const auto bodies = AtZ(Chart().rects(), client::layer::kCandles);
  ASSERT_EQ(bodies.size(), 3u);
  // The first candle holds the largest |delta|, 8, so it is full green; the second's -4 is half of
  // it, red 143; the third's zero delta gives the base green.
  EXPECT_EQ(bodies[0].Color, (col::Color{0, 235, 0, 255}));
  EXPECT_EQ(bodies[1].Color, (col::Color{143, 0, 0, 255}));
  EXPECT_EQ(bodies[2].Color, (col::Color{0, 51, 0, 255}));

  // Volume bars stand on the view bottom and reach the fitted low at the largest volume;
  // each delta bar is drawn over its grey volume bar.
  const auto bars = AtZ(Chart().rects(), client::layer::kVolumes);
  // Two bars per candle, the gray volume bar then its delta bar, so odd indices are delta bars.
  ASSERT_EQ(bars.size(), 6u);
  EXPECT_EQ(bars[0].Color, col::Gray);
  EXPECT_EQ(bars[0].vY1, f.viewBottom);
  // The first candle's volume of 12 is the largest, so its bar reaches the fitted low exactly.
  EXPECT_DOUBLE_EQ(bars[0].vY2, f.fittedLow);
  EXPECT_EQ(bars[1].Color, (col::Color{0, 128, 0, 255}));
  EXPECT_EQ(bars[3].Color, (col::Color{128, 0, 0, 255}));
  EXPECT_EQ(bars[5].Color, (col::Color{0, 128, 0, 255}));
}

TEST_F(DrawTest, ValueLabelsOnlyUpTo240Candles) {
  // 240 candles is the last count drawn with value labels; at 241 the pass draws none at all.
  for (const int count : {240, 241}) {
    SCOPED_TRACE(count);
    Build(1);
    p_->SetTimeAuto(false);
    std::vector<Candle> candles;
    for (int i = count; i >= 1; --i) candles.push_back(Bar(kNow - i * kMinuteMs, 100, 101));
    Fill(candles);
    const client::ChartFrame f = Pass();
    EXPECT_EQ(f.labels, count == 240);
    int fitted = 0;
    for (const app::TextObject& t : Chart().texts()) fitted += t.InRect ? 1 : 0;
    // A candle label and a volume label per candle, or none at all.
    EXPECT_EQ(fitted, count == 240 ? 480 : 0);
  }
}

// ---- history back-fill ---------------------------------------------------------------------

TEST_F(DrawTest, HistoryBackfillStartsOneRequestUntilTheReply) {
  p_->SetTimeAuto(false);
  // The store reaches back one hour, while the default window starts 18 hours back and the data 30
  // days back, so the pass asks for more.
  Fill({Bar(kNow - 60 * kMinuteMs, 100, 101), Bar(kNow - kMinuteMs, 100, 101)});
  Pass();
  // The first pass already set history_, so the second pass's request is not recorded.
  Pass();
  ASSERT_EQ(historyCalls_.size(), 1u);
  EXPECT_EQ(historyCalls_[0].first, stock_);
  EXPECT_EQ(historyCalls_[0].second, kDay0 - kDayMs);  // the day before the loaded day
  EXPECT_TRUE(history_.load());

  history_ = false;  // the reply came and more is still missing
  // With the flag cleared and the store still short, the next pass asks again.
  Pass();
  EXPECT_EQ(historyCalls_.size(), 2u);
}

TEST_F(DrawTest, HistoryBackfillNotNeeded) {
  struct Case {
    const char* name;
    bool candles;
    int64_t firstCandle;  // minutes before now
    int64_t dataStart;
    bool inFlight;
  };
  // The default left edge with the time auto off, 18 hours before now, as the loop asserts.
  const int64_t left = kNow - 18 * kHourMs;
  // Each case removes one reason to ask: the first candle, 19 hours back, lies past the left edge;
  // the data start equals the first candle; a request is in flight; or the store is empty.
  const Case cases[] = {
      {"the store reaches past the left edge", true, 19 * 60, kDay0 - 30 * kDayMs, false},
      {"the store reaches the data start", true, 60, kNow - 60 * kMinuteMs, false},
      {"a request is in flight", true, 60, kDay0 - 30 * kDayMs, true},
      {"the store is empty", false, 60, kDay0 - 30 * kDayMs, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Build(1);
    p_->SetTimeAuto(false);
    ASSERT_EQ(p_->TimeLeftI(), left);
    history_ = c.inFlight;
    historyCalls_.clear();
    if (c.candles) {
      Fill({Bar(kNow - c.firstCandle * kMinuteMs, 100, 101)}, c.dataStart);
    } else {
      Fill({}, c.dataStart);
    }
    Pass();
    EXPECT_FALSE(result_.historyDay.has_value());
    EXPECT_TRUE(historyCalls_.empty());
    // The in-flight flag is left as the case set it.
    EXPECT_EQ(history_.load(), c.inFlight);
  }
}

// ---- automatic ruler lines -----------------------------------------------------------------

TEST_F(DrawTest, MinMaxLinesRunFromTheEarlierToTheLaterExtreme) {
  const int64_t t1 = kNow - 10 * kMinuteMs;
  const int64_t t2 = kNow - 5 * kMinuteMs;
  struct Case {
    const char* name;
    std::vector<Candle> candles;
    base::Line left, right;  // right ends at R
  };
  // The default right edge, 18 hours after now, where each right line ends.
  const double R = static_cast<double>(kNow + 18 * kHourMs);
  // The earlier extreme is taken at its candle's open and the later one at that candle's end (open
  // + 1 minute); the right line runs from the later extreme back to the earlier extreme's price at
  // R.
  const Case cases[] = {
      {"high after low",
       {Bar(t1, 90, 100), Bar(t2, 95, 120)},
       {{double(t1), 90}, {double(t2 + kMinuteMs), 120}},
       {{double(t2 + kMinuteMs), 120}, {R, 90}}},
      {"high before low",
       {Bar(t1, 100, 130), Bar(t2, 80, 110)},
       {{double(t1), 130}, {double(t2 + kMinuteMs), 80}},
       {{double(t2 + kMinuteMs), 80}, {R, 130}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Build(1);
    p_->SetTimeAuto(false);
    in_.tools.rullerChartAuto = true;
    Fill(c.candles);
    Pass();
    EXPECT_EQ(result_.chart.leftMinMax, c.left);
    EXPECT_EQ(result_.chart.rightMinMax, c.right);
    EXPECT_EQ(rulerCalls_, 1);
    Pass();  // the same extremes: no new automatic rulers
    EXPECT_EQ(rulerCalls_, 1);
  }
}

TEST_F(DrawTest, WithoutCandlesTheRulerLinesStay) {
  p_->SetTimeAuto(false);
  in_.tools.rullerChartAuto = true;
  // Lines from an earlier pass; without candles the pass has no extremes to replace them with.
  const base::Line left{{1000, 5}, {2000, 6}};
  const base::Line right{{2000, 6}, {3000, 5}};
  in_.last.leftMinMax = left;
  in_.last.rightMinMax = right;
  Fill({});
  Pass();
  EXPECT_EQ(result_.chart.leftMinMax, left);
  EXPECT_EQ(result_.chart.rightMinMax, right);
  EXPECT_EQ(rulerCalls_, 0);
}

// ---- crosshair -----------------------------------------------------------------------------

TEST_F(DrawTest, CrosshairLinesAndLabels) {
  // POSIX TZ offsets count west as positive, so XYZ-9 is UTC+9: 11:30 UTC becomes 20:30 local.
  testutil::ScopedTz tz("XYZ-9");
  p_->SetTimeAuto(false);
  Fill({Bar(kNow - kMinuteMs, 100, 200)});
  const double t = static_cast<double>(kNow - 30 * kMinuteMs);
  p_->SetCrosshair(t, 150.5);
  const client::ChartFrame f = Pass();
  const auto lines = AtZ(Chart().lines(), client::layer::kCrosshair);
  ASSERT_EQ(lines.size(), 2u);
  // The vertical line spans the view's height at the cursor time; the horizontal one spans L..R at
  // the cursor price.
  EXPECT_EQ(lines[0].vX1, t);
  EXPECT_EQ(lines[0].vY1, f.viewBottom);
  EXPECT_EQ(lines[0].vY2, f.viewTop);
  EXPECT_EQ(lines[1].vY1, 150.5);
  EXPECT_EQ(lines[1].vX1, static_cast<double>(f.L));
  EXPECT_EQ(lines[1].vX2, static_cast<double>(f.R));
  for (const auto& l : lines) {
    EXPECT_EQ(l.Color, col::DarkGray);
    EXPECT_EQ(l.Dash, (std::vector<float>{1, 4}));
  }
  const auto labels = AtZ(Chart().texts(), client::layer::kTools);
  ASSERT_EQ(labels.size(), 2u);
  // Both labels sit on the chart background color at alpha 160.
  const col::Color bg{col::Background.R, col::Background.G, col::Background.B, 160};
  EXPECT_EQ(labels[0].Text, ext::PriceToString(150.5));
  EXPECT_EQ(labels[0].vX1, static_cast<double>(f.R));
  EXPECT_EQ(labels[0].Align, algn::AllignRight);
  EXPECT_EQ(labels[0].FontSize, 20);
  EXPECT_EQ(labels[0].BgColor, bg);
  EXPECT_EQ(labels[1].Text, "20:30 06/May/24");  // local time, UTC+9
  EXPECT_EQ(labels[1].vY1, f.viewBottom);
  EXPECT_EQ(labels[1].VAlign, algn::AllignTop);
  EXPECT_EQ(labels[1].FontSize, 16);
  EXPECT_EQ(labels[1].BgColor, bg);

  // With the crosshair mode off, the next pass draws neither lines nor labels.
  p_->SetModeCrosshair(false);
  Pass();
  EXPECT_TRUE(AtZ(Chart().lines(), client::layer::kCrosshair).empty());
  EXPECT_TRUE(AtZ(Chart().texts(), client::layer::kTools).empty());
}

// ---- order of the pass ---------------------------------------------------------------------

TEST_F(DrawTest, AccessStatusEndsThePassAfterTheStatusBar) {
  p_->SetTimeAuto(false);
  Fill({Bar(kNow - kMinuteMs, 100, 200)});
  // The menu mode is on by default, so the first pass builds the menu once.
  ASSERT_TRUE(p_->ModeMenu());
  Pass();
  EXPECT_EQ(menuCalls_, 1);
  EXPECT_TRUE(result_.complete);

  // An access response stops the pass after the status bar.
  in_.status.ResponceInfo = true;
  in_.status.ResponceInfoText = "access expired";
  Pass();
  EXPECT_EQ(menuCalls_, 1);  // the menu is not rebuilt
  EXPECT_FALSE(result_.complete);
  ASSERT_EQ(Status().texts().size(), 1u);
  EXPECT_EQ(Status().texts()[0].Text, "access expired");
  EXPECT_EQ(Status().texts()[0].Color, col::Yellow);
  // Only the chart's background is left.
  EXPECT_EQ(Chart().rects().size(), 1u);
  EXPECT_TRUE(Chart().lines().empty());
  EXPECT_TRUE(Chart().texts().empty());
  EXPECT_TRUE(Price().lines().empty() && Price().texts().empty());
  EXPECT_TRUE(Date().texts().empty());

  // A lost connection outranks the access status in the bar; the pass still stops.
  in_.status.ErrorConnection = true;
  in_.status.ErrorConnectionText = "Server disconected or internet connection lost";
  Pass();
  ASSERT_EQ(Status().texts().size(), 1u);
  // The connection error shows in red instead of the access text's yellow.
  EXPECT_EQ(Status().texts()[0].Color, col::Red);
  EXPECT_TRUE(Chart().lines().empty());
}

TEST_F(DrawTest, LoadingViewAlone) {
  p_->SetTimeAuto(false);
  Fill({Bar(kNow - kMinuteMs, 100, 200)});
  Pass();
  ASSERT_FALSE(Chart().rects().empty());

  // While loading, only the loading view is drawn: chart and status stay empty and the pass is not
  // complete.
  in_.status.appIsLoading = true;
  in_.status.appLoadingMessages = {"first message", "second message"};
  Pass();
  EXPECT_FALSE(result_.complete);
  EXPECT_TRUE(Chart().rects().empty() && Chart().lines().empty() && Chart().texts().empty());
  EXPECT_TRUE(Status().texts().empty());
  const auto& t = Loading().texts();
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].Text, "loading...");
  // The 1200 × 675 window's centre is 600, 337.5; the two messages follow 60 and then 100 pixels
  // below it, 10 pixels from the left.
  EXPECT_EQ(t[0].vX1, 600);
  EXPECT_EQ(t[0].vY1, 337.5);
  EXPECT_EQ(t[0].Align, algn::AllignCenter);
  EXPECT_EQ(t[0].VAlign, algn::AllignMiddle);
  EXPECT_EQ(t[1].Text, "first message");
  EXPECT_EQ(t[1].vX1, 10);
  EXPECT_EQ(t[1].vY1, 337.5 + 60);
  EXPECT_EQ(t[2].vY1, 337.5 + 100);
  EXPECT_EQ(t[2].Align, algn::AllignLeft);
  EXPECT_EQ(t[2].VAlign, algn::AllignBottom);
  for (const auto& o : t) {
    EXPECT_EQ(o.Z, client::layer::kLoading);
    EXPECT_EQ(o.FontSize, 14);
    EXPECT_EQ(o.Color, col::LightGray);
  }
}

// ---- reset for a new instrument ------------------------------------------------------------

TEST_F(DrawTest, ResetForANewInstrumentFitsTheFirstCandles) {
  p_->SetTimeAuto(false);
  p_->SetPriceAuto(false);
  // A manual range of 1..2 and a ten-day shift, both of which the reset must replace.
  p_->SetPriceRangeFrom(1, 2);
  p_->Shift(-10.0 * kDayMs, 0);
  Fill({Bar(kNow - 2 * kMinuteMs, 100, 150), Bar(kNow - kMinuteMs, 120, 200)});
  // The reset turns both autos back on, fits the price window to the candles' 100..200 and returns
  // the store's candles.
  const asset::CandleList list = client::ResetChartForNewAsset(*p_, *store_);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_TRUE(p_->TimeAuto());
  EXPECT_TRUE(p_->PriceAuto());
  EXPECT_EQ(p_->PriceMin(), 100);
  EXPECT_EQ(p_->PriceMax(), 200);
  // Now sits three quarters of the way across the window.
  const int64_t range = p_->TimeRightI() - p_->TimeLeftI();
  EXPECT_EQ(p_->TimeLeftI(), ext::Module(kNow - range / 4, kMinuteMs) - range / 2);

  // An instrument without candles yet: autos on, the price window emptied.
  Build(1);
  p_->SetPriceRangeFrom(1, 2);
  Fill({});
  // With no candles the returned list is empty and the stored price window becomes 0..0.
  EXPECT_TRUE(client::ResetChartForNewAsset(*p_, *store_)->empty());
  EXPECT_EQ(p_->PriceMin(), 0);
  EXPECT_EQ(p_->PriceMax(), 0);
}

}  // namespace
