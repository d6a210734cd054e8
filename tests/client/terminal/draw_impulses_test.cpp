// The impulse overlay, checked by the objects it leaves in the chart view.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/algo/impulse/impulse.h"
#include "client/terminal/draw_overlays.h"
#include "client/terminal/layers.h"
#include "draw_fixture.h"
#include "modules/ext/ext.h"

namespace {

using drawtest::DrawTest;
using drawtest::Frame;
using drawtest::kDay0;
using ext::kMinuteMs;
using impulse::ImpulseItem;
using impulse::ImpulseType;

// Short aliases that keep the tests' item tables compact.
constexpr ImpulseType BU = impulse::ImpulseBullish;
constexpr ImpulseType BE = impulse::ImpulseBearish;

// Impulses a minute apart at the given types and prices.
std::vector<ImpulseItem> Items(const std::vector<std::pair<ImpulseType, double>>& kinds) {
  // Impulse i is placed at kDay0 plus i minutes, so with three kinds the last one sits at kDay0 +
  // 2 * kMinuteMs.
  std::vector<ImpulseItem> out;
  for (size_t i = 0; i < kinds.size(); ++i) {
    // The time is cast to double because ImpulseItem keeps it as a double, and the tests compare
    // vX1 against that same double.
    out.push_back({kinds[i].first, static_cast<double>(kDay0 + static_cast<int64_t>(i) * kMinuteMs),
                   kinds[i].second});
  }
  return out;
}

// n alternating impulses, bullish first, every trade earning one per cent of 100.
std::vector<ImpulseItem> Alternating(size_t n) {
  std::vector<std::pair<ImpulseType, double>> kinds;
  // Bullish impulses sit at 100 and bearish ones at 101. A long from 100 to 101 earns 1.00%, and a
  // short from 101 to 100 earns 100 - 100 / 1.01, about 0.99%.
  for (size_t i = 0; i < n; ++i) kinds.emplace_back(i % 2 == 0 ? BU : BE, i % 2 == 0 ? 100 : 101);
  return Items(kinds);
}

class ImpulseDrawTest : public DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    // Every test starts with the overlay on, so a test that wants it off must clear this flag
    // itself.
    in_.indicators.impulseOn = true;
  }
  void Show(std::vector<ImpulseItem> items) {
    // Each call replaces the whole set of items the overlay reads.
    in_.impulse.items = std::make_shared<const std::vector<ImpulseItem>>(std::move(items));
  }
  app::View& Draw() {
    // The chart is cleared first, so that a test calling Draw several times counts only the
    // objects from the latest call rather than all of them added together.
    Chart().ClearObjects();
    // A new Banners object over the chart and frame is built for every call and passed to
    // DrawImpulses.
    client::Banners banners(&Chart(), Frame());
    client::DrawImpulses(in_, Frame(), in_.views, banners);
    return Chart();
  }
  // This matches the whole text exactly, so "I" never matches "IMPULSE". It returns copies in the
  // view's order.
  static std::vector<app::TextObject> WithText(const app::View& v, const std::string& text) {
    std::vector<app::TextObject> out;
    for (const auto& t : v.texts()) {
      if (t.Text == text) out.push_back(t);
    }
    return out;
  }
};

