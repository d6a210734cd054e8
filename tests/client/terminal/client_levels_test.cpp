// The client's delta search runs and smart-level zone: when a search starts, where its marks go
// (or do not go), the zone keys with their levels and saves, and what a pass draws of them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "analysis_peer.h"
#include "client/algo/algo.h"
#include "client/algo/deltasearch/deltasearch.h"
#include "client/app/event.h"
#include "client/passet/passet.h"
#include "client/terminal/client.h"
#include "client_fixture.h"

namespace {

using clienttest::ClientTest;
using clienttest::kDay0;
using clienttest::kNow;
using deltasearch::DeltaSearchItem;
using ext::kDayMs;
using ext::kMinuteMs;

const market::Stock kStock = market::NewStock("BINANCE_SP_BTC_USDT");

// Oldest first, one minute each: runs of +50 at 100, -150 at 110 and +100 at 130, closed by a
// small sell at 130.
constexpr int64_t kRuns = kNow - 30 * kMinuteMs;
std::vector<market::Candle> ThreeRuns() {
  const struct { float price, delta; } runs[] = {{100, 50}, {110, -150}, {130, 100}, {130, -1}};
  std::vector<market::Candle> out;
  for (size_t i = 0; i < 4; ++i) {
    const float p = runs[i].price;
    const float d = runs[i].delta;
    out.push_back(
        testutil::Minute(kRuns + static_cast<int64_t>(i) * kMinuteMs, {.open = p,
                                                                       .close = p,
                                                                       .high = p,
                                                                       .low = p,
                                                                       .weight = p,
                                                                       .buy = d > 0 ? d : 0,
                                                                       .sell = d < 0 ? -d : 0}));
  }
  return out;
}

// n minutes before now whose deltas cycle through +2, -1, +3, -4, +1.
std::vector<market::Candle> Cycling(int n) {
  const float deltas[] = {2, -1, 3, -4, 1};
  std::vector<market::Candle> out;
  for (int i = 0; i < n; ++i) {
    const float d = deltas[i % 5];
    out.push_back(testutil::Minute(
        kNow - static_cast<int64_t>(n - i) * kMinuteMs,
        {.weight = 100 + static_cast<float>(i % 7), .buy = d > 0 ? d : 0, .sell = d < 0 ? -d : 0}));
  }
  return out;
}

class LevelsClientTest : public ClientTest {
 protected:
  // A client on kStock with candles in its store and its weight store.
  client::Client& Ready(const std::vector<market::Candle>& candles) {
    Fill(Make(), candles);
    return *c_;
  }
  // The same with its main window, drawing as after its first candles.
  client::Client& Windowed(const std::vector<market::Candle>& candles) {
    client::Client& c = Make();
    EXPECT_FALSE(c.SetupUI());
    c.StartSession();  // a fresh store
    c.hub().EditStatus([](client::SessionStatus& s) { s.appIsLoading = false; });
    Fill(c, candles);
    return c;
  }
  static void Fill(client::Client& c, const std::vector<market::Candle>& candles) {
    c.hub().SetNewAsset(kStock, kDay0 - 30 * kDayMs);
    if (candles.empty()) return;
    EXPECT_TRUE(c.asset->Update(kStock, candles));
    client::AnalysisPeer::Engine(c.analysis()).UpdateNewHistory(candles);
  }
  size_t TextsIn(col::Color colour, const std::string& text = "") const {
    size_t n = 0;
    for (const auto& t : c_->views.chart->texts()) {
      n += t.Color == colour && (text.empty() || t.Text == text) ? 1u : 0u;
    }
    return n;
  }

  void Key(const std::string& key, double x = 0) {
    app::WindowEvent ev;
    ev.Type = app::EventKeyDown;
    ev.ViewName = client::kChartViewName;
    ev.Point = {x, 0};
    ev.Key = key;
    ev.Code = key;
    c_->UpdateEvent(ev);
  }

