// The forecast and weight overlays, checked by the objects they leave in the chart view.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "client/algo/algo.h"
#include "client/terminal/draw_overlays.h"
#include "client/terminal/layers.h"
#include "draw_fixture.h"
#include "modules/ext/ext.h"
#include "testutil/pool_gate.h"

namespace {

using drawtest::DrawTest;
using drawtest::Frame;
using drawtest::kDay0;
using ext::kMinuteMs;
using forecast::Signal;
using forecast::SignalType;

// Short aliases for the three signal types, so the type lists in the cases below stay readable.
constexpr SignalType N = forecast::SignalNone;
constexpr SignalType LG = forecast::SignalLong;
constexpr SignalType SH = forecast::SignalShort;

// One signal per type, a grid step apart, each pointing up one price unit (down for shorts).
std::vector<Signal> Signals(const std::vector<SignalType>& types, int64_t stepMin = 5) {
  // Signal i sits at kDay0 + i * stepMin minutes, so with the default step of 5 the third signal
  // (i = 2) is at kDay0 + 10 minutes, and its target lies one step later.
  std::vector<Signal> out;
  for (size_t i = 0; i < types.size(); ++i) {
    Signal s;
    s.TS = static_cast<double>(kDay0 + static_cast<int64_t>(i) * stepMin * kMinuteMs);
    // The price cycles through 100..106 by i % 7, so signal 8 is at 101 again.
    s.Price = 100 + static_cast<double>(i % 7);
    s.TargetTS = s.TS + static_cast<double>(stepMin * kMinuteMs);
    // Shorts aim one unit down and the others one unit up. The percent follows from that: a long
    // at 100 gives 101 * 100 / 100 - 100 = 1%, and a short at 101 gives 100 * 100 / 101 - 100,
    // about -0.99%.
    s.TargetPrice = types[i] == SH ? s.Price - 1 : s.Price + 1;
    s.Percent = s.TargetPrice * 100 / s.Price - 100;
    s.Type = types[i];
    out.push_back(s);
  }
  return out;
}

// Pads head with fill up to n entries. A head already n or longer comes back unchanged, never cut.
std::vector<SignalType> Repeat(std::vector<SignalType> head, size_t n, SignalType fill) {
  while (head.size() < n) head.push_back(fill);
  return head;
}

// Collects the texts in draw order, so a whole expected list can be compared with one EXPECT_EQ.
std::vector<std::string> Texts(const std::vector<app::TextObject>& t) {
  std::vector<std::string> out;
  for (const auto& o : t) out.push_back(o.Text);
  return out;
}

class ForecastDrawTest : public DrawTest {
 protected:
  // The chart is cleared first, so each call in a case loop sees only the objects of its own draw.
  // A fresh Banners over the fixture's frame is built per call.
  app::View& Draw(const client::ForecastDraw& d, double fee = 0) {
    Chart().ClearObjects();
    client::Banners banners(&Chart(), Frame());
    client::DrawForecastEngine(Chart(), d, fee, banners);
    return Chart();
  }
  // stepMin is fixed at 5 to match the default spacing of Signals. The two-step mark checked below
  // spans 2 * 5 minutes because of it.
  static client::ForecastDraw Engine(int engine, std::vector<Signal> signals, bool series = false) {
    client::ForecastDraw d;
    d.engine = engine;
    d.series = series;
    d.stepMin = 5;
    d.signals = std::move(signals);
    return d;
  }
};

// 29 signals still carry their targets and long labels; 30 switch to short labels only.
TEST_F(ForecastDrawTest, SignalFormBySignalCount) {
  struct Case {
    size_t n;
    size_t lines;  // two per signal in the long form
    std::string firstLabel;
    double labelFont;
  };
  // At 29 signals each one draws two lines (58) and labels at font 14, the first reading "LONG
  // FROM" because s[0].DirFrom is set. At 30 no lines are drawn and labels shrink to "LF" at font
  // 10.
  for (const Case& c : {Case{29, 58, "LONG FROM", 14}, Case{30, 0, "LF", 10}}) {
    SCOPED_TRACE(c.n);
    // The first three types are long, short and none, and the rest are long.
    std::vector<Signal> s = Signals(Repeat({LG, SH, N}, c.n, LG));
    s[0].DirFrom = true;
    const app::View& v = Draw(Engine(0, s));
    EXPECT_EQ(v.lines().size(), c.lines);
    std::vector<app::TextObject> labels;
    for (const auto& t : v.texts()) {
      // Signal labels are told apart from target texts by their background: target texts are
      // transparent.
      if (t.BgColor != col::Transparent) labels.push_back(t);
    }
    ASSERT_EQ(labels.size(), c.n);
    EXPECT_EQ(labels[0].Text, c.firstLabel);
    EXPECT_EQ(labels[0].FontSize, c.labelFont);
    // In the short form c.lines is 0, so no target text may remain beside the labels.
    EXPECT_EQ(v.texts().size() - labels.size(), c.lines / 2) << "one target text per signal";
  }
}

TEST_F(ForecastDrawTest, LongFormObjectsOfOneSignal) {
  std::vector<Signal> s = Signals({SH, LG, N});
  // Three signals in order: short, long, none.
  const app::View& v = Draw(Engine(0, s));
  // The short signal: dashed line to its target, a solid two-step mark, target text above or
  // below by the target's side, and its label above the signal.
  ASSERT_EQ(v.lines().size(), 6u);
  const app::LineObject& dashed = v.lines()[0];
  EXPECT_TRUE(dashed.IsDashed);
  EXPECT_EQ(dashed.Dash, (std::vector<float>{4, 8}));
  EXPECT_EQ(dashed.vX2, s[0].TargetTS);
  EXPECT_EQ(dashed.Color, col::DeepRed);
  const app::LineObject& mark = v.lines()[1];
  EXPECT_FALSE(mark.IsDashed);
  EXPECT_EQ(mark.vX1, s[0].TS);
  // The mark runs from the signal two 5-minute steps right, at the target price.
  EXPECT_EQ(mark.vX2, s[0].TS + 2.0 * 5 * kMinuteMs);
  EXPECT_EQ(mark.vY1, s[0].TargetPrice);

  const auto texts = v.texts();
  // Each signal leaves a target text followed by its label, in signal order. So texts 0 and 1
  // belong to the short, 2 and 3 to the long, and 4 and 5 to the none signal.
  ASSERT_EQ(texts.size(), 6u);
  EXPECT_EQ(texts[0].Text,
            ext::PriceToString(s[0].TargetPrice) + " | " + ext::FormatFixed(s[0].Percent, 2) + "%");
  // The short's target is price - 1, so its text hangs below with bottom alignment. The long's
  // target at price + 1 gets top alignment.
  EXPECT_EQ(texts[0].VAlign, algn::AllignBottom) << "target below the price";
  EXPECT_EQ(texts[0].FontSize, 16);
  EXPECT_EQ(texts[0].BgColor, col::Transparent);
  EXPECT_EQ(texts[1].Text, "SHORT");
  EXPECT_EQ(texts[1].VAlign, algn::AllignTop);
  EXPECT_EQ(texts[1].Align, algn::AllignRight);
  EXPECT_EQ(texts[2].VAlign, algn::AllignTop) << "target above the price";
  EXPECT_EQ(texts[3].Text, "LONG");
  EXPECT_EQ(texts[3].BgColor, col::Green);
  EXPECT_EQ(texts[3].VAlign, algn::AllignBottom);
  // A none signal is labelled "----" on dark gray, centred on its price.
  EXPECT_EQ(texts[5].Text, "----");
  EXPECT_EQ(texts[5].BgColor, col::DarkGray);
  EXPECT_EQ(texts[5].VAlign, algn::AllignMiddle);
  for (const auto& t : texts) EXPECT_EQ(t.Z, client::layer::kIndicators);
}

TEST_F(ForecastDrawTest, EngineColours) {
  struct Case {
    int engine;
    col::Color longColour, shortColour;
  };
  // Engine 0 uses full green and red, and engine 1 the soft pair.
  for (const Case& c : {Case{0, col::Green, col::DeepRed}, Case{1, col::SoftGreen, col::SoftRed}}) {
    // 40 signals put the draw in the short form. The first two labels are the long and the short.
    const app::View& v = Draw(Engine(c.engine, Signals(Repeat({LG, SH}, 40, N))));
    ASSERT_GE(v.texts().size(), 2u);
    EXPECT_EQ(v.texts()[0].BgColor, c.longColour);
    EXPECT_EQ(v.texts()[1].BgColor, c.shortColour);
  }
}

// Above 300 signals only the changes of type are drawn, starting from type none.
TEST_F(ForecastDrawTest, ThinningAbove300) {
  struct Case {
    std::vector<SignalType> head;
    size_t n;
    std::vector<std::string> labels;
  };
  // Trace of the first case, starting from none: L (none to long), the second long is skipped, S,
  // then "-" for none, S, and the 296 padded shorts repeat S so they draw nothing. In the second
  // case the two leading nones equal the start and are dropped.
  const Case cases[] = {
      {{LG, LG, SH, N, SH}, 301, {"L", "S", "-", "S"}},
      {{N, N, LG, LG, SH}, 301, {"L", "S"}},  // leading nones dropped
      {{LG, LG, SH, N, SH}, 300, {}},         // 300: no thinning, every signal drawn
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    const app::View& v = Draw(Engine(0, Signals(Repeat(c.head, c.n, SH))));
    // Both the thinned case and the 300-signal case are past 29 signals, so no lines are drawn.
    EXPECT_TRUE(v.lines().empty());
    if (c.labels.empty()) {
      // At 300 every signal keeps one short label and no target text.
      EXPECT_EQ(v.texts().size(), c.n);
    } else {
      EXPECT_EQ(Texts(v.texts()), c.labels);
    }
  }
}

TEST_F(ForecastDrawTest, TuningShowsOnlyItsBanner) {
  struct Case {
    int engine;
    std::string text;
    algn::AllignV side;
  };
  const Case cases[] = {
      {0, "Series forecast profit: 12.35% | Tuning: 45.60%", algn::AllignTop},
      {1, "Series forecast2 profit: 12.35% | Tuning: 45.60%", algn::AllignBottom},
  };
  for (const Case& c : cases) {
    client::ForecastDraw d = Engine(c.engine, Signals({LG, SH, LG}));
    d.working = true;
    // Formatted to two places, 12.345 shows as 12.35, as the expected banner text reads.
    d.progressProfit = 12.345;  // just above the halfway point: 12.35
    d.progressBar = 45.6;
    const app::View& v = Draw(d);
    EXPECT_TRUE(v.lines().empty());
    ASSERT_EQ(v.texts().size(), 1u);
    const app::TextObject& t = v.texts()[0];
    EXPECT_EQ(t.Text, c.text);
    EXPECT_EQ(t.Z, client::layer::kTools);
    EXPECT_EQ(t.BgColor, col::Olive);
    EXPECT_EQ(t.FontSize, 24);
    EXPECT_EQ(t.VAlign, c.side);
    // The banner is centred between the frame's left and right at the fitted low. Engine 0 aligns
    // to the top and engine 1 to the bottom, so the two land on opposite sides of the same point.
    EXPECT_EQ(t.vX1, (static_cast<double>(Frame().L) + static_cast<double>(Frame().R)) / 2);
    EXPECT_EQ(t.vY1, Frame().fittedLow);
  }
}

// A tuning that started nothing or found nothing: its note in the banner's place, on the
// engine's side; the signals still draw, and in series mode the note takes the total's place.
TEST_F(ForecastDrawTest, NoteInTheBannersPlace) {
  const std::string note = "Forecast tuning found no profitable setting";
  for (int engine : {0, 1}) {
    for (bool series : {false, true}) {
      SCOPED_TRACE(testing::Message() << engine << " " << series);
      client::ForecastDraw d = Engine(engine, Signals({LG, SH, LG}), series);
      d.note = note;
      const app::View& v = Draw(d);
      std::vector<app::TextObject> notes;
      for (const auto& t : v.texts()) {
        if (t.Text == note) notes.push_back(t);
        // No series total appears in either mode; in series mode the note stands where the total
        // would be.
        EXPECT_EQ(t.Text.find("Series forecast"), std::string::npos) << t.Text;
      }
      ASSERT_EQ(notes.size(), 1u) << testing::PrintToString(Texts(v.texts()));
      const app::TextObject& t = notes[0];
      EXPECT_EQ(t.Z, client::layer::kTools);
      EXPECT_EQ(t.BgColor, col::MutedRed);
      EXPECT_EQ(t.FontSize, 24);
      EXPECT_EQ(t.VAlign, engine == 0 ? algn::AllignTop : algn::AllignBottom);
      EXPECT_EQ(t.vX1, (static_cast<double>(Frame().L) + static_cast<double>(Frame().R)) / 2);
      EXPECT_EQ(t.vY1, Frame().fittedLow);
      EXPECT_FALSE(v.lines().empty()) << "the signals or segments still draw";
    }
  }
  // While a tuning runs only its progress shows.
  client::ForecastDraw d = Engine(0, Signals({LG, SH, LG}));
  d.note = note;
  d.working = true;
  const app::View& v = Draw(d);
  ASSERT_EQ(v.texts().size(), 1u);
  EXPECT_EQ(v.texts()[0].BgColor, col::Olive);
}

// Alternating signals make m segments; 299 keep the engine's colours and end labels, 300 turn
// soft and lose the labels; below 30 the percentages are shown too.
TEST_F(ForecastDrawTest, SeriesBySegmentCount) {
  struct Case {
    int engine;
    size_t segments;
    col::Color up, down;
    size_t percents, labels;
  };
  // Engine 0 keeps full colours up to 299 segments and turns soft at 300, while engine 1 is soft
  // throughout. Percents appear only below 30 segments, and end labels vanish at 300.
  const Case cases[] = {
      {0, 29, col::Green, col::DeepRed, 29, 29},      {0, 30, col::Green, col::DeepRed, 0, 30},
      {0, 299, col::Green, col::DeepRed, 0, 299},     {0, 300, col::SoftGreen, col::SoftRed, 0, 0},
      {1, 299, col::SoftGreen, col::SoftRed, 0, 299}, {1, 300, col::SoftGreen, col::SoftRed, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.engine << "/" << c.segments);
    std::vector<SignalType> types;
    // Alternating types starting with long: segments + 1 signals give exactly segments segments,
    // e.g. 30 signals for 29.
    for (size_t i = 0; i <= c.segments; ++i) types.push_back(i % 2 == 0 ? LG : SH);
    std::vector<Signal> s = Signals(types);
    // The same fee of 0.1 goes to CalcSeries below, so the expected total matches the drawn one.
    const app::View& v = Draw(Engine(c.engine, s, true), 0.1);
    ASSERT_EQ(v.lines().size(), c.segments);
    std::vector<col::Color> colours;
    for (const auto& l : v.lines()) colours.push_back(l.Color);
    EXPECT_TRUE(std::count(colours.begin(), colours.end(), c.up) > 0);
    EXPECT_TRUE(std::count(colours.begin(), colours.end(), c.down) > 0);
    EXPECT_EQ(AtZ(v.texts(), client::layer::kSeriesPercents).size(), c.percents);
    const auto labels = AtZ(v.texts(), client::layer::kIndicators);
    EXPECT_EQ(labels.size(), c.labels);
    if (!labels.empty()) {
      // Closing a long makes a SHORT segment: red background, above its end.
      EXPECT_EQ(labels[0].Text, c.segments < 30 ? "SHORT" : "S");
      EXPECT_EQ(labels[0].BgColor, col::DeepRed);
      EXPECT_EQ(labels[0].VAlign, algn::AllignTop);
      EXPECT_EQ(labels[1].BgColor, col::Green);
      EXPECT_EQ(labels[1].FontSize, c.segments < 30 ? 14 : 10);
    }
    const auto totals = AtZ(v.texts(), client::layer::kTools);
    ASSERT_EQ(totals.size(), 1u);
    // Only the total of the returned pair is used, to build the expected banner text.
    const auto [series, total] = forecast::Forecast::CalcSeries(s, 0.1);
    EXPECT_EQ(totals[0].Text,
              (c.engine == 0 ? "Series forecast profit: " : "Series forecast2 profit: ") +
                  ext::FormatFixed(total, 2) + "%");
    EXPECT_EQ(totals[0].BgColor, col::Accent);
    EXPECT_EQ(totals[0].VAlign, c.engine == 0 ? algn::AllignTop : algn::AllignBottom);
  }
}

// A real-time calculation is asked for only after a live update, one per switched-on engine.
TEST_F(DrawTest, RealTimeRunsOnlyAfterLiveUpdate) {
  auto a = algo::NewAlgo();
  in_.algo = a.get();
  p_->SetForecastOn(true);
  p_->SetForecastOn2(false);
  const client::ChartFrame f = Frame();
  // Without a new live second no run is requested, even though no signals are cached yet.
  in_.updateNewSecond = false;
  EXPECT_TRUE(client::ForecastRealTimeRuns(in_, f).empty()) << "even with an empty cache";
  in_.updateNewSecond = true;
  auto runs = client::ForecastRealTimeRuns(in_, f);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].engine, 0);
  // A run covers four days before the frame's left edge up to its right edge.
  EXPECT_EQ(runs[0].From, f.L - 4 * ext::kDayMs);
  EXPECT_EQ(runs[0].To, f.R);
  // Switching on engine 1 adds its run after engine 0's.
  p_->SetForecastOn2(true);
  runs = client::ForecastRealTimeRuns(in_, f);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1].engine, 1);
}

