// The delta-search marks, the level zone and the smart levels, checked by the objects they leave
// in the chart view, and what a pass asks of the client for them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/algo/algo.h"
#include "client/algo/deltasearch/deltasearch.h"
#include "client/algo/smartlevel/smartlevel.h"
#include "client/terminal/draw_overlays.h"
#include "client/terminal/layers.h"
#include "draw_fixture.h"
#include "modules/ext/ext.h"

namespace {

using drawtest::DrawTest;
using drawtest::Frame;
using drawtest::kDay0;
using ext::kMinuteMs;

passet::SmartLevelItem Level(int64_t minute, double price, double delta, std::string name,
                             bool dash, bool show = true) {
  passet::SmartLevelItem l;
  l.Show = show;
  l.SmartTS = kDay0 + minute * kMinuteMs;
  l.SmartPrice = price;
  l.MaxSmartDelta = delta;
  l.Name = std::move(name);
  l.IsDash = dash;
  l.Segment = dash ? 4.0f : 0.0f;
  l.Gap = dash ? 4.0f : 0.0f;
  return l;
}

// Four levels: a hidden one, one without a name, a negative one and a solid pair level.
std::vector<passet::SmartLevelItem> Levels() {
  return {Level(10, 101, 50, " HI-Liq", true), Level(20, 102, 40, " MD-Liq", true, false),
          Level(30, 103, -30, "", true), Level(40, 104.5, -20, " P1-Liq", false)};
}

class LevelsDrawTest : public DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    in_.indicators.smartLevelOn = false;
  }
  void Draw(const client::SmartLevelList& levels = nullptr) {
    Chart().ClearObjects();
    client::DrawDeltaSearch(in_, Frame(), in_.views);
    client::Banners banners(&Chart(), Frame());
    client::DrawImpulsesAndLevels(in_, Frame(), in_.views, levels, banners);
  }
  void SetZone(bool on, int64_t left, int64_t right) {
    pa_.Edit([&](passet::Record& r) {
      r.SmartLevelZone.ON = on;
      r.SmartLevelZone.LeftZoneI = left;
      r.SmartLevelZone.RightZoneI = right;
      r.SmartLevelZone.ZoneItems = Levels();
    });
  }
};

TEST_F(LevelsDrawTest, DeltaSearchMarks) {
  in_.deltaSearch = std::make_shared<const std::vector<deltasearch::DeltaSearchItem>>(
      std::vector<deltasearch::DeltaSearchItem>{{1000, 101, 2}, {2000, 102, 0}, {3000, 103, -1.5}});
  Draw();
  EXPECT_TRUE(Chart().texts().empty()) << "the search is off";

  pa_.SetDeltaSearchChange();
  Draw();
  const auto& t = Chart().texts();
  ASSERT_EQ(t.size(), 3u);
  const col::Color bg[] = {col::Green, col::Red, col::Red};  // a zero delta counts as a sell
  for (size_t i = 0; i < t.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(t[i].Text, "+");
    EXPECT_EQ(t[i].vX1, (*in_.deltaSearch)[i].TS);
    EXPECT_EQ(t[i].vY1, (*in_.deltaSearch)[i].Price);
    EXPECT_EQ(t[i].Z, client::layer::kIndicators);
    EXPECT_EQ(t[i].Color, col::White);
    EXPECT_EQ(t[i].BgColor, bg[i]);
    EXPECT_EQ(t[i].Align, algn::AllignRight);
    EXPECT_EQ(t[i].VAlign, algn::AllignTop);
  }
  EXPECT_DOUBLE_EQ(t[0].FontSize, 10);
}

TEST_F(LevelsDrawTest, DeltaSearchRunAskedOnlyWhileOn) {
  EXPECT_FALSE(client::DeltaSearchRunOf(in_, Frame()).has_value());
  pa_.SetDeltaSearchChange();
  pa_.SetDeltaSearchIsQuoteChange();
  pa_.SetDeltaSearchVal(250);
  pa_.SetDeltaSearchMinInc();
  const auto run = client::DeltaSearchRunOf(in_, Frame());
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(run->amount, 250);
  EXPECT_EQ(run->min, 2);
  EXPECT_TRUE(run->isQuote);
  EXPECT_EQ(run->From, Frame().L - ext::kDayMs);
  EXPECT_EQ(run->To, Frame().R);
  // A left edge near the smallest time does not wrap around.
  client::ChartFrame f = Frame();
  f.L = INT64_MIN + 5;
  EXPECT_EQ(client::DeltaSearchRunOf(in_, f)->From, INT64_MIN);
}

