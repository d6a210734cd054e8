// The prediction overlay, checked by the objects it leaves in the chart view: which lines are
// drawn and where they end, the line under the crosshair, the intersection marks; and the
// selected line as the client hands it to a right-button release.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "analysis_peer.h"
#include "client/algo/algo.h"
#include "client/algo/intersection.h"
#include "client/terminal/client.h"
#include "client/terminal/commands.h"
#include "client/terminal/draw_overlays.h"
#include "client/terminal/layers.h"
#include "client_fixture.h"
#include "draw_fixture.h"

namespace {

using drawtest::DrawTest;
using drawtest::kDay0;
using ext::kMinuteMs;

constexpr int64_t kR = kDay0 + 2000 * kMinuteMs;

client::ChartFrame Frame() {
  client::ChartFrame f;
  f.L = kDay0;
  f.R = kR;
  f.fittedLow = 50;
  f.fittedHigh = 250;
  f.viewBottom = 0;
  f.viewTop = 1000;
  return f;
}

int64_t At(int64_t minute) { return kDay0 + minute * kMinuteMs; }

// A line from (minute, from) that reaches `to` after the prediction span.
algo::PredictionItem Item(int64_t minute, float from, float to, int64_t hits = 0) {
  const int64_t ts = At(minute);
  algo::PredictionItem it =
      algo::NewPredictionItem(ts - kMinuteMs, from, ts, from, ts + algo::kPredictionSpanMs, to);
  it.CountHits = hits;
  return it;
}

// The same at the rate of `perMinute` price units a minute.
algo::PredictionItem Sloped(int64_t minute, float from, double perMinute) {
  const double minutes = static_cast<double>(algo::kPredictionSpanMs) / kMinuteMs;
  return Item(minute, from, static_cast<float>(from + perMinute * minutes));
}

passet::Prediction Settings() {
  passet::Prediction s = passet::NewPrediction();
  s.On = true;
  return s;
}

std::vector<app::LineObject> LinesAt(const app::View& v, float z) {
  std::vector<app::LineObject> out;
  for (const auto& l : v.lines()) {
    if (l.Z == z) out.push_back(l);
  }
  return out;
}

std::vector<app::TextObject> TextsAt(const app::View& v, float z) {
  std::vector<app::TextObject> out;
  for (const auto& t : v.texts()) {
    if (t.Z == z) out.push_back(t);
  }
  return out;
}

class PredictionDrawTest : public DrawTest {
 protected:
  // Draws one deviation's items; returns the lines handed to the intersection search.
  std::vector<base::Line> Draw(std::vector<algo::PredictionItem> items,
                               const passet::Prediction& s = Settings(), base::Point crosshair = {},
                               float deviation = 5) {
    Chart().ClearObjects();
    selected_ = {};
    const algo::Prediction pred{deviation, std::move(items)};
    return client::DrawPredictionLines(Chart(), Frame(), pred, s, crosshair, selected_);
  }
  base::Line selected_;
};

// ---- lines of one deviation ------------------------------------------------------------------

TEST_F(PredictionDrawTest, LinesEndAtTheTwelfthLaterLineOrTheRightEdge) {
  constexpr int kRight = -1;
  struct Case {
    const char* name;
    size_t items;
    int undefined;  // index of an item without a slope, or -1
    bool filter;
    std::vector<int> drawn;  // items drawn, in order
    std::vector<int> ends;   // the item whose start each drawn line ends at, or kRight
  };
  auto range = [](int from, int to) {
    std::vector<int> v;
    for (int i = from; i < to; ++i) v.push_back(i);
    return v;
  };
  auto ends = [&](std::vector<int> head, size_t total) {
    head.resize(total, kRight);
    return head;
  };
  const std::vector<Case> cases = {
      {"20 items", 20, -1, false, range(0, 20), ends({12, 13, 14, 15, 16, 17}, 20)},
      {"15 items: only the first has 14 after it", 15, -1, false, range(0, 15), ends({12}, 15)},
      {"14 items", 14, -1, false, range(0, 14), ends({}, 14)},
      {"a line without slope is not drawn and moves no end",
       20,
       3,
       false,
       {0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19},
       ends({12, 13, 14, 16, 17}, 19)},
      {"the later line lacks a slope but keeps its start", 20, 12, false,
       [&] {
         auto v = range(0, 20);
         v.erase(v.begin() + 12);
         return v;
       }(),
       ends({12, 13, 14, 15, 16, 17}, 19)},
      {"with the filter every drawn line reaches the right edge",
       20,
       -1,
       true,
       {4, 9, 14, 19},
       ends({}, 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<algo::PredictionItem> items;
    for (size_t i = 0; i < c.items; ++i) {
      // Flat lines 10 minutes apart; hits 0..4 so that the filter (count 3) keeps every fifth.
      const float price = 100 + static_cast<float>(i);
      items.push_back(
          Item(10 * (static_cast<int64_t>(i) + 1), price, price, static_cast<int64_t>(i % 5)));
    }
    if (c.undefined >= 0) {
      algo::PredictionItem& bad = items[static_cast<size_t>(c.undefined)];
      bad.Undefined = true;
      bad.FromPrice = bad.ToPrice = std::numeric_limits<float>::quiet_NaN();
    }
    passet::Prediction s = Settings();
    s.FilterOn = c.filter;
    const std::vector<base::Line> lines = Draw(items, s);
    const auto drawn = LinesAt(Chart(), client::layer::kAxis);
    ASSERT_EQ(drawn.size(), c.drawn.size());
    ASSERT_EQ(lines.size(), c.drawn.size());
    for (size_t k = 0; k < drawn.size(); ++k) {
      const algo::PredictionItem& it = items[static_cast<size_t>(c.drawn[k])];
      const double end = c.ends[k] == kRight
                             ? static_cast<double>(kR)
                             : static_cast<double>(items[static_cast<size_t>(c.ends[k])].FromTS);
      EXPECT_EQ(drawn[k].vX1, static_cast<double>(it.FromTS)) << k;
      EXPECT_EQ(drawn[k].vY1, static_cast<double>(it.FromPrice)) << k;
      EXPECT_EQ(drawn[k].vX2, end) << k;
      EXPECT_EQ(lines[k], (base::Line{{drawn[k].vX1, drawn[k].vY1}, {drawn[k].vX2, drawn[k].vY2}}));
    }
  }
}

TEST_F(PredictionDrawTest, SkipsWhatCannotBeDrawn) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    algo::PredictionItem item;
  };
  auto with = [](auto edit) {
    algo::PredictionItem it = Item(10, 100, 100, 5);
    edit(it);
    return it;
  };
  const Case cases[] = {
      {"no start time", with([](auto& it) { it.FromTS = 0; })},
      {"end time of a zero start", with([](auto& it) { it.ToTS = algo::kPredictionSpanMs; })},
      {"negative start price", with([](auto& it) { it.FromPrice = -1; })},
      {"negative end price", with([](auto& it) { it.ToPrice = -0.5f; })},
      {"another kind", with([](auto& it) { it.PType = 1; })},
      {"start price not a number", with([](auto& it) { it.FromPrice = kNaN; })},
      {"infinite end price", with([](auto& it) { it.ToPrice = kInf; })},
      {"hits equal to the filter count", with([](auto& it) { it.CountHits = 3; })},
  };
  passet::Prediction s = Settings();
  s.FilterOn = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<base::Line> lines = Draw({c.item, Item(20, 100, 100, 4)}, s);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].Origin.X, static_cast<double>(At(20)));
    EXPECT_EQ(Chart().texts().size(), 1u);
  }
}

