// Quote mode and the volume filter in the drawing pass: what scales the volume bars, which bars
// are drawn, what their labels say, and that the candle shades stay those of the flows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/terminal/draw_pass.h"
#include "draw_fixture.h"
#include "modules/ext/ext.h"
#include "testutil/candles.h"

namespace {

using drawtest::DrawTest;
using drawtest::kNow;

// Two candles whose order by volume flips in quote mode: a cheap one with the larger flows
// and a dear one with the larger flows times price.
//   cheap: buy 10, sell 2, weight 105:  volume 12, delta  8; quoted 1260 and  840
//   dear:  buy 1,  sell 5, weight 1050: volume  6, delta -4; quoted 6300 and -4200
std::vector<market::Candle> CheapAndDear(int64_t t0) {
  return {testutil::Minute(t0, {.open = 102,
                                .close = 108,
                                .high = 110,
                                .low = 100,
                                .weight = 105,
                                .buy = 10,
                                .sell = 2}),
          testutil::Minute(t0 + ext::kMinuteMs, {.open = 1080,
                                                 .close = 1020,
                                                 .high = 1100,
                                                 .low = 1000,
                                                 .weight = 1050,
                                                 .buy = 1,
                                                 .sell = 5})};
}

// Height of a bar as a share of the volume band (view bottom up to the fitted low).
double Share(const app::RectObject& r, const client::ChartFrame& f) {
  return (r.vY2 - f.viewBottom) / (f.fittedLow - f.viewBottom);
}

TEST_F(DrawTest, QuoteModeAndVolumeFilterScaleTheVolumeBars) {
  const col::Color up{0, 128, 0, 255};
  const col::Color down{128, 0, 0, 255};
  struct Bar {
    col::Color color;
    double share;
  };
  struct Case {
    const char* name;
    bool quote, filter;
    std::vector<Bar> bars;             // in drawing order, cheap candle first
    std::vector<double> label_values;  // the value each bar label shows
  };
  const Case cases[] = {
      {"flows: grey volume and delta over it, scaled by the largest volume",
       false,
       false,
       {{col::Gray, 1.0}, {up, 8.0 / 12}, {col::Gray, 0.5}, {down, 4.0 / 12}},
       {12, 6}},
      {"quote: volume times price, scaled by the largest quoted volume",
       true,
       false,
       {{col::Gray, 1260.0 / 6300}, {up, 840.0 / 6300}, {col::Gray, 1.0}, {down, 4200.0 / 6300}},
       {1260, 6300}},
      {"filter: delta bars only, scaled by the largest |delta|",
       false,
       true,
       {{up, 1.0}, {down, 0.5}},
       {8, -4}},
      {"quote and filter: quoted delta bars, scaled by the largest quoted |delta|",
       true,
       true,
       {{up, 840.0 / 4200}, {down, 1.0}},
       {840, -4200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Build(1);
    p_->SetTimeAuto(false);
    p_->SetModeQuote(c.quote);
    p_->SetModeVolumeFilter(c.filter);
    Fill(CheapAndDear(kNow - 2 * ext::kMinuteMs));
    const client::ChartFrame f = Pass();

    const auto bars = AtZ(Chart().rects(), 1);
    ASSERT_EQ(bars.size(), c.bars.size());
    for (size_t i = 0; i < bars.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(bars[i].Color, c.bars[i].color);
      EXPECT_EQ(bars[i].vY1, f.viewBottom);
      EXPECT_NEAR(Share(bars[i], f), c.bars[i].share, 1e-12);
    }
    ASSERT_TRUE(f.labels);
    const auto labels = AtZ(Chart().texts(), 2);
    ASSERT_EQ(labels.size(), c.label_values.size());
    for (size_t i = 0; i < labels.size(); ++i) {
      EXPECT_EQ(labels[i].Text, ext::AmountToString(c.label_values[i])) << i;
    }

    // The candles keep the shades of their flows in every mode: the largest |delta| (8)
    // gives the brightest green, half of it a middle red.
    const auto bodies = AtZ(Chart().rects(), 2);
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(bodies[0].Color, (col::Color{0, 235, 0, 255}));
    EXPECT_EQ(bodies[1].Color, (col::Color{143, 0, 0, 255}));
    // The candle labels show the delta, times price in quote mode.
    const auto deltas = AtZ(Chart().texts(), 3);
    ASSERT_EQ(deltas.size(), 2u);
    EXPECT_EQ(deltas[0].Text, ext::AmountToString(c.quote ? 840 : 8));
    EXPECT_EQ(deltas[1].Text, ext::AmountToString(c.quote ? -4200 : -4));
  }
}

}  // namespace