TEST_F(ImpulseDrawTest, MarksCarryTheirTypesColourAndSide) {
  Show(Items({{BU, 100}, {BE, 105}}));
  const app::View& v = Draw();
  // Outside series mode only the marks are drawn: one text per impulse and no lines.
  ASSERT_EQ(v.texts().size(), 2u);
  EXPECT_TRUE(v.lines().empty());
  struct Want {
    double price;
    col::Color bg;
    algn::AllignV side;
  };
  // A bullish mark is green and hangs below its price; a bearish mark is deep red and sits above
  // it.
  const Want want[] = {{100, col::Green, algn::AllignBottom}, {105, col::DeepRed, algn::AllignTop}};
  for (size_t i = 0; i < 2; ++i) {
    const app::TextObject& t = v.texts()[i];
    EXPECT_EQ(t.Text, "IMPULSE");
    EXPECT_EQ(t.Z, client::layer::kIndicators);
    EXPECT_EQ(t.vX1, static_cast<double>(kDay0 + static_cast<int64_t>(i) * kMinuteMs));
    EXPECT_EQ(t.vY1, want[i].price);
    EXPECT_EQ(t.Color, col::White);
    EXPECT_EQ(t.BgColor, want[i].bg);
    EXPECT_EQ(t.Align, algn::AllignRight);
    EXPECT_EQ(t.VAlign, want[i].side);
  }
}

// Up to 30 items the labels read "IMPULSE" at font 14, above 30 "I" at font 10; the series
// loses its percentages above 30 segments but keeps the fee once per segment in its total.
TEST_F(ImpulseDrawTest, LabelsTurnShortAboveThirtyItems) {
  struct Case {
    bool series;
    size_t impulses;
    const char* label;
    double font;
    size_t percents;
  };
  // In marks mode the threshold counts impulses, while in series mode it counts segments (impulses
  // minus one). That is why 31 impulses give long labels in one mode and short ones in the other.
  const Case cases[] = {
      {false, 30, "IMPULSE", 14, 0},
      {false, 31, "I", 10, 0},
      {true, 31, "IMPULSE", 14, 30},  // 30 segments
      {true, 32, "I", 10, 0},         // 31 segments
  };
  // The fee is taken once from every segment's profit when the total is summed.
  in_.indicators.seriesFee = 0.1;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.impulses) + (c.series ? " series" : " marks"));
    in_.indicators.impulseSeriesMode = c.series;
    Show(Alternating(c.impulses));
    const app::View& v = Draw();
    const auto labels = WithText(v, c.label);
    ASSERT_EQ(labels.size(), c.impulses) << "one label per impulse";
    for (const auto& t : labels) EXPECT_EQ(t.FontSize, c.font);
    EXPECT_TRUE(WithText(v, c.label == std::string("I") ? "IMPULSE" : "I").empty());
    // With 31 alternating impulses there are 30 segments: 15 longs at 1.00% and 15 shorts at
    // 0.99%.
    EXPECT_EQ(WithText(v, "1.00%").size() + WithText(v, "0.99%").size(), c.percents);
    if (c.series) {
      const size_t segments = c.impulses - 1;
      EXPECT_EQ(v.lines().size(), segments);
      // Longs earn 1 %, shorts from 101 to 100 earn 100 - 100 / 1.01.
      double total = 0;
      for (size_t i = 0; i < segments; ++i) {
        // The expected total repeats the overlay's formula step by step, so the result formats to
        // the same two decimals. The long formula is exit over entry minus 100, and the short
        // formula is 100 minus 100 over entry divided by exit, with 0.1 taken off each time.
        total =
            total + (i % 2 == 0 ? 101.0 / (100.0 / 100) - 100 : 100 - 100 / (101.0 / 100)) - 0.1;
      }
      EXPECT_EQ(WithText(v, "Series impulse profit: " + ext::FormatFixed(total, 2) + "%").size(),
                1u);
    }
  }
}