TEST_F(PredictionDrawTest, TheLaterLineUnderTheCrosshairIsSelected) {
  // Two lines through (minute 500, 150): rising from minute 100, falling from minute 300;
  // a third far from it.
  const base::Point cross{static_cast<double>(At(500)), 150};
  const std::vector<algo::PredictionItem> items = {
      Sloped(100, 140, 10.0 / 400), Sloped(300, 160, -10.0 / 200), Item(400, 300, 300)};
  passet::Prediction s = Settings();
  s.ShowBack = true;
  Draw(items, s, cross);

  // The falling line extended to both edges: 175 at L, 160 - 10 * 1700 / 200 = 75 at R.
  EXPECT_EQ(selected_.Origin.X, static_cast<double>(kDay0));
  EXPECT_NEAR(selected_.Origin.Y, 175, 1e-3);
  EXPECT_EQ(selected_.Target.X, static_cast<double>(kR));
  EXPECT_NEAR(selected_.Target.Y, 75, 1e-3);

  const auto lines = LinesAt(Chart(), client::layer::kAxis);
  ASSERT_EQ(lines.size(), 6u);  // each line and its backward extension
  struct Want {
    col::Color colour;
    bool dashed;
  };
  const Want want[] = {{col::Yellow, false},   {{255, 255, 0, 128}, false},
                       {col::Yellow, false},   {{255, 255, 0, 128}, false},
                       {col::OrangeRed, true}, {{211, 211, 211, 64}, true}};
  for (size_t k = 0; k < lines.size(); ++k) {
    EXPECT_EQ(lines[k].Color, want[k].colour) << k;
    EXPECT_EQ(lines[k].IsDashed, want[k].dashed) << k;
    EXPECT_EQ(lines[k].Dash, want[k].dashed ? std::vector<float>({2, 4}) : std::vector<float>{})
        << k;
  }
  // The backward extension runs from L, at the line's price there, to the line's start.
  EXPECT_EQ(lines[3].vX1, static_cast<double>(kDay0));
  EXPECT_NEAR(lines[3].vY1, 175, 1e-3);
  EXPECT_EQ(lines[3].vX2, lines[2].vX1);
  EXPECT_EQ(lines[3].vY2, lines[2].vY1);

  // Labels at the right ends: below a rising line's end, above a falling one's, beside a flat.
  const auto labels = TextsAt(Chart(), client::layer::kIndicators);
  ASSERT_EQ(labels.size(), 3u);
  const algn::AllignV sides[] = {algn::AllignBottom, algn::AllignTop, algn::AllignMiddle};
  for (size_t k = 0; k < labels.size(); ++k) {
    EXPECT_EQ(labels[k].Text, "5%");
    EXPECT_EQ(labels[k].vX1, static_cast<double>(kR));
    EXPECT_EQ(labels[k].VAlign, sides[k]) << k;
    EXPECT_EQ(labels[k].Align, algn::AllignRight);
    EXPECT_EQ(labels[k].FontSize, 16);
    EXPECT_EQ(labels[k].Color, col::OrangeRed);
    EXPECT_EQ(labels[k].BgColor, col::Background);
  }

  // Away from every line nothing is selected.
  Draw(items, s, {static_cast<double>(At(500)), 500});
  EXPECT_TRUE(selected_.IsZero());
}

