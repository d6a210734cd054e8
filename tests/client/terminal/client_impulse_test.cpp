// The client's impulse runs: the tuning started and stopped through the command table, where
// its results go (and where they must not go after an instrument switch), and the marks the
// pass is handed.
#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "analysis_peer.h"
#include "client/algo/impulse/fixtures.h"
#include "client/algo/impulse/impulse.h"
#include "client/passet/passet.h"
#include "client/pglobal/pglobal.h"
#include "client/terminal/commands.h"
#include "client_fixture.h"
#include "modules/ext/ext.h"
#include "modules/runtime/worker_pool.h"
#include "testutil/pool_gate.h"
#include "testutil/thread_state.h"
#include "testutil/wait.h"

namespace {

using clienttest::kNow;
using clienttest::StockClientTest;
using ext::kMinuteMs;
using testutil::Eventually;

constexpr uint32_t kStart = static_cast<uint32_t>(client::Command::ImpulseTuning);
constexpr uint32_t kStop = static_cast<uint32_t>(client::Command::ImpulseStop);

// n one-minute candles ending before now, oldest first: calm flows with spikes that agree
// with a slow regime, so that some thresholds earn.
std::vector<market::Candle> Market(int n, uint32_t seed) {
  auto candles = impulse_test::MakeCandles({.candles = n, .seed = seed, .spikeEvery = 6});
  std::reverse(candles.begin(), candles.end());
  for (size_t i = 0; i < candles.size(); ++i) {
    market::Candle& c = candles[i];
    c.OpenTs = kNow - static_cast<int64_t>(candles.size() - i) * kMinuteMs;
    c.CloseTs = c.OpenTs + kMinuteMs - 1;
    c.HighTs = c.OpenTs + 10;
    c.LowTs = c.OpenTs + 20;
    c.DealsBuy = 1;
    c.DealsSell = 1;
  }
  return candles;
}

class ImpulseClientTest : public StockClientTest {
 protected:
  static passet::ImpulsePref InFile(const market::Stock& s) {
    passet::PAsset f;
    f.Load(s);
    return f.GetImpulse();
  }