// The step over the engines themselves: engine 2 tuning shows only its banner, below the
// fitted low, while engine 1 draws its cached signals from the left edge on.
TEST_F(DrawTest, EngineTuningDrawsOnlyItsBannerWhileTheOtherDrawsSignals) {
  std::vector<market::Candle> candles;
  // 900 one-minute candles ending at kNow. The base varies by (i * 7) % 23 * 0.3 so the forecast
  // has moves to find.
  for (int i = 0; i < 900; ++i) {
    const float base = 100 + static_cast<float>((i * 7) % 23) * 0.3f;
    candles.push_back(drawtest::Bar(drawtest::kNow - (900 - i) * kMinuteMs, base, base + 1,
                                    i % 4 == 0 ? 1.0f : 3.0f, i % 5 == 0 ? 4.0f : 1.0f));
  }
  Fill(candles);
  auto a = algo::NewAlgo();
  // Both engines get the same step and depth as the real-time calculation below.
  a->Forecast->SetStepDepth(60, 10);
  a->Forecast2->SetStepDepth(60, 10);
  // CalcRealTime and AutoTuning are both given the candles newest first.
  const std::vector<market::Candle> newestFirst(candles.rbegin(), candles.rend());
  a->Forecast->CalcRealTime({.StepMin = 60,
                             .DepthMin = 10,
                             .TS = kDay0,
                             .Reverse = 0.5,
                             .StepStr = "60",
                             .DepthStr = "10"},
                            newestFirst);
  in_.algo = a.get();
  p_->SetForecastOn(true);
  p_->SetForecastOn2(true);
  const client::ChartFrame f = Pass();  // fits the window to the candles
  // The signals engine 0 holds from the frame's left edge on; its drawn label count must equal
  // this.
  const auto cached = a->Forecast->GetCacheSignals(static_cast<double>(f.L));
  ASSERT_FALSE(cached.empty());

  // While the gate is shut, the tuning started next stays working, so the draw below sees engine 1
  // in progress.
  testutil::PoolGate gate;
  ASSERT_TRUE(
      a->Forecast2->AutoTuning(newestFirst, 0, runtime::Workers(), runtime::Context{}, nullptr));
  Chart().ClearObjects();
  client::Banners column(&Chart(), f);
  client::DrawForecasts(in_, f, in_.views, column);
  const auto banners = AtZ(Chart().texts(), client::layer::kTools);
  ASSERT_EQ(banners.size(), 1u);
  // rfind at position 0 returning 0 checks that the text starts with the prefix.
  EXPECT_EQ(banners[0].Text.rfind("Series forecast2 profit: ", 0), 0u);
  EXPECT_EQ(banners[0].VAlign, algn::AllignBottom);
  const auto labels = AtZ(Chart().texts(), client::layer::kIndicators);
  size_t signalLabels = 0;
  // Signal labels are counted by a non-transparent background, which leaves out target texts.
  for (const auto& t : labels) signalLabels += t.BgColor != col::Transparent ? 1u : 0u;
  EXPECT_EQ(signalLabels, cached.size());
  gate.Open();
  // The tuning ends on its own once it may run.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (a->Forecast2->IsWorking() && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_FALSE(a->Forecast2->IsWorking());
}