TEST_F(ImpulseDrawTest, SeriesSegmentsLabelsAndTotal) {
  in_.indicators.impulseSeriesMode = true;
  in_.indicators.seriesFee = 0.1;
  // A long from 100 to 110 (the second bullish impulse is skipped), a short from 110 to 121.
  Show(Items({{BU, 100}, {BU, 200}, {BE, 110}, {BU, 121}}));
  const app::View& v = Draw();
  // No t1 is needed because the skipped impulse at kDay0 + 1 minute leaves no line and no label.
  const double t0 = kDay0, t2 = kDay0 + 2 * kMinuteMs, t3 = kDay0 + 3 * kMinuteMs;

  ASSERT_EQ(v.lines().size(), 2u);
  const struct {
    double x1, y1, x2, y2;
    col::Color colour;
  } lines[] = {{t0, 100, t2, 110, col::Green}, {t2, 110, t3, 121, col::DeepRed}};
  for (size_t i = 0; i < 2; ++i) {
    const app::LineObject& l = v.lines()[i];
    EXPECT_EQ(l.Z, client::layer::kIndicators);
    EXPECT_EQ(l.vX1, lines[i].x1);
    EXPECT_EQ(l.vY1, lines[i].y1);
    EXPECT_EQ(l.vX2, lines[i].x2);
    EXPECT_EQ(l.vY2, lines[i].y2);
    EXPECT_EQ(l.Color, lines[i].colour);
    EXPECT_FALSE(l.IsDashed);
  }

  // The first segment's origin, then each segment's end in the colour of the closing type.
  const auto labels = WithText(v, "IMPULSE");
  ASSERT_EQ(labels.size(), 3u);
  const struct {
    double x, y;
    col::Color bg;
    algn::AllignV side;
  } ends[] = {{t0, 100, col::Green, algn::AllignBottom},
              {t2, 110, col::DeepRed, algn::AllignTop},
              {t3, 121, col::Green, algn::AllignBottom}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(labels[i].vX1, ends[i].x);
    EXPECT_EQ(labels[i].vY1, ends[i].y);
    EXPECT_EQ(labels[i].BgColor, ends[i].bg);
    EXPECT_EQ(labels[i].VAlign, ends[i].side);
    EXPECT_EQ(labels[i].Align, algn::AllignRight);
  }

  const auto up = WithText(v, "10.00%");
  const auto down = WithText(v, "-10.00%");
  ASSERT_EQ(up.size(), 1u);
  ASSERT_EQ(down.size(), 1u);
  // The percentage label sits at the segment's midpoint: x is halfway between t0 and t2, and y is
  // (100 + 110) / 2 = 105.
  EXPECT_EQ(up[0].vX1, (t0 + t2) / 2);
  EXPECT_EQ(up[0].vY1, 105);
  EXPECT_EQ(up[0].BgColor, col::Green);
  EXPECT_EQ(up[0].VAlign, algn::AllignBottom);  // a long
  EXPECT_EQ(up[0].Align, algn::AllignCenter);
  EXPECT_EQ(up[0].FontSize, 14);
  EXPECT_EQ(down[0].BgColor, col::DeepRed);
  EXPECT_EQ(down[0].VAlign, algn::AllignTop);  // a short

  const auto total = WithText(v, "Series impulse profit: -0.20%");
  ASSERT_EQ(total.size(), 1u);
  EXPECT_EQ(total[0].Z, client::layer::kTools);
  // The total is centred between the frame's left and right edges on the tools layer, hanging from
  // vY1 90.
  EXPECT_EQ(total[0].vX1, (static_cast<double>(Frame().L) + static_cast<double>(Frame().R)) / 2);
  EXPECT_EQ(total[0].vY1, 90);
  EXPECT_EQ(total[0].FontSize, 24);
  EXPECT_EQ(total[0].BgColor, col::Accent);
  EXPECT_EQ(total[0].VAlign, algn::AllignTop);
}

TEST_F(ImpulseDrawTest, TuningShowsOnlyItsBanner) {
  Show(Alternating(4));
  // A running tuning hides the marks and lines. Its one banner shows bestProfit 1.5 as 1.50% and
  // progress 42.254 as 42.25%.
  in_.impulse.working = true;
  in_.impulse.progress = 42.254;
  in_.impulse.bestProfit = 1.5;
  // The banner is the same in both modes; series mode adds neither lines nor a total.
  for (bool series : {false, true}) {
    in_.indicators.impulseSeriesMode = series;
    const app::View& v = Draw();
    ASSERT_EQ(v.texts().size(), 1u);
    EXPECT_TRUE(v.lines().empty());
    const app::TextObject& t = v.texts()[0];
    EXPECT_EQ(t.Text, "Series impulse profit: 1.50% | Tuning: 42.25%");
    EXPECT_EQ(t.Z, client::layer::kTools);
    EXPECT_EQ(t.BgColor, col::Olive);
    EXPECT_EQ(t.vY1, 90);
    EXPECT_EQ(t.Align, algn::AllignCenter);
    EXPECT_EQ(t.VAlign, algn::AllignTop);
  }
}