  // A separate engine's tuning over the window the client tunes: what it must store.
  static impulse::TuningResult Oracle(const client::Client& c, double fee) {
    const auto candles = Shown(c);
    impulse::Tuning t;
    std::promise<impulse::TuningResult> got;
    EXPECT_TRUE(t.ImpulseAutoTuning(*candles, passet::DefaultImpulse(), fee, runtime::Workers(),
                                    runtime::Context{}, nullptr,
                                    [&got](const impulse::TuningResult& r) { got.set_value(r); }));
    const impulse::TuningResult r = got.get_future().get();
    EXPECT_TRUE(t.WaitIdle(30'000));
    return r;
  }

  static bool Idle(client::Client& c) {
    return Eventually([&] { return c.analysis().ImpulseTuningDrained(); }, 30'000);
  }
};

TEST_F(ImpulseClientTest, CommandStartsTheTuningAndSavesItsBest) {
  client::Client& c = Ready(Market(300, 3));
  c.indicators.seriesFee = 0.05;
  const passet::ImpulsePref before = prefs_.GetImpulse();
  {
    testutil::PoolGate gate;
    c.selectMode(kStart);
    EXPECT_TRUE(c.analysis().ImpulseTuningState().working);
    EXPECT_FALSE(c.analysis().StartImpulseTuning()) << "one tuning at a time";
    EXPECT_EQ(prefs_.GetImpulse(), before) << "nothing stored before it ran";
  }
  ASSERT_TRUE(Idle(c));
  EXPECT_FALSE(c.analysis().ImpulseTuningState().working);
  const impulse::TuningResult want = Oracle(c, 0.05);
  ASSERT_GT(want.Profit, 0) << "the market should earn something";
  EXPECT_EQ(prefs_.GetImpulse(), want.Settings);
  EXPECT_TRUE(want.Settings.Tuned);
  EXPECT_EQ(InFile(stock_), want.Settings) << "saved to the instrument's file";
  EXPECT_EQ(c.analysis().ImpulseTuningState().bestProfit, want.Profit);
  EXPECT_EQ(c.analysis().ImpulseTuningState().progress, 100.0);
}

TEST_F(ImpulseClientTest, NothingStartsBeforeTheFirstPass) {
  client::Client& c = Ready(Market(100, 4));
  c.chart.autoFindLeftTime = 0;
  c.chart.autoFindRightTime = 0;
  c.selectMode(kStart);
  EXPECT_FALSE(c.analysis().ImpulseTuningState().working);
  EXPECT_TRUE(c.analysis().ImpulseTuningDrained());
  EXPECT_EQ(InFile(stock_), passet::DefaultImpulse()) << "no file written";
}

// A stop asked while nothing runs is forgotten: the next run goes through the whole grid.
TEST_F(ImpulseClientTest, StopWithoutARunIsForgotten) {
  client::Client& c = Ready(Market(200, 10));
  c.selectMode(kStop);
  c.selectMode(kStart);
  EXPECT_FALSE(c.analysis().ImpulseTuningState().stop);
  ASSERT_TRUE(Idle(c));
  EXPECT_EQ(c.analysis().ImpulseTuningState().progress, 100.0);
  EXPECT_EQ(prefs_.GetImpulse(), Oracle(c, 0).Settings);
}

// A stop asked by the user is not a cancellation: the run ends early and stores the best it
// has, here the settings it started from, now marked tuned.
TEST_F(ImpulseClientTest, StopStoresTheBestSoFar) {
  client::Client& c = Ready(Market(300, 5));
  {
    testutil::PoolGate gate;
    c.selectMode(kStart);
    c.selectMode(kStop);
    EXPECT_TRUE(c.analysis().ImpulseTuningState().stop);
  }
  ASSERT_TRUE(Idle(c));
  passet::ImpulsePref want = passet::DefaultImpulse();
  want.Tuned = true;
  EXPECT_EQ(prefs_.GetImpulse(), want);
  EXPECT_EQ(InFile(stock_), want);
  EXPECT_FALSE(c.analysis().ImpulseTuningState().working);
  EXPECT_FALSE(c.analysis().ImpulseTuningState().stop);
  EXPECT_LT(c.analysis().ImpulseTuningState().progress, 100.0);
}

// A switch while the tuning runs: whatever the order of switches, the run writes nothing into
// any instrument's settings, also none of its immediate updates, and no file. A new run waits
// until the cancelled one has drained.
TEST_F(ImpulseClientTest, SwitchCancelsTheRun) {
  struct Case {
    const char* name;
    std::vector<const market::Stock*> switches;
    bool reset;  // the reset for the new instrument's first candles ran
  };
  const Case cases[] = {
      {"to another instrument", {&other_}, true},
      {"before the new instrument's first candles", {&other_}, false},
      {"and back again", {&other_, &stock_}, true},
      {"and back before the first candles", {&other_, &stock_}, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Restart();
    client::Client& c = Ready(Market(300, 6));
    const passet::ImpulsePref before = prefs_.GetImpulse();
    clienttest::LogCapture log;
    {
      testutil::PoolGate gate;
      ASSERT_TRUE(c.analysis().StartImpulseTuning());
      for (const market::Stock* s : k.switches) {
        c.hub().SetNewAsset(*s, kDataStart);
        if (k.reset) c.CandlesUpdateNewAsset();
      }
      if (k.reset) {
        EXPECT_FALSE(c.analysis().ImpulseTuningState().working);
        EXPECT_FALSE(c.analysis().StartImpulseTuning()) << "the cancelled run has not drained";
      }
    }
    ASSERT_TRUE(Idle(c));
    EXPECT_EQ(prefs_.GetImpulse(), before);
    EXPECT_EQ(InFile(stock_), before);
    EXPECT_EQ(InFile(other_), before);
    if (!k.reset) {
      EXPECT_EQ(log.Count("impulse tuning result dropped"), 1u);
      EXPECT_FALSE(c.analysis().ImpulseTuningState().working) << "the run ended";
    }
  }
}

// A tuning that cannot start says why where its progress shows, until the next start.
TEST_F(ImpulseClientTest, TuningThatCannotStartSaysWhy) {
  client::Client& c = Ready(Market(300, 8));
  ASSERT_FALSE(c.SetupUI());
  c.hub().EditStatus([](client::SessionStatus& s) { s.appIsLoading = false; });
  c.indicators.impulseOn = true;
  const auto chartHas = [&](const std::string& text) {
    for (const auto& t : c.views.chart->texts()) {
      if (t.Text == text) return true;
    }
    return false;
  };
  const std::string draining = "Impulse tuning cannot start: the previous tuning is still ending";
  c.updateDraw();
  {
    testutil::PoolGate gate;
    ASSERT_TRUE(c.analysis().StartImpulseTuning());
    // Back to the same instrument: the run is cancelled and still holds the engine.
    c.hub().SetNewAsset(stock_, kDataStart);
    c.CandlesUpdateNewAsset();
    c.selectMode(kStart);
    EXPECT_FALSE(c.analysis().ImpulseTuningState().working);
    c.updateDraw();
    EXPECT_TRUE(chartHas(draining));
  }
  ASSERT_TRUE(Idle(c));
  c.selectMode(kStart);
  EXPECT_EQ(c.analysis().ImpulseTuningNote(), "") << "it started";
  ASSERT_TRUE(Eventually([&] { return !c.analysis().ImpulseTuningState().working; }, 60'000));
  c.updateDraw();
  EXPECT_FALSE(chartHas(draining));
}

// A switch that lands while the start reads the instrument's settings: the run may hold the
// old instrument's settings and stores nothing.
TEST_F(ImpulseClientTest, ASwitchDuringTheStartsReadsDropsTheRun) {
  client::Client& c = Ready(Market(300, 11));
  const passet::ImpulsePref before = prefs_.GetImpulse();
  clienttest::LogCapture log;
  const pid_t self = gettid();
  std::atomic<bool> starting{false};
  std::promise<void> held;
  // Holds the settings' lock until the start waits on it, then counts a switch.
  std::thread other([&] {
    prefs_.Edit([&](passet::Record&) {
      held.set_value();
      while (!starting.load()) std::this_thread::yield();
      EXPECT_TRUE(Eventually([&] { return testutil::Blocked(self); }, 10'000));
      client::AnalysisPeer::Runs(c.analysis()).assetGeneration.fetch_add(1);
    });
  });
  held.get_future().wait();
  starting.store(true);
  const bool started = c.analysis().StartImpulseTuning();
  other.join();
  ASSERT_TRUE(started);
  ASSERT_TRUE(Idle(c));
  EXPECT_EQ(prefs_.GetImpulse(), before);
  EXPECT_EQ(InFile(stock_), before);
  EXPECT_EQ(log.Count("impulse tuning result dropped"), 1u);
}

// A switch back to the instrument before the cancelled run drained, then a new run: only the
// new run's result is stored.
TEST_F(ImpulseClientTest, RestartAfterTheDrainStoresOnlyTheNewRun) {
  client::Client& c = Ready(Market(300, 7));
  {
    testutil::PoolGate gate;
    ASSERT_TRUE(c.analysis().StartImpulseTuning());
    c.CandlesUpdateNewAsset();
    EXPECT_FALSE(c.analysis().StartImpulseTuning());
  }
  ASSERT_TRUE(Idle(c));
  ASSERT_TRUE(c.analysis().StartImpulseTuning());
  ASSERT_TRUE(Idle(c));
  const impulse::TuningResult want = Oracle(c, 0);
  EXPECT_EQ(prefs_.GetImpulse(), want.Settings);
  EXPECT_EQ(InFile(stock_), want.Settings);
}

TEST_F(ImpulseClientTest, ExitAbandonsTheRun) {
  client::Client& c = Ready(Market(300, 8));
  const passet::ImpulsePref before = prefs_.GetImpulse();
  {
    testutil::PoolGate gate;
    ASSERT_TRUE(c.analysis().StartImpulseTuning());
    c.Exit();
  }
  ASSERT_TRUE(Idle(c));
  EXPECT_EQ(prefs_.GetImpulse(), before);
  EXPECT_EQ(InFile(stock_), before);
}

// The marks follow the live updates: computed after one, kept until the next, none while the
// settings were never tuned, emptied by the reset for a new instrument.
TEST_F(ImpulseClientTest, MarksFollowTheLiveUpdates) {
  const auto candles = Market(300, 9);
  client::Client& c = Ready(candles);
  c.CandlesUpdateNewAsset();  // the window fits the candles
  passet::ImpulsePref s = passet::DefaultImpulse();
  s.VC = 6;
  s.DC = 3;
  s.VA = 2;
  s.DA = 2;
  s.WAP = 0.1;
  prefs_.Edit([&](passet::Record& r) { r.Impulse = s; });

  EXPECT_TRUE(c.analysis().ImpulseMarks(true)->empty()) << "never tuned";

  prefs_.SetImpulse(s);
  const auto first = c.analysis().ImpulseMarks(true);
  const auto window = c.asset->GetReversedCandles(kMinuteMs, false, c.p->TimeLeftI() - ext::kHourMs,
                                                  c.p->TimeRightI());
  s.Tuned = true;
  const auto want = impulse::GetImpulse(*window, s);
  ASSERT_FALSE(want.empty()) << "the market should show impulses";
  EXPECT_EQ(*first, want);

  prefs_.SetImpulse({.TFCount = 1, .WAP = 0.5, .VC = 1, .VA = 1, .DC = 1, .DA = 1});
  EXPECT_EQ(c.analysis().ImpulseMarks(false), first) << "kept until the next live update";

  c.analysis().ResetImpulses();
  EXPECT_TRUE(c.analysis().ImpulseMarks(false)->empty());
}

}  // namespace