// ---- weights ---------------------------------------------------------------------------------

TEST_F(DrawTest, DmaLinesSkipZeroSegmentsAndColourByDelta) {
  // Segment 1 has an empty Line and must be skipped despite its delta. Delta 0 counts as positive
  // and -1 as negative.
  std::vector<weight::DmaItem> segs(3);
  segs[0].Line = {{1, 100}, {2, 101}};
  segs[0].Delta = 0;  // zero delta: the positive colour
  segs[1].Delta = 5;  // zero line: skipped
  segs[2].Line = {{2, 101}, {3, 99}};
  segs[2].Delta = -1;
  client::DrawDMALines(Chart(), segs, col::Green, col::DeepRed);
  ASSERT_EQ(Chart().lines().size(), 2u);
  EXPECT_EQ(Chart().lines()[0].Color, col::Green);
  EXPECT_EQ(Chart().lines()[1].Color, col::DeepRed);
  EXPECT_FALSE(Chart().lines()[0].IsDashed);
}

TEST_F(DrawTest, LevelCallouts) {
  // y2 - y1 = 20 gives the callout offset of 1 price unit used in the checks below.
  const double x1 = 0, x2 = 1000, y1 = 40, y2 = 60;  // price height 20: offset 1
  std::vector<weight::WeightLevel> levels = {
      {.TS = 100, .Price = 50, .Delta = -2000, .IsLine = true},
      {.TS = 200, .Price = 51, .Delta = 300, .IsLine = false},
      {.TS = 300, .Price = 52, .Delta = 1000, .IsLine = true},
  };
  struct Case {
    bool quote, levelLines;
    std::vector<std::string> texts;  // weakest first
    size_t lines;
  };
  // Texts run weakest first. Without quote the raw deltas sort 300, 1.0K, -2.0K by size. With
  // quote, delta times price gives 300 * 51 = 15,300 (15K), 1000 * 52 = 52K and -2000 * 50, shown
  // as 100K. Level lines add 2 lines, giving 5 instead of 3.
  const Case cases[] = {
      {false, false, {"7|300", "7|1.0K", "7|-2.0K"}, 3},
      {true, true, {"7|15K", "7|52K", "7|100K"}, 5},
  };
  for (const Case& c : cases) {
    Chart().ClearObjects();
    client::DrawLevelsCallouts(
        Chart(), levels, x1, x2, y1, y2,
        {.prefix = "7|", .pos = col::Green, .neg = col::DeepRed, .levelLines = c.levelLines},
        c.quote);
    EXPECT_EQ(Texts(Chart().texts()), c.texts);
    EXPECT_EQ(Chart().lines().size(), c.lines);
  }
  // Last case: the level lines of the two run extremes, to the right edge, dashed (3, 3).
  const auto levelLines =
      std::count_if(Chart().lines().begin(), Chart().lines().end(), [](const app::LineObject& l) {
        return l.Dash == std::vector<float>{3, 3};
      });
  EXPECT_EQ(levelLines, 2);
  // The weakest callout, at TS 200 with IsLine false, goes on the crosshair layer at 16 points,
  // below its level.
  const app::TextObject& crossLevel = Chart().texts()[0];  // not a run extreme
  EXPECT_EQ(crossLevel.Z, client::layer::kCrosshair);
  EXPECT_EQ(crossLevel.FontSize, 16);
  EXPECT_EQ(crossLevel.VAlign, algn::AllignBottom);
  EXPECT_DOUBLE_EQ(crossLevel.vY1, 51 - 1.0) << "below a positive level";
  // The -2000 level at price 50 sits one unit above its price, top-aligned, on the indicators
  // layer.
  const app::TextObject& negative = Chart().texts()[2];
  EXPECT_EQ(negative.Z, client::layer::kIndicators);
  EXPECT_EQ(negative.FontSize, 14);
  EXPECT_EQ(negative.VAlign, algn::AllignTop);
  EXPECT_DOUBLE_EQ(negative.vY1, 50 + 1.0) << "above a negative level";
  EXPECT_EQ(negative.BgColor, col::DeepRed);
  // The last line is a callout leader, dashed (2, 3) and drawn at alpha 160.
  const app::LineObject& leader = Chart().lines().back();
  EXPECT_EQ(leader.Dash, (std::vector<float>{2, 3}));
  EXPECT_EQ(leader.Color.A, 160);
}