// A tuning that could not start: its note in the banner's place; the marks still draw, and in
// series mode the note takes the total's place.
TEST_F(ImpulseDrawTest, NoteInTheBannersPlace) {
  // The note is shown word for word in a muted red banner.
  const std::string note = "Impulse tuning cannot start: the previous tuning is still ending";
  Show(Alternating(4));
  in_.impulse.note = note;
  for (bool series : {false, true}) {
    SCOPED_TRACE(series);
    in_.indicators.impulseSeriesMode = series;
    const app::View& v = Draw();
    const auto notes = WithText(v, note);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].BgColor, col::MutedRed);
    EXPECT_EQ(notes[0].Z, client::layer::kTools);
    EXPECT_EQ(notes[0].vY1, 90);
    EXPECT_EQ(notes[0].VAlign, algn::AllignTop);
    for (const auto& t : v.texts()) {
      // Neither mode shows a series total next to the note.
      EXPECT_EQ(t.Text.find("Series impulse profit"), std::string::npos) << t.Text;
    }
    EXPECT_GT(v.texts().size(), 1u) << "the marks still draw";
  }
  // When a tuning is running as well, it takes over: its olive banner replaces both the note and
  // the marks.
  in_.impulse.working = true;
  ASSERT_EQ(Draw().texts().size(), 1u);
  // Each Draw clears the chart first, so calling it again gives the same single banner.
  EXPECT_EQ(Draw().texts()[0].BgColor, col::Olive) << "a running tuning shows only its progress";
}

TEST_F(ImpulseDrawTest, NothingWhileOffOrWithoutImpulses) {
  Show(Alternating(4));
  // With the overlay off nothing is drawn, not even a running tuning's banner.
  in_.indicators.impulseOn = false;
  in_.impulse.working = true;
  EXPECT_TRUE(Draw().texts().empty());
  in_.indicators.impulseOn = true;
  in_.impulse.working = false;
  // With no impulses, marks mode draws nothing at all.
  Show({});
  EXPECT_TRUE(Draw().texts().empty());
  // An empty series still shows its total.
  in_.indicators.impulseSeriesMode = true;
  const app::View& v = Draw();
  ASSERT_EQ(v.texts().size(), 1u);
  EXPECT_EQ(v.texts()[0].Text, "Series impulse profit: 0.00%");
}

// The pass draws the marks it is handed, as its impulse step.
TEST_F(ImpulseDrawTest, PassDrawsTheMarks) {
  // Sixty one-minute bars ending at kNow give the full pass a chart to draw on.
  std::vector<market::Candle> candles;
  for (int i = 0; i < 60; ++i) {
    candles.push_back(drawtest::Bar(drawtest::kNow - (60 - i) * kMinuteMs, 99, 103));
  }
  Fill(candles);
  Show(Items({{BU, 100}, {BE, 102}, {BU, 101}}));
  // Pass runs the whole draw, and the impulse step leaves one mark for each of the three items.
  Pass();
  EXPECT_EQ(WithText(Chart(), "IMPULSE").size(), 3u);
  in_.indicators.impulseOn = false;
  // After the overlay is switched off, the next pass leaves no marks, so marks from an earlier
  // pass do not survive.
  Pass();
  EXPECT_TRUE(WithText(Chart(), "IMPULSE").empty());
}

}  // namespace
