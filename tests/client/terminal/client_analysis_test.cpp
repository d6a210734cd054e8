// The client's runs of the analysis engines: forecast tunings and where their results go, the
// real-time calculations, the reset on an instrument switch, and the indicator switches.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "analysis_peer.h"
#include "client/algo/algo.h"
#include "client/passet/passet.h"
#include "client/terminal/commands.h"
#include "client/terminal/draw_pass.h"
#include "client_fixture.h"
#include "modules/ext/ext.h"
#include "modules/runtime/worker_pool.h"
#include "modules/ui/col/col.h"
#include "testutil/candles.h"
#include "testutil/pool_gate.h"
#include "testutil/wait.h"

namespace {

using clienttest::kDay0;
using clienttest::kNow;
using clienttest::StockClientTest;
using ext::kMinuteMs;
using testutil::Eventually;

// n one-minute candles ending before now: a random walk with flows of both signs, so that
// some forecast settings earn and others lose.
std::vector<market::Candle> Walk(int n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> step(-0.6f, 0.6f);
  std::uniform_real_distribution<float> flow(0.5f, 6.0f);
  std::vector<market::Candle> out;
  float price = 100;
  for (int i = 0; i < n; ++i) {
    market::Candle c =
        testutil::Minute(kNow - static_cast<int64_t>(n - i) * kMinuteMs, {.open = price,
                                                                          .close = price + 1,
                                                                          .high = price + 2,
                                                                          .low = price - 1,
                                                                          .weight = price,
                                                                          .buy = 2,
                                                                          .sell = 1});
    c.WeightPrice = price + step(rng) * 0.5f;
    c.ClosePrice = price + step(rng);
    c.BuyFlow = flow(rng);
    c.SellFlow = flow(rng);
    out.push_back(c);
    price = c.ClosePrice;
  }
  return out;
}

class AnalysisClientTest : public StockClientTest {
 protected:
  passet::ForecastPref Stored(int engine) {
    return engine == 1 ? prefs_.GetForecast2() : prefs_.GetForecast();
  }
  static passet::ForecastPref InFile(const market::Stock& s, int engine) {
    passet::PAsset f;
    f.Load(s);
    return engine == 1 ? f.GetForecast2() : f.GetForecast();
  }

  // The tuning of a separate engine over the same candles: what the client must store.
  static passet::ForecastPref Oracle(const client::Client& c, int engine, int64_t step,
                                     int64_t depth, double fee) {
    auto f = forecast::NewForecast(step, depth, engine);
    f->SetStepDepth(step, depth);
    const auto candles = Shown(c);
    std::promise<passet::ForecastPref> got;
    EXPECT_TRUE(f->AutoTuning(*candles, fee, runtime::Workers(), runtime::Context{},
                              [&got](const passet::ForecastPref& b) { got.set_value(b); }));
    return got.get_future().get();
  }

  // The tuning notes on the chart, their lines joined.
  static std::string Note(const client::Client& c) {
    std::string note;
    for (const auto& t : c.views.chart->texts()) {
      if (t.BgColor == col::MutedRed) note += (note.empty() ? "" : " ") + t.Text;
    }
    return note;
  }