// The whole weight step over a store: a switched-on series with a negative depth draws
// nothing, and the absorption labels carry their unit and depth text.
TEST_F(DrawTest, WeightSeriesOverStore) {
  std::vector<market::Candle> candles;
  for (int i = 0; i < 600; ++i) {
    // 600 one-minute candles, with the base rising 0.5 per bar over a 40-bar cycle.
    const float base = 100 + static_cast<float>(i % 40) * 0.5f;
    candles.push_back(drawtest::Bar(drawtest::kNow - (600 - i) * kMinuteMs, base, base + 1,
                                    i % 3 == 0 ? 1.0f : 4.0f, i % 3 == 0 ? 5.0f : 1.0f));
  }
  Fill(candles);
  auto a = algo::NewAlgo();
  // Absorption is on with quote units and depth 500. DMA 1 is on, but its negative depth must draw
  // nothing.
  passet::AbsorbPref absorb{.On = true, .IsQuote = true, .Depth = 500, .DepthStr = "500K"};
  passet::DmaPref dma1{.On = true, .DepthMin = -5, .DepthStr = "-5"};
  // The prefs are saved to the store and handed to ResetToNewAsset before the history is loaded.
  pa_.SaveDma1(dma1);
  pa_.SaveAbsorb(absorb);
  a->ResetToNewAsset({.Dma1 = dma1, .Dma2 = pa_.Dma2(), .Absorb = absorb});
  a->UpdateNewHistory(candles);
  in_.algo = a.get();
  const client::ChartFrame f = Pass();
  client::MainViews v = in_.views;
  Chart().ClearObjects();
  client::DrawWeights(in_, f, v);
  ASSERT_FALSE(Chart().lines().empty());
  for (const auto& l : Chart().lines()) {
    // Colours are compared by red channel only, which separates the absorption pair from the DMA
    // colours.
    EXPECT_TRUE(l.Color.R == col::LeafGreen.R || l.Color.R == col::Vermilion.R)
        << "only the absorption series is drawn";
  }
  ASSERT_FALSE(Chart().texts().empty());
  // Every absorption text starts with "Q:500K|", which carries the depth string from the pref.
  for (const auto& t : Chart().texts()) EXPECT_EQ(t.Text.rfind("Q:500K|", 0), 0u) << t.Text;

  // An engine that holds another instrument's minutes is not drawn.
  in_.algoHasHistory = false;
  Chart().ClearObjects();
  client::DrawWeights(in_, f, v);
  EXPECT_TRUE(Chart().lines().empty());
  EXPECT_TRUE(Chart().texts().empty());
}

}  // namespace