TEST_F(PredictionDrawTest, LabelsTellTheDeviation) {
  for (const auto& [deviation, text] : std::vector<std::pair<float, std::string>>{
           {0.5f, "0.5%"}, {1, "1%"}, {25, "25%"}, {0.3f, "0.3%"}}) {
    Draw({Item(10, 100, 101)}, Settings(), {}, deviation);
    ASSERT_EQ(Chart().texts().size(), 1u);
    EXPECT_EQ(Chart().texts()[0].Text, text);
  }
}

TEST_F(PredictionDrawTest, IntersectionMarks) {
  const std::vector<algo::PredictionAlertItem> alerts = {{1000, 101.5}, {2000, 99}};
  client::DrawIntersectionMarks(Chart(), alerts);
  const auto marks = TextsAt(Chart(), client::layer::kIntersections);
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[1].Text, "X");
  EXPECT_EQ(marks[1].vX1, 2000);
  EXPECT_EQ(marks[1].vY1, 99);
  EXPECT_EQ(marks[1].FontSize, 24);
  EXPECT_EQ(marks[1].Color, col::Yellow);
  EXPECT_EQ(marks[1].BgColor, col::Transparent);
  EXPECT_EQ(marks[1].Align, algn::AllignCenter);
  EXPECT_EQ(marks[1].VAlign, algn::AllignMiddle);
}

// ---- the step in the pass, over the engine -----------------------------------------------------

// 600 minutes up to `end` of a seeded random walk: the 0.5 % and 1 % trackers confirm tens of
// extremums, and their lines run through the later candles.
std::vector<market::Candle> Market(int64_t end) {
  std::mt19937 rng(3);
  std::normal_distribution<float> step(0.0f, 0.003f);
  std::vector<market::Candle> out;
  float price = 100;
  for (int64_t i = 0; i < 600; ++i) {
    const float open = price;
    price *= 1 + step(rng);
    out.push_back(drawtest::Bar(end - (600 - i) * kMinuteMs, std::min(open, price) * 0.999f,
                                std::max(open, price) * 1.001f));
  }
  return out;
}

