// The ruler clusters as the client runs them: the commands that switch the automatic rulers, the
// cluster mode and the band count; the recomputation on a background task with its refresh and
// freezing over the fake clock; and the automatic rulers rebuilt after a drawing pass.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "analysis_peer.h"
#include "client/algo/weight/weight_fixture.h"
#include "client/passet/passet.h"
#include "client/terminal/commands.h"
#include "client_fixture.h"

namespace clienttest {
namespace {

using client::Command;

const market::Stock kStock = market::NewStock("BINANCE_SP_BTC_USDT");
constexpr int64_t kNowMinute = kNow / kMinuteMs;

passet::RulerDraw UserRuler(int64_t id, base::Line l = {}) {
  passet::RulerDraw r;
  r.ID = id;
  r.Line = l;
  return r;
}

class ClientRulers : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    prefs_.Load(kStock);
  }
  std::vector<passet::RulerDraw> Rulers() { return prefs_.GetRulersDraw(); }
  std::vector<int64_t> IDs() {
    std::vector<int64_t> out;
    for (const auto& r : Rulers()) out.push_back(r.ID);
    return out;
  }
  void SetRulers(std::vector<passet::RulerDraw> rulers) {
    prefs_.Edit([&](passet::Record& r) { r.RulersDraw = std::move(rulers); });
  }
  void Mode(Command cmd) { c_->selectMode(static_cast<uint32_t>(cmd)); }
};

TEST_F(ClientRulers, AutomaticRulersCommand) {
  client::Client& c = Make("");
  const base::Line left{{1, 10}, {2, 20}};
  const base::Line right{{2, 20}, {3, 10}};
  c.chart.leftMinMax = left;
  c.chart.rightMinMax = right;
  SetRulers({UserRuler(3), UserRuler(7), UserRuler(5)});
  const std::string file = "config/" + kStock.String() + ".conf";

  Mode(Command::RulerChartAuto);
  EXPECT_TRUE(c.tools.rullerChartAuto);
  EXPECT_EQ(IDs(), (std::vector<int64_t>{3, 7, 5, 8, 9}));
  ASSERT_EQ(Rulers().size(), 5u);
  EXPECT_TRUE(Rulers()[3].IsAuto && Rulers()[4].IsAuto);
  EXPECT_EQ(Rulers()[3].Line, left);
  EXPECT_EQ(Rulers()[4].Line, right);
  EXPECT_EQ(ReadFile(file), "<missing>") << "the automatic rulers are not saved by the command";

  Mode(Command::RulerChartAuto);
  EXPECT_FALSE(c.tools.rullerChartAuto);
  EXPECT_EQ(IDs(), (std::vector<int64_t>{3, 7, 5}));
}

TEST_F(ClientRulers, ModeAndBandCommandsUnfreezeEveryCluster) {
  client::Client& c = Make("");
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    Command cmd;
    double zonesBefore, zonesAfter;
  };
  const Case cases[] = {
      {Command::RulerClusterMode, 5, 5},
      {Command::ClusterZonesUp, 0, 1},
      {Command::ClusterZonesUp, 5, 10},
      {Command::ClusterZonesUp, 20, 20},
      {Command::ClusterZonesDown, 10, 5},
      {Command::ClusterZonesDown, 0, 0},
      // Counts from a hand-edited settings file step from where the bands hold them.
      {Command::ClusterZonesUp, kNaN, 10},
      {Command::ClusterZonesDown, 1e9, 15},
      {Command::ClusterZonesUp, -3, 1},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(tc.cmd)) + " from " +
                 std::to_string(tc.zonesBefore));
    std::vector<passet::RulerDraw> frozen = {UserRuler(1), UserRuler(2)};
    for (auto& r : frozen) r.Cluster.DontUpdate = true;
    SetRulers(frozen);
    c.tools.clusterZones = tc.zonesBefore;
    const bool mode = c.tools.rulerClusterMode;
    Mode(tc.cmd);
    EXPECT_EQ(c.tools.clusterZones, tc.zonesAfter);
    EXPECT_EQ(c.tools.rulerClusterMode, tc.cmd == Command::RulerClusterMode ? !mode : mode);
    for (const auto& r : Rulers()) EXPECT_FALSE(r.Cluster.DontUpdate) << r.ID;
  }
}