// The zone and the window's levels share one drawing: lines to the right edge from the last
// level to the first, hidden ones skipped, labels only for named levels.
TEST_F(LevelsDrawTest, ZoneAndSmartLevels) {
  const int64_t R = Frame().R;
  struct Case {
    const char* name;
    bool zoneOn;
    int64_t left, right;
    bool levelsOn;
    size_t boundLines;
    bool zoneLevels;
    bool windowLevels;
  };
  const Case cases[] = {
      {"zone", true, kDay0, kDay0 + 60 * kMinuteMs, false, 2, true, false},
      {"zone without span", true, kDay0 + 60 * kMinuteMs, kDay0 + 60 * kMinuteMs, false, 2, false,
       false},
      {"zone off", false, kDay0, kDay0 + 60 * kMinuteMs, false, 0, false, false},
      {"window levels", false, 0, 0, true, 0, false, true},
      {"both, zone first", true, kDay0, kDay0 + 60 * kMinuteMs, true, 2, true, true},
  };
  const auto window = std::make_shared<const std::vector<passet::SmartLevelItem>>(Levels());
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    SetZone(tc.zoneOn, tc.left, tc.right);
    in_.indicators.smartLevelOn = tc.levelsOn;
    Draw(window);
    const auto& lines = Chart().lines();
    const auto& texts = Chart().texts();

    std::vector<col::Color> expect;  // colour of each level group, in drawing order
    if (tc.zoneLevels) expect.push_back(col::Orange);
    if (tc.windowLevels) expect.push_back(col::LightYellow);
    ASSERT_EQ(lines.size(), tc.boundLines + 3 * expect.size());
    ASSERT_EQ(texts.size(), 2 * expect.size());

    for (size_t i = 0; i < tc.boundLines; ++i) {
      const auto& b = lines[i];
      const double x = static_cast<double>(i == 0 ? tc.left : tc.right);
      EXPECT_EQ(b.Z, client::layer::kGrid);
      EXPECT_EQ(b.Color, col::Orange);
      EXPECT_FALSE(b.IsDashed);
      EXPECT_EQ(b.vX1, x);
      EXPECT_EQ(b.vX2, x);
      EXPECT_EQ(b.vY1, 80);
      EXPECT_EQ(b.vY2, 120);
    }
    for (size_t g = 0; g < expect.size(); ++g) {
      // Levels 3, 2, 0 of Levels() (1 is hidden); labels for 3 and 0 (2 has no name).
      const size_t first = tc.boundLines + 3 * g;
      const double prices[] = {104.5, 103, 101};
      const bool dashed[] = {false, true, true};
      for (size_t k = 0; k < 3; ++k) {
        const auto& l = lines[first + k];
        EXPECT_EQ(l.Color, expect[g]);
        EXPECT_EQ(l.Z, client::layer::kIndicators);
        EXPECT_EQ(l.vY1, prices[k]);
        EXPECT_EQ(l.vY2, prices[k]);
        EXPECT_EQ(l.vX2, static_cast<double>(R));
        EXPECT_EQ(l.IsDashed, dashed[k]);
        EXPECT_EQ(l.Dash, dashed[k] ? std::vector<float>({4, 4}) : std::vector<float>());
      }
      EXPECT_EQ(lines[first].vX1, static_cast<double>(kDay0 + 40 * kMinuteMs));
      const auto& pair = texts[2 * g];
      const auto& hi = texts[2 * g + 1];
      EXPECT_EQ(pair.Text, ext::PriceToString(104.5) + " P1-Liq");
      EXPECT_EQ(pair.BgColor, col::NightRed);
      EXPECT_EQ(hi.Text, ext::PriceToString(101) + " HI-Liq");
      EXPECT_EQ(hi.BgColor, col::NightGreen);
      for (const auto* t : {&pair, &hi}) {
        EXPECT_EQ(t->Color, expect[g]);
        EXPECT_EQ(t->vX1, static_cast<double>(R));
        EXPECT_DOUBLE_EQ(t->FontSize, 16);
        EXPECT_EQ(t->Align, algn::AllignRight);
        EXPECT_EQ(t->VAlign, algn::AllignMiddle);
      }
    }
  }
}