class PredictionPassTest : public DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    const auto candles = Market(drawtest::kNow);
    Fill(candles);
    algo_->UpdateNewHistory(candles);
    in_.algo = algo_.get();
  }

  void Switch(std::initializer_list<float> on, passet::PredictionIntersectionType mode,
              bool force = false) {
    pa_.Edit([&](passet::Record& r) {
      r.Prediction.On = true;
      r.Prediction.Deptch = 0;
      r.Prediction.IntersectionMode = mode;
      r.Prediction.IntersectionForce = force;
      for (passet::PredDev& d : r.Prediction.Deviations) {
        d.On = std::find(on.begin(), on.end(), d.Deviation) != on.end();
      }
    });
  }

  std::vector<app::TextObject> Marks() { return TextsAt(Chart(), client::layer::kIntersections); }

  std::shared_ptr<algo::Algo> algo_ = algo::NewAlgo();
};

TEST_F(PredictionPassTest, OffSelectsNothing) {
  in_.last.selectPredictionLine = {{1, 2}, {3, 4}};
  Pass();
  EXPECT_TRUE(result_.chart.selectPredictionLine.IsZero());
  EXPECT_TRUE(LinesAt(Chart(), client::layer::kAxis).empty());
}

TEST_F(PredictionPassTest, MarksOfEachDeviationComeFromItsOwnLines) {
  Switch({0.5f}, passet::IntersectionOn);
  Pass();
  const auto half = Marks();
  Switch({1.0f}, passet::IntersectionOn);
  Pass();
  const auto one = Marks();
  ASSERT_FALSE(half.empty());
  ASSERT_FALSE(one.empty());
  Switch({0.5f, 1.0f}, passet::IntersectionOn);
  Pass();
  const auto both = Marks();
  ASSERT_EQ(both.size(), half.size() + one.size());
  for (size_t k = 0; k < both.size(); ++k) {
    const app::TextObject& want = k < half.size() ? half[k] : one[k - half.size()];
    EXPECT_EQ(both[k].vX1, want.vX1) << k;
    EXPECT_NEAR(both[k].vY1, want.vY1, 1e-9 * want.vY1) << k;  // the line clipped anew
  }
  Switch({0.5f, 1.0f}, passet::IntersectionOff);
  Pass();
  EXPECT_TRUE(Marks().empty());
}

// The minutes' index is kept from pass to pass while the store hands out the same list, and a
// live update that makes a minute cross every line shows in the next second's marks.
TEST_F(PredictionPassTest, MarksFollowALiveUpdate) {
  Switch({0.5f, 1.0f}, passet::IntersectionOn);
  Pass();  // settles the window
  Pass();
  const auto before = Marks();
  const auto index = result_.chart.intersections;
  ASSERT_NE(index, nullptr);
  clock_.AdvanceMs(1000);
  Pass();
  EXPECT_EQ(result_.chart.intersections, index);
  EXPECT_EQ(Marks().size(), before.size());

  const int64_t minute = drawtest::kNow - 5 * kMinuteMs;
  store_->Update(stock_, std::vector<market::Candle>{drawtest::Bar(minute, 1, 1000)});
  clock_.AdvanceMs(1000);
  Pass();
  EXPECT_NE(result_.chart.intersections, index);
  const auto after = Marks();
  const double mid = static_cast<double>(minute) + 29'999.5;
  const auto crossing = std::count_if(after.begin(), after.end(),
                                      [&](const app::TextObject& t) { return t.vX1 == mid; });
  EXPECT_GT(crossing, 1);
  EXPECT_GT(after.size(), before.size());

  Switch({0.5f, 1.0f}, passet::IntersectionOff);
  Pass();
  EXPECT_EQ(result_.chart.intersections, nullptr);
}

TEST_F(PredictionPassTest, TheForceRequestIsTakenWhileMarksAreOn) {
  struct Case {
    passet::PredictionIntersectionType mode;
    bool force;
    bool taken;
  };
  for (const Case c :
       {Case{passet::IntersectionOn, true, true}, Case{passet::IntersectionShadows, true, true},
        Case{passet::IntersectionOn, false, false}, Case{passet::IntersectionOff, true, false}}) {
    Switch({0.5f}, c.mode, c.force);
    Pass();
    EXPECT_EQ(result_.predictionForceTaken, c.taken) << c.mode << " " << c.force;
  }
}

