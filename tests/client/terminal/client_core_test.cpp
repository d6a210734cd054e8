// The client object: defaults, the session start, the paced main loop and shutdown.
#include <string>
#include <vector>

#include "client_fixture.h"

namespace clienttest {
namespace {

// Checks what a freshly made client holds before any session starts: loading shown with no
// messages yet, a stock list and a candle store that are non-null but empty, the fixture's key,
// the default indicator and ruler settings, no error or exit flag raised, and a context that is
// not done.
TEST_F(ClientTest, NewClientDefaults) {
  client::Client& c = Make();
  EXPECT_TRUE(c.hub().Status().appIsLoading);
  EXPECT_TRUE(c.hub().Status().appLoadingMessages.empty());
  ASSERT_NE(c.hub().AvailableStockList(), nullptr);
  EXPECT_TRUE(c.hub().AvailableStockList()->empty());
  ASSERT_NE(c.chart.candles, nullptr);
  EXPECT_TRUE(c.chart.candles->empty());
  EXPECT_EQ(c.hub().AccessKey(), "testkey");
  EXPECT_TRUE(c.indicators.smartLevelOn);
  EXPECT_EQ(c.indicators.smartLevelTf, 1);
  EXPECT_EQ(c.indicators.smartLevelTfMultiplier, 60000);
  EXPECT_EQ(c.tools.clusterZones, 5.0);
  EXPECT_FALSE(c.tools.rullerChartAuto);
  EXPECT_FALSE(c.tools.rulerClusterMode);
  EXPECT_FALSE(c.indicators.impulseOn);
  EXPECT_EQ(c.indicators.seriesFee, 0.0);
  EXPECT_FALSE(c.hub().HistoryInFlight());
  EXPECT_FALSE(c.hub().Status().ErrorConnection);
  EXPECT_FALSE(c.hub().Status().ResponceInfo);
  EXPECT_FALSE(c.shell.ExitProcess.load());
  EXPECT_EQ(c.hub().Status().ExpireTS, 0);
  EXPECT_EQ(c.clientVersion, "2026_05_18_14");
  EXPECT_FALSE(c.ctx.Done());
  EXPECT_EQ(wire_->Starts(), 0) << "the connection starts with the session";
}

// Both cases run on one fixture, and Restart at the end of each pass gives the next case a clean
// start count and a new client.
TEST_F(ClientTest, SessionStartsTheHubWorkerOnlyWithAKey) {
  struct Case {
    const char* name;
    std::string key;  // empty: no key file
    bool starts;
  };
  const Case cases[] = {{"with_key", "k", true}, {"without_key", "", false}};
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    client::Client& c = Make(tc.key);
    // Loading is cleared by hand first so the check below can tell the cases apart: without a key
    // the session start sets it again, and with a key it stays cleared.
    c.hub().EditStatus([](client::SessionStatus& s) { s.appIsLoading = false; });
    c.StartSession();
    Settle();
    EXPECT_EQ(wire_->Starts(), tc.starts ? 1 : 0);
    // Without a key the loading view stays for good.
    EXPECT_EQ(c.hub().Status().appIsLoading, !tc.starts);
    // Neither case selects an instrument, because starting the session alone loads no asset.
    EXPECT_TRUE(c.asset->IsEmpty());
    Restart();
  }
}

// Nine calls, eight racing on threads and one more after they join, must produce one shutdown log
// line and one connection close, and leave the context done and the exit flag raised.
TEST_F(ClientTest, ExitRunsOnce) {
  client::Client& c = Make();
  LogCapture log;
  std::vector<std::thread> callers;
  for (int i = 0; i < 8; ++i) callers.emplace_back([&] { c.Exit(); });
  for (auto& t : callers) t.join();
  c.Exit();
  EXPECT_EQ(log.Count("⚪[INFO]  Starting graceful shutdown...\n"), 1u) << log.Text();
  EXPECT_EQ(wire_->Closes(), 1);
  EXPECT_TRUE(c.ctx.Done());
  EXPECT_TRUE(c.shell.ExitProcess.load());
}

// The window factory returns an error, so Run must log it, never start the connection, still reach
// the shutdown message, and store no window.
TEST_F(ClientTest, RunWithoutAWindowEndsTheSession) {
  client::Options o = Opts();
  o.window = [](std::string, int, int, int, int, app::EventFunc) {
    return ext::Result<std::shared_ptr<app::Window>>{nullptr, ext::Error("no display")};
  };
  WriteKey("k");
  c_ = client::NewClient(nullptr, 0, "2026_05_18_14", std::move(o));
  LogCapture log;
  clock_.SetAutoAdvance(true);  // the grace pause after the loop
  c_->Run();
  const std::string text = log.Text();
  EXPECT_NE(text.find("🔴[ERROR] failed to create main window: no display\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("⚪[INFO]  Shutdown completed\n"), std::string::npos) << text;
  EXPECT_TRUE(c_->shell.ExitProcess.load());
  EXPECT_EQ(wire_->Starts(), 0);
  EXPECT_EQ(c_->views.window, nullptr);
}

// The main loop on a fake clock that runs its sleeps straight through.
class MainLoop : public ClientTest {
 protected:
  // Every MainLoop test builds its client first and then lets the fake clock jump over each sleep,
  // so an iteration returns at once while MonotonicNs still shows how long it would have waited.
  void SetUp() override {
    ClientTest::SetUp();
    Make();
    clock_.SetAutoAdvance(true);
  }
};

// The first pass draws at t0 without sleeping. The second has nothing to draw and sleeps out the
// frame, which lands at t0 + 16'666'666 ns because the first pass took no fake time.
TEST_F(MainLoop, FirstIterationRedrawsWithoutSleeping) {
  client::Client::LoopState st;
  const int64_t t0 = clock_.MonotonicNs();
  ASSERT_TRUE(c_->mainLoopIteration(st));
  EXPECT_EQ(clock_.MonotonicNs(), t0);
  EXPECT_EQ(c_->RedrawCount(), 1u);
  // The next one waits out the rest of its 1/60 s.
  ASSERT_TRUE(c_->mainLoopIteration(st));
  EXPECT_EQ(clock_.MonotonicNs(), t0 + 16'666'666);
  EXPECT_EQ(c_->RedrawCount(), 1u);
}

// Ten update requests made between two passes give one extra redraw, for a count of 2. The pass
// after that draws nothing, because the request has been consumed.
TEST_F(MainLoop, RequestsBetweenIterationsCoalesceIntoOneRedraw) {
  client::Client::LoopState st;
  ASSERT_TRUE(c_->mainLoopIteration(st));
  for (int i = 0; i < 10; ++i) c_->SetNetNeedUpdate();
  ASSERT_TRUE(c_->mainLoopIteration(st));
  EXPECT_EQ(c_->RedrawCount(), 2u);
  ASSERT_TRUE(c_->mainLoopIteration(st));
  EXPECT_EQ(c_->RedrawCount(), 2u);
}

// Paced on the steady clock: the wall clock put right by minutes either way, once or twice,
// neither holds the idle redraw back nor brings it early.
TEST_F(MainLoop, IdleRedrawsOnlyAfterMoreThanASecond) {
  struct Case {
    const char* name;
    int64_t step;  // the wall clock moved by this before iterations 100 and 250
  };
  // SetMs moves only the wall clock, while redraw times are taken from MonotonicNs, so all three
  // cases must give the same pacing.
  const Case cases[] = {
      {"steady_wall_clock", 0}, {"put_back", -8 * kMinuteMs}, {"put_ahead", 8 * kMinuteMs}};
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    client::Client::LoopState st;
    ASSERT_TRUE(c_->mainLoopIteration(st));
    const int64_t first = clock_.MonotonicNs();
    std::vector<int64_t> redraws;
    for (int i = 0; i < 400; ++i) {  // about 6.7 s of iterations
      if (i == 100 || i == 250) clock_.SetMs(clock_.NowMs() + tc.step);
      const uint64_t before = c_->RedrawCount();
      ASSERT_TRUE(c_->mainLoopIteration(st));
      if (c_->RedrawCount() != before) redraws.push_back(clock_.MonotonicNs());
    }
    // Six idle redraws fit in about 6.7 s of frames, each at least one frame after a full second.
    EXPECT_EQ(redraws.size(), 6u);
    int64_t prev = first;
    for (int64_t t : redraws) {
      // The gap is divided into whole milliseconds. A gap of 1'016'666'666 ns reads as 1016,
      // within 1000 + 17, while exactly 1000 ms would fail the strict greater-than.
      EXPECT_GT((t - prev) / 1'000'000, 1000);
      EXPECT_LE((t - prev) / 1'000'000, 1000 + 17);
      prev = t;
    }
  }
}

// A task posted to the main queue runs during the next pass. After Exit a pass returns false and
// logs the stop once, and mainLoop then returns without iterating.
TEST_F(MainLoop, DrainsTheMainQueueAndStopsOnTheSignal) {
  client::Client::LoopState st;
  int ran = 0;
  queue_.Post([&] { ++ran; });
  ASSERT_TRUE(c_->mainLoopIteration(st));
  EXPECT_EQ(ran, 1);
  LogCapture log;
  c_->Exit();
  EXPECT_FALSE(c_->mainLoopIteration(st));
  EXPECT_EQ(log.Count("⚪[INFO]  Main loop stopped by context\n"), 1u) << log.Text();
  c_->mainLoop();  // returns at once
}

// The state is read only after Settle, so the shutdown the close event starts need not finish
// inside UpdateEvent. Afterwards the context is done, the exit flag is raised and the connection
// is closed once.
TEST_F(ClientTest, WindowCloseExitsOnABackgroundTask) {
  client::Client& c = Make();
  app::WindowEvent ev;
  ev.Type = app::EventWindowClose;
  c.UpdateEvent(ev);
  Settle();
  EXPECT_TRUE(c.ctx.Done());
  EXPECT_TRUE(c.shell.ExitProcess.load());
  EXPECT_EQ(wire_->Closes(), 1);
}

}  // namespace
}  // namespace clienttest