  static bool Idle(client::Client& c, int engine) {
    return Eventually([&] { return !c.analysis().forecastEngine(engine).IsWorking(); }, 30'000);
  }
};

TEST_F(AnalysisClientTest, TuningStoresTheBestSettingsOfItsEngine) {
  client::Client& c = Ready(Walk(400, 7));
  c.indicators.seriesFee = 0.05;
  for (int engine : {0, 1}) {
    SCOPED_TRACE(engine);
    const passet::ForecastPref untouched = Stored(1 - engine);
    c.analysis().forecastEngine(engine).SetStepDepth(60, 30);
    {
      // The workers are held, so a short tuning cannot end before the checks below.
      testutil::PoolGate gate;
      // Started the way the status bar, the menu and the hot keys start it.
      c.selectMode(static_cast<uint32_t>(engine == 0 ? client::Command::Forecast1Tuning
                                                     : client::Command::Forecast2Tuning));
      ASSERT_TRUE(c.analysis().forecastEngine(engine).IsWorking());
      EXPECT_FALSE(c.analysis().StartForecastTuning(engine)) << "one tuning per engine";
    }
    ASSERT_TRUE(Idle(c, engine));
    const passet::ForecastPref want = Oracle(c, engine, 60, 30, 0.05);
    ASSERT_NE(want.TS, 0) << "the data should earn something";
    EXPECT_EQ(Stored(engine), want);
    EXPECT_EQ(Stored(1 - engine), untouched);
    EXPECT_EQ(InFile(stock_, engine), want) << "saved to the instrument's file";
    EXPECT_EQ(want.StepStr, "60");
    EXPECT_EQ(want.DepthStr, ext::IntToString(want.DepthMin));
  }
}

TEST_F(AnalysisClientTest, TuningNeedsAWindowWiderThanStepAndDepth) {
  client::Client& c = Ready(Walk(92, 3));
  c.analysis().forecastEngine(0).SetStepDepth(60, 30);  // 60 + 31 candles after the newest one
  struct Case {
    int64_t left;
    int64_t right;
    bool starts;
  };
  const int64_t first = c.chart.autoFindLeftTime;
  const int64_t last = c.chart.autoFindRightTime;
  const Case cases[] = {
      {0, 0, false},                     // before the first pass
      {first + kMinuteMs, last, false},  // 91 candles
      {first, last, true},               // 92
  };
  for (const Case& k : cases) {
    c.chart.autoFindLeftTime = k.left;
    c.chart.autoFindRightTime = k.right;
    EXPECT_EQ(c.analysis().StartForecastTuning(0), k.starts) << k.left;
    ASSERT_TRUE(Idle(c, 0));
  }
}

TEST_F(AnalysisClientTest, InstrumentSwitchDuringTuningStoresNothing) {
  client::Client& c = Ready(Walk(400, 11));
  c.analysis().forecastEngine(0).SetStepDepth(60, 30);
  const passet::ForecastPref before = Stored(0);
  clienttest::LogCapture log;
  {
    testutil::PoolGate gate;
    ASSERT_TRUE(c.analysis().StartForecastTuning(0));
    c.hub().SetNewAsset(other_, kDataStart);
    const passet::ForecastPref otherBefore = Stored(0);
    gate.Open();
    ASSERT_TRUE(Idle(c, 0));
    EXPECT_EQ(Stored(0), otherBefore) << "the new instrument's settings are untouched";
  }
  EXPECT_EQ(InFile(other_, 0),
            (passet::ForecastPref{passet::kDefaultStepMin, 0, 0, 0, "1440", "0"}));
  EXPECT_EQ(InFile(stock_, 0), before) << "nor is the old one's file written after the switch";
  EXPECT_EQ(log.Count("forecast tuning result dropped"), 1u);
}

TEST_F(AnalysisClientTest, StoppedTuningStoresItsBestSoFar) {
  client::Client& c = Ready(Walk(400, 5));
  c.analysis().forecastEngine(0).SetStepDepth(60, 100);
  {
    testutil::PoolGate gate;
    ASSERT_TRUE(c.analysis().StartForecastTuning(0));
    c.analysis().StopForecastTuning(0);
  }
  ASSERT_TRUE(Idle(c, 0));
  const passet::ForecastPref got = Stored(0);
  EXPECT_EQ(got.StepMin, 60);
  EXPECT_EQ(got.StepStr, "60");
  EXPECT_EQ(got.DepthStr, ext::IntToString(got.DepthMin));
  EXPECT_EQ(InFile(stock_, 0), got);
  const double full = 100.0 * (101 * 60) / (101 * 60 + 39);
  EXPECT_LT(c.analysis().forecastEngine(0).ProgressBar(), full) << "the depth search ended early";
}

// Closing the program during a tuning: the cancelled context ends it without a result.
TEST_F(AnalysisClientTest, ExitAbandonsARunningTuning) {
  client::Client& c = Ready(Walk(400, 9));
  c.analysis().forecastEngine(0).SetStepDepth(60, 30);
  const passet::ForecastPref before = Stored(0);
  {
    testutil::PoolGate gate;
    ASSERT_TRUE(c.analysis().StartForecastTuning(0));
    c.Exit();
  }
  ASSERT_TRUE(Idle(c, 0));
  EXPECT_EQ(Stored(0), before);
}

// A tuning that cannot start, or that ends without a profitable setting, says so where its
// progress shows, with the candles its Step and Depth need; the status bar shows no forecast
// time before a tuning has given one. What the tuning stores is kept.
TEST_F(AnalysisClientTest, TuningThatFindsNothingSaysWhatItNeeds) {
  // Step 1H and depth 30: a start takes 92 candles, a series three grid minutes (121).
  struct Case {
    const char* name;
    int engine;
    std::vector<market::Candle> candles;
    std::string note;
    bool runs;  // the tuning ran and stored its result
  };
  std::vector<market::Candle> flat = Walk(400, 21);
  for (market::Candle& k : flat) k.WeightPrice = k.ClosePrice = 100;  // no signal anywhere
  const Case cases[] = {
      {"too few candles to start", 0, Walk(80, 19),
       "Forecast tuning cannot start: Step 1H and Depth 30 need more than 2H of candles in the "
       "window, it holds 1H20",
       false},
      {"too few candles for a series", 1, Walk(100, 19),
       "Forecast2 tuning found no profitable setting: Step 1H and Depth 30 need more than 2H of "
       "candles in the window, it holds 1H40",
       true},
      {"enough candles, no profit", 0, flat,
       "Forecast tuning found no profitable setting in the window's 6H40 of candles: try a wider "
       "window or another Step and Depth",
       true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Restart();
    client::Client& c = Ready(k.candles);
    ASSERT_FALSE(c.SetupUI());
    c.hub().EditStatus([](client::SessionStatus& s) { s.appIsLoading = false; });
    k.engine == 1 ? c.p->SetForecastOn2(true) : c.p->SetForecastOn(true);
    c.analysis().forecastEngine(k.engine).SetStepDepth(60, 30);
    const passet::ForecastPref before = Stored(k.engine);
    const auto forecastTime = [&] {
      for (const auto& t : c.views.status->texts()) {
        if (t.IDName == (k.engine == 1 ? "Mode|15" : "Mode|11")) return t.Text;
      }
      return std::string();
    };
    c.updateDraw();  // the window the tuning reads
    EXPECT_EQ(forecastTime(), "FC:--:--") << "no tuning has given a time yet";
    EXPECT_EQ(Note(c), "");

    c.selectMode(static_cast<uint32_t>(k.engine == 0 ? client::Command::Forecast1Tuning
                                                     : client::Command::Forecast2Tuning));
    ASSERT_TRUE(Idle(c, k.engine));
    c.updateDraw();
    EXPECT_EQ(Note(c), k.note);
    EXPECT_EQ(forecastTime(), "FC:--:--");
    if (k.runs) {
      // As a tuning without profit stores it: no anchor, the Step and Depth it searched with.
      EXPECT_EQ(Stored(k.engine).TS, 0);
      EXPECT_EQ(Stored(k.engine).StepMin, 60);
      EXPECT_EQ(Stored(k.engine).DepthMin, 30);
      EXPECT_EQ(InFile(stock_, k.engine), Stored(k.engine));
    } else {
      EXPECT_EQ(Stored(k.engine), before);
    }

    // Another Step or Depth makes the figures stale: the note goes.
    c.analysis().forecastEngine(k.engine).SetStepDepth(60, 10);
    c.updateDraw();
    EXPECT_EQ(Note(c), "");
  }
}

// A tuning that finds nothing leaves the Step and Depth it searched with: the note and the
// menu's fields name the same values, and the next tuning searches what the menu shows.
TEST_F(AnalysisClientTest, FoundNothingNoteNamesTheMenusStepAndDepth) {
  client::Client& c = Ready(Walk(100, 19));  // starts (92 candles), too few for a series (121)
  ASSERT_FALSE(c.SetupUI());
  c.hub().EditStatus([](client::SessionStatus& s) { s.appIsLoading = false; });
  c.p->SetForecastOn(true);
  c.p->SetModeMenu(true);
  // As a confirmed "Depth:" field leaves them.
  prefs_.SetForecast({.StepMin = 60, .DepthMin = 30, .StepStr = "1H", .DepthStr = "30"});
  c.analysis().forecastEngine(0).SetStepDepth(60, 30);
  const auto field = [&](const std::string& label) {
    for (const auto& t : c.views.menu->texts()) {
      if (t.Text.rfind(label, 0) != 0) continue;
      std::string v = t.Text.substr(label.size());
      while (!v.empty() && v.back() == ' ') v.pop_back();  // the button's padding
      return v;
    }
    return std::string("none");
  };
  c.updateDraw();
  ASSERT_EQ(field("Step:"), "1H");
  ASSERT_EQ(field("Depth:"), "30");

  c.selectMode(static_cast<uint32_t>(client::Command::Forecast1Tuning));
  ASSERT_TRUE(Idle(c, 0));
  c.updateDraw();
  const std::string note = Note(c);
  ASSERT_NE(note.find("found no profitable setting"), std::string::npos) << note;
  EXPECT_NE(note.find("Step " + field("Step:") + " and Depth " + field("Depth:") + " need"),
            std::string::npos)
      << note << " | menu: Step:" << field("Step:") << " Depth:" << field("Depth:");
  EXPECT_EQ(Stored(0).TS, 0) << "no anchor";
  EXPECT_EQ(Stored(0).DepthStr, ext::IntToString(Stored(0).DepthMin));
  EXPECT_EQ(InFile(stock_, 0), Stored(0));

  // A Depth confirmed while the next one runs: its figures would name neither; no note.
  {
    testutil::PoolGate gate;
    c.selectMode(static_cast<uint32_t>(client::Command::Forecast1Tuning));
    prefs_.SetForecast({.StepMin = 60, .DepthMin = 10, .StepStr = "1H", .DepthStr = "10"});
    c.analysis().forecastEngine(0).SetStepDepth(60, 10);
  }
  ASSERT_TRUE(Idle(c, 0));
  c.updateDraw();
  EXPECT_EQ(Note(c), "");
}

passet::ForecastPref Anchored() {
  return {.StepMin = 60,
          .DepthMin = 10,
          .TS = kDay0 + 7 * kMinuteMs,
          .Reverse = 0.5,
          .StepStr = "60",
          .DepthStr = "10"};
}

TEST_F(AnalysisClientTest, RealTimeCalculationFillsTheCacheOncePerEngine) {
  const auto candles = Walk(600, 13);
  client::Client& c = Ready(candles);
  for (int e : {0, 1}) c.analysis().forecastEngine(e).SetStepDepth(60, 10);
  const client::RealTimeRun run{
      .engine = 0, .settings = Anchored(), .From = candles.front().OpenTs, .To = kNow};

  // A calculation of the engine still queued or running: no second one.
  client::AnalysisPeer::Runs(c.analysis()).realTime[0].store(true);
  c.analysis().startForecastRealTime(run);
  Settle();
  EXPECT_TRUE(c.analysis().forecastEngine(0).GetCacheSignals(0).empty());
  client::AnalysisPeer::Runs(c.analysis()).realTime[0].store(false);

  c.analysis().startForecastRealTime(run);
  client::RealTimeRun second = run;
  second.engine = 1;
  c.analysis().startForecastRealTime(second);
  Settle();
  EXPECT_FALSE(c.analysis().RealTimeQueued(0)) << "released when done";
  for (int e : {0, 1}) EXPECT_GT(c.analysis().forecastEngine(e).GetCacheSignals(0).size(), 5u) << e;

  // The first candles of a new instrument empty both caches.
  c.CandlesUpdateNewAsset();
  for (int e : {0, 1}) EXPECT_TRUE(c.analysis().forecastEngine(e).GetCacheSignals(0).empty()) << e;
}

// The pass takes the live update's flag when it reads it. An engine whose previous real-time
// calculation is still queued or running hands the flag back, so the update is calculated by
// the next pass instead of waiting for another update.
TEST_F(AnalysisClientTest, AnUpdateThatFindsTheRealTimeRunBusyIsCalculatedByTheNextPass) {
  client::Client& c = Ready(Walk(600, 13));
  ASSERT_FALSE(c.SetupUI());
  c.hub().EditStatus([](client::SessionStatus& s) { s.appIsLoading = false; });
  c.p->SetForecastOn(true);
  prefs_.SetForecast(Anchored());
  c.analysis().forecastEngine(0).SetStepDepth(60, 10);
  std::atomic<bool>& queued = client::AnalysisPeer::Runs(c.analysis()).realTime[0];

  queued.store(true);  // the previous update's calculation has not ended
  c.hub().MarkNewSecond();
  c.updateDraw();
  Settle();
  EXPECT_TRUE(c.hub().NewSecond()) << "the update is left for the next pass";
  EXPECT_TRUE(c.analysis().forecastEngine(0).GetCacheSignals(0).empty());

  queued.store(false);
  c.updateDraw();
  Settle();
  EXPECT_FALSE(c.hub().NewSecond());
  EXPECT_FALSE(c.analysis().forecastEngine(0).GetCacheSignals(0).empty())
      << "calculated without another update";
}

// The switch hands the engine the new instrument's weight settings before the rebuild.
TEST_F(AnalysisClientTest, SwitchTakesTheInstrumentsWeightSettings) {
  const auto candles = Walk(300, 17);
  {
    passet::PAsset seed;
    seed.Load(stock_);
    seed.SaveDma1({.On = true, .DepthMin = 7, .DepthStr = "7"});
    seed.SaveAbsorb({.On = true, .IsQuote = true, .Depth = 40, .DepthStr = "40"});
  }
  client::Client& c = Ready(candles);
  client::AnalysisPeer::Engine(c.analysis()).UpdateNewHistory(candles);
  weight::Weight want;
  want.SetDma1(7);
  want.SetAbsorb(40);
  want.SetAbsorbIsQuote(true);
  want.SetCandles(candles);
  EXPECT_EQ(c.analysis().weightStore().Dma1Series().firstValid, want.Dma1Series().firstValid);
  EXPECT_EQ(c.analysis().weightStore().Dma1Series().values.size(), want.Dma1Series().values.size());
  EXPECT_EQ(c.analysis().weightStore().AbsorbSeries().firstValid, want.AbsorbSeries().firstValid);
  EXPECT_GE(want.Dma1Series().firstValid, 0);
}

TEST_F(AnalysisClientTest, ForecastDisplayCycles) {
  client::Client& c = Make();
  c.p->SetForecastOn(false);
  c.p->SetForecastSeriesMode(true);
  struct State {
    bool on, series;
  };
  // From off the display comes on without the series, then with it, then off (the series flag
  // stays), then on again without it.
  const State steps[] = {{true, false}, {true, true}, {false, true}, {true, false}};
  for (int engine : {0, 1}) {
    for (const State& s : steps) {
      c.analysis().CycleForecast(engine);
      EXPECT_EQ(engine == 0 ? c.p->ForecastOn() : c.p->ForecastOn2(), s.on);
      EXPECT_EQ(engine == 0 ? c.p->ForecastSeriesMode() : c.p->ForecastSeriesMode2(), s.series);
    }
  }
}

// Each switch flips one field of its series and writes the instrument's file.
TEST_F(AnalysisClientTest, WeightSwitchesFlipOneFieldAndSave) {
  using WS = client::Analysis::WeightSeries;
  client::Client& c = Ready(Walk(50, 1));
  struct Flags {
    bool on, levels, crosshair;
  };
  const auto flags = [](const passet::PAsset& pa, WS s) {
    if (s == WS::Absorb) {
      const auto a = pa.Absorb();
      return Flags{a.On, a.ShowLevels, a.ShowCrosshair};
    }
    const auto d = s == WS::Dma1 ? pa.Dma1() : pa.Dma2();
    return Flags{d.On, d.ShowLevels, d.ShowCrosshair};
  };
  for (WS s : {WS::Dma1, WS::Dma2, WS::Absorb}) {
    const Flags f0 = flags(prefs_, s);
    c.analysis().ToggleWeightSeries(s);
    c.analysis().ToggleWeightCrosshair(s);
    c.analysis().ToggleWeightCrosshair(s);
    c.analysis().ToggleWeightLevels(s);
    passet::PAsset file;
    file.Load(stock_);
    const passet::PAsset* both[] = {&prefs_, &file};
    for (const passet::PAsset* pa : both) {
      const Flags f = flags(*pa, s);
      EXPECT_NE(f.on, f0.on);
      EXPECT_NE(f.levels, f0.levels);
      EXPECT_EQ(f.crosshair, f0.crosshair);
    }
  }
}

TEST_F(AnalysisClientTest, AbsorbQuoteSwitchRecomputesTheSeries) {
  const auto candles = Walk(300, 19);
  {
    passet::PAsset seed;
    seed.Load(stock_);
    seed.SaveAbsorb({.On = true, .IsQuote = false, .Depth = 40, .DepthStr = "40"});
  }
  client::Client& c = Ready(candles);
  client::AnalysisPeer::Engine(c.analysis()).UpdateNewHistory(candles);
  for (bool quote : {true, false}) {
    c.analysis().ToggleAbsorbQuote();
    EXPECT_EQ(prefs_.Absorb().IsQuote, quote);
    passet::PAsset file;
    file.Load(stock_);
    EXPECT_EQ(file.Absorb().IsQuote, quote);
    weight::Weight want;
    want.SetAbsorb(40);
    want.SetAbsorbIsQuote(quote);
    want.SetCandles(candles);
    const auto got = c.analysis().weightStore().AbsorbSeries();
    ASSERT_EQ(got.firstValid, want.AbsorbSeries().firstValid) << quote;
    ASSERT_GE(got.firstValid, 0);
    EXPECT_EQ(got.values.back().WeightPrice, want.AbsorbSeries().values.back().WeightPrice);
  }
}

}  // namespace
