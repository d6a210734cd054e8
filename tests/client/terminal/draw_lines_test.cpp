// The user's lines and rulers on the chart, with the rulers' delta clusters, checked by the
// objects they leave in the chart view.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "client/terminal/draw_overlays.h"
#include "client/terminal/layers.h"
#include "draw_fixture.h"
#include "modules/ext/ext.h"

namespace {

using drawtest::DrawTest;
using drawtest::Frame;
using drawtest::kDay0;
using ext::kMinuteMs;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Minute m of the frame, as a chart x.
double T(int64_t m) { return static_cast<double>(kDay0 + m * kMinuteMs); }

col::Color WithA(col::Color c, uint8_t a) {
  c.A = a;
  return c;
}

// Each Draw clears the chart first, so the counts a case checks hold only that case's objects; the
// view is returned so a case can read lines, texts and rectangles straight from it.
class LinesDrawTest : public DrawTest {
 protected:
  app::View& Draw() {
    Chart().ClearObjects();
    client::DrawLinesAndRulers(in_, Frame(), in_.views);
    return Chart();
  }
  void SetLines(std::vector<passet::LineDraw> lines) {
    pa_.Edit([&](passet::Record& r) { r.LinesDraw = std::move(lines); });
  }
  void SetRulers(std::vector<passet::RulerDraw> rulers) {
    pa_.Edit([&](passet::Record& r) { r.RulersDraw = std::move(rulers); });
  }
  // Builds a ruler with its summed delta in base and quote units and the per-band cluster items;
  // with the defaults the cluster is empty and zero.
  static passet::RulerDraw Ruler(int64_t id, base::Line l, double summ = 0, double summQ = 0,
                                 std::vector<passet::ClusterItem> items = {}) {
    passet::RulerDraw r;
    r.ID = id;
    r.Line = l;
    r.Cluster.SummDelta = summ;
    r.Cluster.SummDeltaQuote = summQ;
    r.Cluster.Items = std::move(items);
    return r;
  }
};

// Each case stores one line with ID 3, so its label reads "L3". The expected labels sit below
// rising and vertical lines and above falling ones, including the one drawn leftwards.
TEST_F(LinesDrawTest, LinesWithRaysClippingAndLabels) {
  struct Case {
    const char* name;
    bool ray;
    base::Line line;
    base::Line want;  // as drawn
    algn::AllignV labelSide;
  };
  // Ray: the slope 1/100 per minute carried from minute 100 to 2000 gives 100 + 1900/100 = 119.
  // Leftwards it runs to minute 0 at 101 - 200/100 = 99. Clipped: 0.2 per minute reaches 120 at
  // minute 200, where the expected view top cuts it.
  const Case cases[] = {
      {"as drawn",
       false,
       {{T(100), 100}, {T(200), 101}},
       {{T(100), 100}, {T(200), 101}},
       algn::AllignBottom},
      // The slope is one price unit per 100 minutes.
      {"ray to the right edge",
       true,
       {{T(100), 100}, {T(200), 101}},
       {{T(100), 100}, {T(2000), 119}},
       algn::AllignBottom},
      {"drawn leftwards: ray to the left edge",
       true,
       {{T(200), 101}, {T(100), 100}},
       {{T(200), 101}, {T(0), 99}},
       algn::AllignTop},
      {"vertical: ray to the right at its origin's price",
       true,
       {{T(100), 100}, {T(100), 110}},
       {{T(100), 100}, {T(2000), 100}},
       algn::AllignBottom},
      {"clipped at the view's top",
       false,
       {{T(100), 100}, {T(300), 140}},
       {{T(100), 100}, {T(200), 120}},
       algn::AllignBottom},
      {"wholly outside: drawn as it is",
       false,
       {{T(-500), 50}, {T(-100), 40}},
       {{T(-500), 50}, {T(-100), 40}},
       algn::AllignTop},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Ray mode is a client setting read at draw time, not part of the stored line, so the same
    // stored entry gives both shapes.
    p_->SetModeRayLine(c.ray);
    SetLines({{3, c.line}});
    const app::View& v = Draw();
    ASSERT_EQ(v.lines().size(), 1u);
    const app::LineObject& l = v.lines()[0];
    EXPECT_EQ(l.Z, client::layer::kTools);
    EXPECT_DOUBLE_EQ(l.vX1, c.want.Origin.X);
    EXPECT_DOUBLE_EQ(l.vY1, c.want.Origin.Y);
    EXPECT_DOUBLE_EQ(l.vX2, c.want.Target.X);
    EXPECT_DOUBLE_EQ(l.vY2, c.want.Target.Y);
    EXPECT_EQ(l.Color, col::LightGray);
    EXPECT_FALSE(l.IsDashed);
    ASSERT_EQ(v.texts().size(), 1u);
    const app::TextObject& t = v.texts()[0];
    EXPECT_EQ(t.Text, "L3");
    EXPECT_EQ(t.Z, client::layer::kTools);
    EXPECT_DOUBLE_EQ(t.vX1, c.want.Origin.X);
    EXPECT_DOUBLE_EQ(t.vY1, c.want.Origin.Y);
    EXPECT_EQ(t.FontSize, 16);
    EXPECT_EQ(t.Color, col::OrangeRed);
    EXPECT_EQ(t.BgColor, col::LightGray);
    EXPECT_EQ(t.Align, algn::AllignLeft);
    EXPECT_EQ(t.VAlign, c.labelSide);
    EXPECT_EQ(pa_.GetLinesDraw()[0].Line, c.line) << "the stored line never changes";
  }
}

// The expected text is the target price, the percent change from origin to target, the summed
// delta in cluster mode only, then "R" and the ID. Rising 100 to 101.5 gives 1.50%, and falling
// 200 to 150 gives -25.00%. The label goes above a rising or flat ruler and below a falling one.
TEST_F(LinesDrawTest, RulerTextLineAndSide) {
  struct Case {
    const char* name;
    bool clusters, quote;
    passet::RulerDraw ruler;
    std::string text;
    bool vertical;
    algn::AllignV side;
  };
  const base::Line rising{{T(100), 100}, {T(200), 101.5}};
  const base::Line falling{{T(100), 200}, {T(200), 150}};
  // A zero origin divides by zero: 5/0 shows as +Inf and 0/0 as NaN. In quote mode the sum comes
  // from SummDeltaQuote, so 12'345 shows as 12K in both cluster cases.
  const Case cases[] = {
      {"rising", false, false, Ruler(1, rising, 12'345), "101.50|1.50%|R1", false, algn::AllignTop},
      {"falling", false, false, Ruler(2, falling), "150.00|-25.00%|R2", false, algn::AllignBottom},
      {"flat", false, false, Ruler(4, {{T(1), 100}, {T(2), 100}}), "100.00|0.00%|R4", false,
       algn::AllignTop},
      {"cluster mode: summed delta", true, false, Ruler(1, rising, 12'345, 99),
       "101.50|1.50%|12K|R1", true, algn::AllignTop},
      {"cluster mode in quote units", true, true, Ruler(1, rising, 7, 12'345),
       "101.50|1.50%|12K|R1", true, algn::AllignTop},
      {"origin at price 0", false, false, Ruler(5, {{T(1), 0}, {T(2), 5}}), "5.00|+Inf%|R5", false,
       algn::AllignTop},
      {"both ends at price 0", false, false, Ruler(6, {{T(1), 0}, {T(2), 0}}), "0.00|NaN%|R6",
       false, algn::AllignTop},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    in_.tools.rulerClusterMode = c.clusters;
    p_->SetModeQuote(c.quote);
    SetRulers({c.ruler});
    const app::View& v = Draw();
    const base::Line& r = c.ruler.Line;
    ASSERT_EQ(v.lines().size(), 1u);
    const app::LineObject& l = v.lines()[0];
    EXPECT_EQ(l.Z, client::layer::kTools);
    EXPECT_DOUBLE_EQ(l.vX1, r.Origin.X);
    EXPECT_DOUBLE_EQ(l.vY1, r.Origin.Y);
    // In cluster mode the ruler line stands vertical at the origin's time, spanning the origin
    // price to the target price; the bands take the horizontal extent instead.
    EXPECT_DOUBLE_EQ(l.vX2, c.vertical ? r.Origin.X : r.Target.X);
    EXPECT_DOUBLE_EQ(l.vY2, r.Target.Y);
    // Cluster mode dims the ruler to alpha 96 so the bands behind it stay visible, while the label
    // keeps full yellow.
    EXPECT_EQ(l.Color, WithA(col::Yellow, c.clusters ? 96 : 255));
    EXPECT_FALSE(l.IsDashed);
    ASSERT_EQ(v.texts().size(), 1u);
    const app::TextObject& t = v.texts()[0];
    EXPECT_EQ(t.Text, c.text);
    EXPECT_DOUBLE_EQ(t.vX1, r.Target.X);
    EXPECT_DOUBLE_EQ(t.vY1, r.Target.Y);
    EXPECT_EQ(t.Z, client::layer::kTools);
    EXPECT_EQ(t.FontSize, 16);
    EXPECT_EQ(t.Color, col::Yellow);
    EXPECT_EQ(t.BgColor, col::Transparent);
    EXPECT_EQ(t.Align, algn::AllignRight);
    EXPECT_EQ(t.VAlign, c.side);
  }
}

// Cluster items are lower price, upper price, delta and quoted delta. A band with zero delta gets
// no rectangle and no label, yet its bounds are still drawn as lines.
TEST_F(LinesDrawTest, ClusterBandsLabelsAndBounds) {
  // A ruler drawn downwards over four bands; the third traded nothing.
  const passet::RulerDraw ruler =
      Ruler(1, {{T(100), 200}, {T(300), 100}}, 6, 840,
            {{100, 125, 3, 330}, {125, 150, -1, -130}, {150, 175, 0, 0}, {175, 200, 4, 640}});
  SetRulers({ruler});
  for (const bool quote : {false, true}) {
    SCOPED_TRACE(quote ? "quote" : "base");
    p_->SetModeQuote(quote);
    in_.tools.rulerClusterMode = true;
    const app::View& v = Draw();

    struct Band {
      double lo, hi;
      col::Color colour;
      double amount;
    };
    // Positive delta gives muted green and negative gives muted red, and quote mode picks the
    // quoted amount. The empty 150–175 band has no entry, so rectangle i and label i + 1 both
    // refer to this table's row i.
    const Band bands[] = {{100, 125, col::MutedGreen, quote ? 330.0 : 3.0},
                          {125, 150, col::MutedRed, quote ? -130.0 : -1.0},
                          {175, 200, col::MutedGreen, quote ? 640.0 : 4.0}};
    ASSERT_EQ(v.rects().size(), 3u);
    ASSERT_EQ(v.texts().size(), 4u);  // the ruler's text, then one per band that traded
    for (size_t i = 0; i < 3; ++i) {
      const app::RectObject& r = v.rects()[i];
      EXPECT_EQ(r.Z, client::layer::kBackground);
      EXPECT_DOUBLE_EQ(r.vX1, T(100));
      EXPECT_DOUBLE_EQ(r.vY1, bands[i].lo);
      EXPECT_DOUBLE_EQ(r.vX2, T(300));
      EXPECT_DOUBLE_EQ(r.vY2, bands[i].hi);
      EXPECT_EQ(r.Color, WithA(bands[i].colour, 32));
      const app::TextObject& t = v.texts()[i + 1];
      EXPECT_EQ(t.Text, ext::AmountToString(bands[i].amount));
      EXPECT_EQ(t.Z, client::layer::kTools);
      EXPECT_DOUBLE_EQ(t.vX1, T(100));
      // Each band's label sits at the ruler's left time, halfway up the band: 112.5, 137.5 and
      // 187.5.
      EXPECT_DOUBLE_EQ(t.vY1, (bands[i].lo + bands[i].hi) / 2);
      EXPECT_EQ(t.Color, col::White);
      EXPECT_EQ(t.BgColor, bands[i].colour);
      EXPECT_EQ(t.Align, algn::AllignLeft);
      EXPECT_EQ(t.VAlign, algn::AllignMiddle);
    }
    // The ruler, then the first band's lower bound and every band's upper bound.
    ASSERT_EQ(v.lines().size(), 6u);
    const double bounds[] = {100, 125, 150, 175, 200};
    for (size_t i = 0; i < 5; ++i) {
      // Offset by one because the ruler's own line is drawn first; the five bounds follow in
      // rising price order.
      const app::LineObject& l = v.lines()[i + 1];
      EXPECT_EQ(l.Z, client::layer::kGrid);
      EXPECT_DOUBLE_EQ(l.vX1, T(100));
      EXPECT_DOUBLE_EQ(l.vX2, T(300));
      EXPECT_DOUBLE_EQ(l.vY1, bounds[i]);
      EXPECT_DOUBLE_EQ(l.vY2, bounds[i]);
      EXPECT_EQ(l.Color, col::OrangeRed);
      EXPECT_TRUE(l.IsDashed);
      EXPECT_EQ(l.Dash, (std::vector<float>{1, 2}));
    }
  }
  // The same ruler with cluster mode off: only its line and text remain.
  in_.tools.rulerClusterMode = false;
  const app::View& v = Draw();
  EXPECT_TRUE(v.rects().empty()) << "bands are shown in cluster mode only";
  EXPECT_EQ(v.lines().size(), 1u);
  EXPECT_EQ(v.texts().size(), 1u);
}

TEST_F(LinesDrawTest, EntriesWithoutFinitePointsAreSkippedAndKept) {
  const base::Line good{{T(10), 100}, {T(20), 101}};
  std::vector<passet::LineDraw> lines = {{1, good}};
  std::vector<passet::RulerDraw> rulers = {Ruler(1, good)};
  // NaN and both infinities are checked separately, because a plain ordered comparison treats NaN
  // differently from an infinity.
  for (const double bad : {kNaN, kInf, -kInf}) {
    base::Line l = good;
    l.Target.Y = bad;
    lines.push_back({static_cast<int64_t>(lines.size()) + 1, l});
    l = good;
    l.Origin.X = bad;
    rulers.push_back(Ruler(static_cast<int64_t>(rulers.size()) + 1, l));
  }
  SetLines(lines);
  SetRulers(rulers);
  p_->SetModeRayLine(true);
  in_.tools.rulerClusterMode = true;
  const app::View& v = Draw();
  std::vector<std::string> texts;
  for (const auto& t : v.texts()) texts.push_back(t.Text);
  // R1 has an empty cluster, so cluster mode shows its sum as 0.00, and no bands or bound lines
  // are added. The two lines are L1 and R1's vertical ruler.
  EXPECT_EQ(texts, (std::vector<std::string>{"L1", "101.00|1.00%|0.00|R1"}));
  EXPECT_EQ(v.lines().size(), 2u);
  EXPECT_EQ(pa_.GetLinesDraw().size(), 4u);
  EXPECT_EQ(pa_.GetRulersDraw().size(), 4u);
}

// Runs the full drawing pass on filled candles rather than calling the overlay directly, and
// counts the two expected labels among every text the pass leaves on the chart.
TEST_F(DrawTest, PassDrawsTheInstrumentsLinesAndRulers) {
  std::vector<market::Candle> bars;
  for (int64_t m = 0; m < 60; ++m)
    bars.push_back(drawtest::Bar(drawtest::kNow - (60 - m) * kMinuteMs, 99, 101));
  Fill(bars);
  pa_.Edit([](passet::Record& r) {
    r.LinesDraw = {{7, {{T(700), 100}, {T(710), 100.5}}}};
    passet::RulerDraw ruler;
    ruler.ID = 2;
    ruler.Line = {{T(700), 100}, {T(710), 101}};
    r.RulersDraw = {ruler};
  });
  Pass();
  int found = 0;
  for (const auto& t : Chart().texts()) {
    // The ruler runs 100 to 101, which gives 1.00%; the expected text has no sum field, so this
    // pass draws the ruler outside cluster mode.
    if (t.Text == "L7" || t.Text == "101.00|1.00%|R2") ++found;
  }
  EXPECT_EQ(found, 2);
}

}  // namespace