// Oldest first: +50 at 100, -150 at 110, +100 at 130, then a small sell that closes the last
// run; each run is one minute.
std::vector<market::Candle> ThreeRuns(int64_t from) {
  const struct {
    float price, buy, sell;
  } runs[] = {{100, 50, 0}, {110, 0, 150}, {130, 100, 0}, {120, 0, 1}};
  std::vector<market::Candle> out;
  for (size_t i = 0; i < 4; ++i) {
    const float p = runs[i].price;
    out.push_back(
        drawtest::Bar(from + static_cast<int64_t>(i) * kMinuteMs, p, p, runs[i].buy, runs[i].sell));
  }
  return out;
}

// The window's levels follow the store only after a live update; a pass without one keeps
// the levels the last pass had, also when the period changed. A period unit below a minute
// still searches by the minute.
TEST_F(LevelsDrawTest, WindowLevelsRecomputedOnlyAfterALiveUpdate) {
  const std::vector<market::Candle> candles = ThreeRuns(drawtest::kNow - 30 * kMinuteMs);
  Fill(candles);
  auto a = algo::NewAlgo();
  a->UpdateNewHistory(candles);
  in_.algo = a.get();
  in_.indicators.smartLevelOn = true;
  const auto names = [](const client::SmartLevelList& l) {
    std::vector<std::string> out;
    if (l) {
      for (const auto& x : *l) out.push_back(x.Name);
    }
    return out;
  };
  const std::vector<std::string> all = {" HI-Liq", " MD-Liq", " LO-Liq", " P2-Liq", " P1-Liq"};

  in_.updateNewSecond = false;
  Pass();
  EXPECT_EQ(result_.chart.smartLevels, nullptr) << "no live update yet";

  for (const int64_t unit : {ext::kMinuteMs, int64_t{1000}, int64_t{0}}) {
    SCOPED_TRACE(unit);
    in_.indicators.smartLevelTfMultiplier = unit;
    in_.updateNewSecond = true;
    in_.last.smartLevels = nullptr;
    Pass();
    EXPECT_EQ(names(result_.chart.smartLevels), all);
  }
  const client::SmartLevelList kept = result_.chart.smartLevels;
  in_.updateNewSecond = false;
  in_.indicators.smartLevelTf = 7;
  Pass();
  EXPECT_EQ(result_.chart.smartLevels, kept);
  size_t yellow = 0;
  for (const auto& t : Chart().texts()) yellow += t.Color == col::LightYellow ? 1u : 0u;
  EXPECT_EQ(yellow, 5u);

  // Switched off, nothing is drawn and the kept levels stay for later.
  in_.indicators.smartLevelOn = false;
  in_.updateNewSecond = true;
  Pass();
  EXPECT_EQ(result_.chart.smartLevels, kept);
  for (const auto& t : Chart().texts()) EXPECT_NE(t.Color, col::LightYellow);
}

TEST_F(LevelsDrawTest, PassAsksForTheSearchWhileItIsOn) {
  Fill({drawtest::Bar(drawtest::kNow - 5 * kMinuteMs, 100, 101)});
  Pass();
  EXPECT_FALSE(result_.deltaSearch.has_value());
  pa_.SetDeltaSearchChange();
  const client::ChartFrame f = Pass();
  ASSERT_TRUE(result_.deltaSearch.has_value());
  EXPECT_EQ(result_.deltaSearch->From, f.L - ext::kDayMs);
  EXPECT_EQ(result_.deltaSearch->To, f.R);
}

}  // namespace