  std::string InstrumentFile() const { return "config/" + kStock.String() + ".conf"; }
  // Removes the file; true when it was there.
  bool Take() { return TakeFile(InstrumentFile()); }

  passet::SmartLevelZone Zone() { return prefs_.GetSmartLevelZone(); }
  static passet::SmartLevelZone ZoneInFile() {
    passet::PAsset f;
    f.Load(kStock);
    return f.GetSmartLevelZone();
  }
  static std::vector<std::string> Names(const std::vector<passet::SmartLevelItem>& levels) {
    std::vector<std::string> out;
    for (const auto& l : levels) out.push_back(l.Name);
    return out;
  }

  // What the engine finds in the client's store for that window.
  static std::vector<DeltaSearchItem> Expected(client::Client& c, double amount, int64_t min,
                                               int64_t from, int64_t to) {
    const auto candles = c.asset->GetCandles(kMinuteMs, false, deltasearch::SpanFrom(from, to), to);
    return *deltasearch::Calc(deltasearch::AmountToFloat(amount), min, false, *candles,
                              runtime::Context{});
  }
};

const std::vector<std::string> kAllLevels = {" HI-Liq", " MD-Liq", " LO-Liq", " P2-Liq", " P1-Liq"};

TEST_F(LevelsClientTest, ZoneKeysComputeTheLevelsAndSaveThem) {
  Ready(ThreeRuns());
  const auto at = [](int64_t minute) { return static_cast<double>(kRuns + minute * kMinuteMs); };
  (void)Take();

  // "X" on a fresh zone: 0 .. after the runs holds all three.
  Key("X", at(4));
  passet::SmartLevelZone z = Zone();
  ASSERT_EQ(Names(z.ZoneItems), kAllLevels);
  EXPECT_EQ(z.ZoneItems[0].Segment, 6.0f);
  EXPECT_EQ(z.ZoneItems[3].SmartPrice, 107.5);
  EXPECT_EQ(z.ZoneItems[4].SmartPrice, 118);
  EXPECT_TRUE(Take());
  (void)prefs_.Save();
  EXPECT_EQ(ZoneInFile(), z);
  (void)Take();

  // "Z" right of the right edge: the bound moves, the levels stay, nothing is written.
  Key("Z", at(10));
  EXPECT_EQ(Zone().LeftZoneI, ext::ToInt64(at(10)));
  EXPECT_EQ(Zone().ZoneItems, z.ZoneItems);
  EXPECT_FALSE(Take());

  // "Z" on the last strong run: two runs, no pair levels.
  Key("Z", at(2));
  EXPECT_EQ(Names(Zone().ZoneItems), (std::vector<std::string>{" HI-Liq", " MD-Liq"}));
  EXPECT_TRUE(Take());

  // CTRL_X always computes and writes, also a span without trades.
  c_->chart.leftMinMax = {{at(100), 1}, {at(50), 2}};
  Key("CTRL_X");
  EXPECT_EQ(Zone().LeftZoneI, ext::ToInt64(at(50)));
  EXPECT_TRUE(Zone().ZoneItems.empty());
  EXPECT_TRUE(Take());

  // A period unit below a minute from a hand-edited settings file searches by the minute.
  for (const int64_t unit : {int64_t{1000}, int64_t{0}, int64_t{-60'000}}) {
    SCOPED_TRACE(unit);
    c_->indicators.smartLevelTfMultiplier = unit;
    Key("Z", at(0));
    EXPECT_EQ(Names(Zone().ZoneItems), kAllLevels);
  }
}

TEST_F(LevelsClientTest, DeltaSearchStartsOnANewMinuteOrWhenForced) {
  client::Client& c = Ready(Cycling(300));
  const int64_t from = kNow - 200 * kMinuteMs;
  const std::vector<DeltaSearchItem> want = Expected(c, 4, 3, from, kNow);
  ASSERT_FALSE(want.empty());

  struct Case {
    const char* name;
    bool force, newMinute, working;
    bool runs;
  };
  const Case cases[] = {
      {"neither", false, false, false, false},
      {"forced", true, false, false, true},
      {"new minute", false, true, false, true},
      {"a search still runs", true, true, true, false},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    c.analysis().ResetDeltaSearch();
    if (tc.newMinute) {
      c.hub().MarkNewMinute();
    } else {
      (void)c.hub().TakeNewMinute();
    }
    client::AnalysisPeer::DeltaSearch(c.analysis()).working.store(tc.working);
    (void)c.analysis().GetDeltaSearch(tc.force, 4, 3, false, from, kNow);
    Settle();
    EXPECT_EQ(*c.analysis().DeltaSearchItems(), tc.runs ? want : std::vector<DeltaSearchItem>{});
    EXPECT_EQ(c.analysis().DeltaSearchState().working, tc.working);
    client::AnalysisPeer::DeltaSearch(c.analysis()).working.store(false);
  }

  // The window reaches back at most a week from its right end.
  (void)c.analysis().GetDeltaSearch(true, 4, 3, false, kNow - 30 * kDayMs, kNow);
  Settle();
  EXPECT_EQ(*c.analysis().DeltaSearchItems(), Expected(c, 4, 3, kNow - ext::kWeekMs, kNow));
  ASSERT_FALSE(c.analysis().DeltaSearchItems()->empty());

  // A window without candles empties the marks at once, without a worker.
  const market::Stock eth = market::NewStock("BINANCE_SP_ETH_USDT");
  c.asset->SetNewAsset(eth, kDay0 - kDayMs, [this, &eth] { prefs_.Load(eth); });
  EXPECT_TRUE(c.analysis().GetDeltaSearch(true, 4, 3, false, from, kNow)->empty());
  EXPECT_TRUE(c.analysis().DeltaSearchItems()->empty());
  EXPECT_EQ(tasks_->Live(), 0);
  EXPECT_FALSE(c.analysis().DeltaSearchState().working);
}

TEST_F(LevelsClientTest, StopsAndSwitchesKeepTheMarksTheyHad) {
  client::Client& c = Ready(Cycling(60));
  const auto candles = c.asset->GetCandles(kMinuteMs, false, kNow - kDayMs, kNow);
  const uint64_t gen = c.analysis().SwitchGeneration();
  c.analysis().deltaSearchCalc(runtime::Context{}, *candles, 4, 3, false, gen);
  const client::DeltaSearchList first = c.analysis().DeltaSearchItems();
  ASSERT_FALSE(first->empty());

  // A stopped run stores nothing and takes the stop request with it.
  runtime::Context stopped;
  stopped.Cancel();
  client::AnalysisPeer::DeltaSearch(c.analysis()).stop.store(true);
  c.analysis().deltaSearchCalc(stopped, *candles, 1, 1, false, gen);
  EXPECT_EQ(c.analysis().DeltaSearchItems(), first);
  EXPECT_FALSE(c.analysis().DeltaSearchState().stop);

  // A run that finishes after an instrument switch stores nothing.
  c.analysis().deltaSearchCalc(runtime::Context{}, *candles, 1, 1, false, gen - 1);
  EXPECT_EQ(c.analysis().DeltaSearchItems(), first);

  // A stop left over from a run that ended on its own does not end the next one.
  client::AnalysisPeer::DeltaSearch(c.analysis()).stop.store(true);
  (void)c.analysis().GetDeltaSearch(true, 1, 1, false, kNow - kDayMs, kNow);
  Settle();
  EXPECT_NE(c.analysis().DeltaSearchItems(), first);
  EXPECT_FALSE(c.analysis().DeltaSearchItems()->empty());

  // Picking an instrument asks a running search to stop, and only a running one.
  app::WindowEvent pick;
  pick.Type = app::EventObjectClick;
  pick.ObjectID = "Base|BINANCE_SP_ETH_USDT";
  c.buttonEvent(pick);
  EXPECT_FALSE(c.analysis().DeltaSearchState().stop);
  client::AnalysisPeer::DeltaSearch(c.analysis()).working.store(true);
  c.buttonEvent(pick);
  EXPECT_TRUE(c.analysis().DeltaSearchState().stop);
  client::AnalysisPeer::DeltaSearch(c.analysis()).working.store(false);

  // The new instrument's first candles empty the marks and the window's levels.
  c.chart.smartLevels = std::make_shared<const std::vector<passet::SmartLevelItem>>(1);
  c.CandlesUpdateNewAsset();
  EXPECT_TRUE(c.analysis().DeltaSearchItems()->empty());
  EXPECT_EQ(c.chart.smartLevels, nullptr);
}

TEST_F(LevelsClientTest, HistoryLoadForcesTheSearchOnlyWhileItIsOn) {
  client::Client& c = Ready({});
  c.UpdateIndicatorsAfterLoadHistory();
  EXPECT_FALSE(c.analysis().TakeDeltaSearchForce());
  prefs_.SetDeltaSearchChange();
  c.UpdateIndicatorsAfterLoadHistory();
  EXPECT_TRUE(c.analysis().TakeDeltaSearchForce());
}

// F4 and a pass: the pass starts the search, the next one draws its marks.
TEST_F(LevelsClientTest, SearchKeyAndPassesDrawTheMarks) {
  client::Client& c = Windowed(Cycling(120));
  prefs_.Edit([](passet::Record& r) { r.WPref.DeltaSearch.Min = 3; });
  prefs_.SetDeltaSearchVal(4);
  (void)c.hub().TakeNewMinute();

  const auto marks = [&] { return TextsIn(col::White, "+"); };
  c.updateDraw();
  Settle();
  EXPECT_EQ(marks(), 0u);
  EXPECT_TRUE(c.analysis().DeltaSearchItems()->empty()) << "off: no search";

  Key("F4");
  EXPECT_TRUE(c.hub().NewMinute());
  c.updateDraw();  // starts the search
  EXPECT_FALSE(c.hub().NewMinute());
  Settle();
  const size_t found = c.analysis().DeltaSearchItems()->size();
  ASSERT_GT(found, 0u);
  c.updateDraw();  // draws what it found, starts nothing
  Settle();
  EXPECT_EQ(marks(), found);

  // A history load forces the next pass to search again; that pass takes the request.
  client::AnalysisPeer::Runs(c.analysis()).deltaSearchForce.store(true);
  c.analysis().ResetDeltaSearch();
  c.updateDraw();
  EXPECT_FALSE(c.analysis().TakeDeltaSearchForce());
  Settle();
  EXPECT_EQ(c.analysis().DeltaSearchItems()->size(), found);
}

// "L" and passes: the window's levels follow a live update while they are on.
TEST_F(LevelsClientTest, LevelKeyAndPassesDrawTheWindowsLevels) {
  client::Client& c = Windowed(ThreeRuns());
  c.hub().MarkNewSecond();
  c.updateDraw();
  EXPECT_EQ(TextsIn(col::LightYellow), 5u);
  EXPECT_FALSE(c.hub().NewSecond());
  c.updateDraw();
  EXPECT_EQ(TextsIn(col::LightYellow), 5u) << "kept between live updates";

  Key("L");
  EXPECT_FALSE(c.indicators.smartLevelOn);
  EXPECT_NE(ReadFile("quilmon_config_w_1.json").find("\"l_level_smart\": false"),
            std::string::npos);
  c.hub().MarkNewSecond();
  c.updateDraw();
  EXPECT_EQ(TextsIn(col::LightYellow), 0u);
  Key("L");
  c.updateDraw();
  EXPECT_EQ(TextsIn(col::LightYellow), 5u);
}

}  // namespace