// Minutes before now at 110, 130, 160 with deltas 3, -1, 4; a ruler from 100 to 200 over them,
// and one that reaches into the current minute.
class ClusterRuns : public ClientRulers {
 protected:
  void SetUp() override {
    ClientRulers::SetUp();
    client::Client& c = Make("");
    client::AnalysisPeer::Engine(c.analysis())
        .UpdateNewHistory(weighttest::Minutes(kFirst, {3, -1, 4}, {110, 130, 160}));
    c.tools.rulerClusterMode = true;
    c.tools.clusterZones = 4;
    const auto at = [](int64_t minute, int64_t ms) {
      return static_cast<double>(minute * kMinuteMs + ms);
    };
    SetRulers({UserRuler(1, {{at(kFirst, 10'000), 100}, {at(kFirst + 2, 30'000), 200}}),
               UserRuler(2, {{at(kFirst, 0), 200}, {at(kNowMinute, 30'000), 100}})});
  }
  // One run as the pass starts it, waited for.
  void Run() {
    c_->analysis().startRulerClusters();
    Settle();
  }
  static constexpr int64_t kFirst = kNowMinute - 3;
};

TEST_F(ClusterRuns, PastRulerFreezesCurrentOneRefreshesEverySecond) {
  clock_.SetMs(kNow + 30'000);
  c_->IsNetNeedUpdateAndReset();
  Run();
  EXPECT_TRUE(c_->IsNetNeedUpdateAndReset()) << "new clusters are drawn at once";
  auto r = Rulers();
  ASSERT_EQ(r.size(), 2u);
  const std::vector<passet::ClusterItem> want = {
      {100, 125, 3, 330}, {125, 150, -1, -130}, {150, 175, 4, 640}, {175, 200, 0, 0}};
  EXPECT_EQ(r[0].Cluster.Items, want);
  EXPECT_EQ(r[0].Cluster.SummDelta, 6);
  EXPECT_TRUE(r[0].Cluster.DontUpdate) << "its last minute has passed";
  EXPECT_EQ(r[0].ClusterX, static_cast<double>((kFirst + 2) * kMinuteMs));
  EXPECT_EQ(r[1].Cluster.Items, want);
  EXPECT_FALSE(r[1].Cluster.DontUpdate) << "it reaches into the current minute";
  EXPECT_EQ(r[1].Cluster.LastUpdateTS, kNow + 30'000);

  // A trade in the current minute: seen at the next refresh, a second after the last.
  c_->analysis().weightStore().AppendOrUpdateCandle(weighttest::MinuteCandle(kNowMinute, 190, 5));
  clock_.SetMs(kNow + 30'999);
  Run();
  EXPECT_EQ(Rulers()[1].Cluster.SummDelta, 6);
  clock_.SetMs(kNow + 31'000);
  Run();
  r = Rulers();
  EXPECT_EQ(r[1].Cluster.SummDelta, 11);
  EXPECT_EQ(r[1].Cluster.LastUpdateTS, kNow + 31'000);
  EXPECT_FALSE(r[1].Cluster.DontUpdate);
  EXPECT_EQ(r[0].Cluster.LastUpdateTS, kNow + 30'000) << "a frozen cluster is not computed";

  // While a ruler is being drawn nothing freezes, even past its minute.
  clock_.SetMs(kNow + kMinuteMs);
  c_->tools.ruler.state = client::DrawStateDrawing;
  Run();
  EXPECT_FALSE(Rulers()[1].Cluster.DontUpdate);
  c_->tools.ruler.state = client::DrawStateIdle;
  clock_.SetMs(kNow + kMinuteMs + 1'000);
  Run();
  EXPECT_TRUE(Rulers()[1].Cluster.DontUpdate);

  // A new band count unfreezes both; the next refresh computes them with it.
  Mode(Command::ClusterZonesUp);
  clock_.SetMs(kNow + kMinuteMs + 2'000);
  Run();
  for (const auto& ruler : Rulers()) {
    EXPECT_EQ(ruler.Cluster.Items.size(), 5u) << ruler.ID;
    EXPECT_TRUE(ruler.Cluster.DontUpdate) << ruler.ID;
  }
}

TEST_F(ClusterRuns, NothingRunsOutsideClusterModeOrForUnusableRulers) {
  c_->tools.rulerClusterMode = false;
  Run();
  EXPECT_EQ(Rulers()[0].Cluster, passet::Cluster{});

  // A ruler whose points are not numbers is never computed and stays in the list.
  c_->tools.rulerClusterMode = true;
  prefs_.Edit([](passet::Record& r) {
    r.RulersDraw[0].Line.Target.Y = std::numeric_limits<double>::quiet_NaN();
  });
  Run();
  const auto r = Rulers();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].Cluster, passet::Cluster{});
  EXPECT_TRUE(std::isnan(r[0].Line.Target.Y));
  EXPECT_FALSE(r[1].Cluster.Items.empty());
}

// ---- across an instrument switch -----------------------------------------------------------

// The engine keeps instrument A's minutes after a switch to B until B's rebuild: nothing made
// from them may reach B's rulers or zone, in memory or in B's file.
TEST_F(ClientRulers, AfterASwitchBsRulerAndZoneWaitForBsRebuild) {
  const market::Stock a = market::NewStock("BINANCE_SP_ETH_USDT");
  constexpr int64_t kFirst = kNowMinute - 3;
  const auto at = [](int64_t minute) { return static_cast<double>(minute * kMinuteMs); };
  client::Client& c = Make("");
  c.hub().SetNewAsset(a, kDay0 - 30 * kDayMs);
  client::AnalysisPeer::Engine(c.analysis())
      .UpdateNewHistory(weighttest::Minutes(kFirst, {3, -1, 4}, {110, 130, 160}));
  ASSERT_TRUE(c.analysis().AnalysisGeneration());

  c.hub().SetNewAsset(kStock, kDay0 - 30 * kDayMs);
  SetRulers({UserRuler(1, {{at(kFirst), 100}, {at(kFirst + 2), 200}})});
  prefs_.Save();
  const std::string file = "config/" + kStock.String() + ".conf";
  const std::string saved = ReadFile(file);
  const passet::Record before = prefs_.Snapshot();
  c.tools.rulerClusterMode = true;
  c.tools.clusterZones = 4;
  c.chart.leftMinMax = {{at(kFirst), 100}, {at(kFirst + 2), 200}};
  clock_.SetMs(kNow + 30'000);

  c.analysis().startRulerClusters();
  Settle();
  for (const char* key : {"X", "Z", "CTRL_X"}) {
    app::WindowEvent ev;
    ev.Type = app::EventKeyDown;
    ev.ViewName = client::kChartViewName;
    ev.Key = ev.Code = key;
    ev.Point = {at(key[0] == 'Z' ? kFirst : kFirst + 3), 150};
    c.UpdateEvent(ev);
  }
  EXPECT_EQ(Rulers(), before.RulersDraw) << "A's sums reached B's ruler";
  EXPECT_EQ(prefs_.GetSmartLevelZone(), before.SmartLevelZone);
  prefs_.Save();
  EXPECT_EQ(ReadFile(file), saved);

  // B's rebuild: the ruler gets B's own sums and only now freezes.
  client::AnalysisPeer::Engine(c.analysis())
      .UpdateNewHistory(weighttest::Minutes(kFirst, {-2, 5, 1}, {120, 140, 190}));
  c.analysis().startRulerClusters();
  Settle();
  const auto r = Rulers();
  ASSERT_EQ(r.size(), 1u);
  const std::vector<passet::ClusterItem> want = {
      {100, 125, -2, -240}, {125, 150, 5, 700}, {150, 175, 0, 0}, {175, 200, 1, 190}};
  EXPECT_EQ(r[0].Cluster.Items, want);
  EXPECT_EQ(r[0].Cluster.SummDelta, 4);
  EXPECT_TRUE(r[0].Cluster.DontUpdate);
}

// ---- after a drawing pass ----------------------------------------------------------------

class RulersAfterPass : public ClientRulers {
 protected:
  // A client with its window, past loading, whose store holds the last hour between 100 and 101.
  client::Client& Drawn() {
    client::Client& c = Make("");
    EXPECT_FALSE(c.SetupUI());
    c.hub().EditStatus([](client::SessionStatus& s) { s.appIsLoading = false; });
    c.p->SetActive(kStock, kDay0 - 30 * kDayMs);
    c.asset->SetNewAsset(kStock, kDay0 - 30 * kDayMs, [this] { prefs_.Load(kStock); });
    c.asset->Update(kStock, Minutes(kNow - 60 * kMinuteMs, kNow));
    c.CandlesUpdateNewAsset();
    c.hub().SetHistoryInFlight(true);  // no session: the passes ask for no earlier days
    return c;
  }
};

TEST_F(RulersAfterPass, AutomaticRulersFollowTheExtremes) {
  client::Client& c = Drawn();
  SetRulers({UserRuler(4)});
  c.updateDraw();
  EXPECT_EQ(IDs(), (std::vector<int64_t>{4})) << "off: no automatic rulers";

  Mode(Command::RulerChartAuto);
  EXPECT_EQ(IDs(), (std::vector<int64_t>{4, 5, 6}));
  c.IsNetNeedUpdateAndReset();
  c.updateDraw();
  EXPECT_FALSE(c.IsNetNeedUpdateAndReset()) << "the same extremes: no rebuild";
  auto r = Rulers();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[1].Line, c.chart.leftMinMax);
  EXPECT_EQ(r[2].Line, c.chart.rightMinMax);

  // A new high moves the extremes: the pass rebuilds both, above every other number.
  const base::Line before = c.chart.leftMinMax;
  testutil::MinuteSpec spike;
  spike.low = 150;
  spike.high = 300;
  spike.open = spike.close = spike.weight = 200;
  spike.buy = 1;
  spike.high_after_ms = 1'000;
  const std::vector<market::Candle> spiked = {testutil::Minute(kNow - 30 * kMinuteMs, spike)};
  c.asset->Update(kStock, spiked);
  clock_.AdvanceMs(1'000);  // the store answers a second's reads from its cache
  c.updateDraw();
  EXPECT_TRUE(c.IsNetNeedUpdateAndReset()) << "the new rulers are drawn by the next pass";
  ASSERT_NE(c.chart.leftMinMax, before);
  r = Rulers();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[1].Line, c.chart.leftMinMax);
  EXPECT_EQ(r[2].Line, c.chart.rightMinMax);
  EXPECT_EQ(IDs(), (std::vector<int64_t>{4, 5, 6}));
  EXPECT_TRUE(r[1].IsAuto && r[2].IsAuto && !r[0].IsAuto);
}

TEST_F(RulersAfterPass, PassInClusterModeStartsTheRecomputation) {
  client::Client& c = Drawn();
  client::AnalysisPeer::Engine(c.analysis()).UpdateNewHistory(Minutes(kNow - 60 * kMinuteMs, kNow));
  SetRulers({UserRuler(1, {{static_cast<double>(kNow - 50 * kMinuteMs), 90},
                           {static_cast<double>(kNow - 10 * kMinuteMs), 110}})});
  c.updateDraw();
  Settle();
  EXPECT_TRUE(Rulers()[0].Cluster.Items.empty()) << "cluster mode is off";
  Mode(Command::RulerClusterMode);
  c.updateDraw();
  Settle();
  const auto r = Rulers();
  EXPECT_EQ(r[0].Cluster.Items.size(), 5u);
  EXPECT_NE(r[0].Cluster.SummDelta, 0);
  EXPECT_TRUE(r[0].Cluster.DontUpdate);
}

}  // namespace
}  // namespace clienttest