TEST_F(PredictionPassTest, TheLineUnderTheCrosshairIsSelected) {
  Switch({0.5f}, passet::IntersectionOff);
  Pass();
  EXPECT_TRUE(result_.chart.selectPredictionLine.IsZero());
  const auto lines = LinesAt(Chart(), client::layer::kAxis);
  ASSERT_GE(lines.size(), 2u);
  const app::LineObject& pick = lines.back();
  ASSERT_EQ(pick.Color, col::OrangeRed);
  p_->SetCrosshair((pick.vX1 + pick.vX2) / 2, (pick.vY1 + pick.vY2) / 2);
  const client::ChartFrame f = Pass();
  // The selected line starts at L and runs through the picked line as drawn.
  const base::Line sel = result_.chart.selectPredictionLine;
  ASSERT_FALSE(sel.IsZero());
  EXPECT_EQ(sel.Origin.X, static_cast<double>(f.L));
  EXPECT_NEAR(algo::ExtrapolatePrice(sel, pick.vX1), pick.vY1, 1e-6 * std::fabs(pick.vY1));
  EXPECT_NEAR(algo::ExtrapolatePrice(sel, pick.vX2), pick.vY2, 1e-6 * std::fabs(pick.vY2));
  const auto now = LinesAt(Chart(), client::layer::kAxis);
  EXPECT_TRUE(std::any_of(now.begin(), now.end(),
                          [](const app::LineObject& l) { return l.Color == col::Yellow; }));
}

// ---- the client's round trip ----------------------------------------------------------------

using clienttest::ClientTest;

class PredictionClientTest : public ClientTest {};

// The line the pass selects reaches the right-button release as a new drawn line, and the
// force request the marks took is cleared and saved by the client.
TEST_F(PredictionClientTest, RightReleaseKeepsTheSelectedLine) {
  const market::Stock stock = market::NewStock("BINANCE_SP_BTC_USDT");
  client::Client& c = Make();
  ASSERT_FALSE(c.SetupUI());
  c.StartSession();
  c.hub().EditStatus([](client::SessionStatus& s) { s.appIsLoading = false; });
  assethub::PacketHub list;
  list.P = assethub::PacketHubList;
  list.L = {clienttest::Entry(stock.String(), clienttest::kDay0 - 30 * ext::kDayMs)};
  Feed(list);
  Settle();
  assethub::PacketHub day;
  day.P = assethub::PacketHubHistory;
  day.S = stock;
  day.C = Market(clienttest::kNow);
  Feed(day);
  Settle();
  queue_.Drain();
  Settle();
  // The rebuild waits for the day before; the engine gets the same minutes at once.
  client::AnalysisPeer::Engine(c.analysis()).UpdateNewHistory(day.C);
  ASSERT_GE(c.analysis().engine().GetExtremum(0.5f, 0)->size(), 10u);

  prefs_.Edit([](passet::Record& r) {
    r.Prediction.On = true;
    r.Prediction.Deptch = 0;
    r.Prediction.Deviations[0].On = true;  // 0.5 %
    r.Prediction.IntersectionMode = passet::IntersectionOff;
    r.Prediction.IntersectionForce = false;
  });
  // Switching the marks on raises the request; the next pass takes it, the client saves.
  c.selectMode(static_cast<uint32_t>(client::Command::PredictionIntersectionMode));
  ASSERT_TRUE(prefs_.PredictionIntersectionForce());
  const std::string file = "config/" + stock.String() + ".conf";
  (void)TakeFile(file);
  c.updateDraw();
  EXPECT_FALSE(prefs_.PredictionIntersectionForce());
  EXPECT_TRUE(OnDisk(file)) << "the cleared request is saved";

  const auto lines = LinesAt(*c.views.chart, client::layer::kAxis);
  ASSERT_GE(lines.size(), 2u);
  const app::LineObject& pick = lines.back();
  c.p->SetCrosshair((pick.vX1 + pick.vX2) / 2, (pick.vY1 + pick.vY2) / 2);
  c.updateDraw();
  const base::Line sel = c.chart.selectPredictionLine;
  ASSERT_FALSE(sel.IsZero());

  const size_t before = prefs_.GetLinesDraw().size();
  app::WindowEvent ev;
  ev.Type = app::EventRightUp;
  ev.ViewName = client::kChartViewName;
  c.UpdateEvent(ev);
  const auto drawn = prefs_.GetLinesDraw();
  ASSERT_EQ(drawn.size(), before + 1);
  EXPECT_EQ(drawn.back().Line, sel);
}

}  // namespace
