// The hub session driven through its two entry points with encoded replies, a recording
// connection and a fake clock.
#include <string>
#include <vector>

#include "client/algo/algo.h"
#include "client/passet/passet.h"
#include "client/terminal/commands.h"
#include "client_fixture.h"
#include "core/market/dayfile.h"
#include "modules/ext/ext.h"
#include "session_replies.h"

namespace clienttest {
namespace {

class Session : public ClientTest {
 protected:
  // A client connected to a hub that listed A and B; A is active.
  client::Client& Listed() {
    client::Client& c = Make();
    c.hub().hubMessageHandler(netapi::MessageConnect);
    Feed(ListReply({Entry(kA.String(), kDataStart), Entry(kB.String(), kDataStart)}));
    Settle();
    return c;
  }
};

// ---- history --------------------------------------------------------------------------------

TEST_F(Session, BackFillAsksOneEarlierDayAtATimeUntilCovered) {
  struct Case {
    const char* name;
    double zoomOut;     // wheel steps widening the visible window about now
    int64_t dataStart;  // of instrument A
    size_t wantDays;    // history requests in all, today included
  };
  const Case cases[] = {
      // Left edge 18 h before noon: yesterday reaches it.
      {"default_window", 0, kDataStart, 2},
      // Left edge 36 h before noon, exactly at yesterday's start: the day before is needed.
      {"wider_window", 10, kDataStart, 3},
      // The hub has nothing before today 06:00.
      {"data_start_today", 0, kDay0 + 6 * kHourMs, 1},
      // The data start is reached before the view's left edge.
      {"data_start_yesterday", 10, kDay0 - kDayMs, 2},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    client::Client& c = Make();
    if (tc.zoomOut != 0) c.p->ScrollWheelChart(static_cast<double>(kNow), tc.zoomOut);
    Feed(ListReply({Entry(kA.String(), tc.dataStart)}));
    Settle();
    for (size_t step = 0;; ++step) {
      const auto days = HistoryDays(*wire_);
      ASSERT_EQ(days.size(), step + 1) << "one request per stored reply";
      ASSERT_EQ(days.back(), kDay0 - static_cast<int64_t>(step) * kDayMs);
      EXPECT_EQ(c.hub().HistoryInFlight(), step > 0);
      const int64_t from = std::max(days.back(), tc.dataStart);
      Feed(HistoryReply(kA, Minutes(from, std::min(days.back() + kDayMs, kNow))));
      Settle();
      queue_.Drain();  // the first day's chart reset, as the main loop runs it
      Settle();
      if (HistoryDays(*wire_).size() == step + 1) break;  // covered
      ASSERT_LT(step, 10u);
    }
    EXPECT_EQ(HistoryDays(*wire_).size(), tc.wantDays);
    EXPECT_FALSE(c.hub().HistoryInFlight());
    EXPECT_TRUE(c.IsNetNeedUpdateAndReset());
    Restart();
  }
}

// The saved window lies ten days back and does not follow the time; the new instrument's
// chart reset brings it to now. Judged against the old window, today would count as not
// covered, the day before would be asked for, and its "no data" answer would leave the
// back-fill in flight and the analysis unbuilt for good.
TEST_F(Session, FirstDayIsJudgedAgainstTheResetWindow) {
  client::Client& c = Make();
  c.p->ScrollWheelChart(static_cast<double>(kNow), -7);  // under sixteen hours wide
  c.p->SetTimeAuto(false);
  c.p->Shift(-10.0 * kDayMs, 0);
  Feed(ListReply({Entry(kA.String(), kDataStart)}));
  Settle();
  Feed(HistoryReply(kA, Day(kDay0)));
  Settle();
  EXPECT_EQ(HistoryDays(*wire_), std::vector<int64_t>{kDay0});
  EXPECT_EQ(c.analysis().HistoryRebuildCount(), 0u) << "the analysis waits for the reset";

  queue_.Drain();  // the main loop's chart reset: the left edge moves into today
  Settle();
  ASSERT_TRUE(c.p->TimeAuto());
  ASSERT_GT(c.p->TimeLeftI(), kDay0);
  EXPECT_EQ(HistoryDays(*wire_), std::vector<int64_t>{kDay0});
  EXPECT_FALSE(c.hub().HistoryInFlight());
  EXPECT_EQ(c.analysis().HistoryRebuildCount(), 1u);
  EXPECT_TRUE(c.IsNetNeedUpdateAndReset());

  // Today does not reach a wider window: the day before is asked for after the reset, and
  // the analysis waits for it.
  Restart();
  client::Client& wide = Make();
  wide.p->SetTimeAuto(false);
  wide.p->Shift(-10.0 * kDayMs, 0);
  Feed(ListReply({Entry(kA.String(), kDataStart)}));
  Settle();
  Feed(HistoryReply(kA, Day(kDay0)));
  Settle();
  queue_.Drain();
  Settle();
  EXPECT_EQ(HistoryDays(*wire_), (std::vector<int64_t>{kDay0, kDay0 - kDayMs}));
  EXPECT_TRUE(wide.hub().HistoryInFlight());
  EXPECT_EQ(wide.analysis().HistoryRebuildCount(), 0u);
}

TEST_F(Session, CachedDaysAreLoadedWithoutAskingTheHub) {
  // Three consecutive days before today are cached; the fourth is not.
  ASSERT_FALSE(files::CreateDir(files::JoinPath(dir_, "cache", kA.String())));
  for (int64_t d = 1; d <= 3; ++d) {
    const int64_t day = kDay0 - d * kDayMs;
    ASSERT_FALSE(market::SaveCandlesSlice(DayFile(dir_, kA, day), Minutes(day, day + kDayMs)));
  }
  client::Client& c = Listed();
  Feed(HistoryReply(kA, Day(kDay0)));
  Settle();
  queue_.Drain();
  Settle();
  EXPECT_EQ(HistoryDays(*wire_), std::vector<int64_t>{kDay0});
  EXPECT_FALSE(c.hub().HistoryInFlight());
  auto start = c.asset->GetStartTS();
  ASSERT_FALSE(start.err);
  EXPECT_EQ(start.value, kDay0 - 3 * kDayMs);
}

// Live candles reach the analysis engine through the session's host, and only those of the
// active instrument.
TEST_F(Session, LiveCandlesReachTheEngineOfTheActiveInstrumentOnly) {
  client::Client& c = Make();
  c.p->ScrollWheelChart(static_cast<double>(kNow), -7);  // under sixteen hours: today covers it
  Feed(ListReply({Entry(kA.String(), kDataStart), Entry(kB.String(), kDataStart)}));
  Settle();
  Feed(HistoryReply(kA, Day(kDay0)));
  Settle();
  queue_.Drain();  // the chart reset the rebuild waits for
  Settle();
  ASSERT_EQ(c.analysis().HistoryRebuildCount(), 1u);
  auto last = [&c] { return c.analysis().engine().Read().LastUpdateTS(); };
  const int64_t rebuilt = last();
  const int64_t next = ext::Module(kNow, ext::kMinuteMs) + ext::kMinuteMs;
  ASSERT_GT(rebuilt, 0);
  ASSERT_LT(rebuilt, next);

  Feed(UpdateReply(kB, {Minute(next)}));
  Settle();
  EXPECT_EQ(last(), rebuilt) << "a minute of an instrument that is not active";
  Feed(UpdateReply(kA, {Minute(next)}));
  Settle();
  EXPECT_EQ(last(), next);
}

TEST_F(Session, FirstCandlesResetTheChartOnTheMainThread) {
  client::Client& c = Listed();
  const size_t before = queue_.Pending();
  Feed(HistoryReply(kA, Day(kDay0)));
  Settle();
  EXPECT_EQ(queue_.Pending(), before + 1);
  Feed(HistoryReply(kA, Day(kDay0 - kDayMs)));
  Settle();
  EXPECT_EQ(queue_.Pending(), before + 1) << "only the first candles of a store reset the chart";
  queue_.Drain();
  EXPECT_TRUE(c.p->TimeAuto());
  EXPECT_TRUE(c.p->PriceAuto());
}

TEST_F(Session, UnknownKindLogsItAndShutsDown) {
  client::Client& c = Make();
  LogCapture log;
  PacketHub p;
  p.P = static_cast<assethub::PacketType>(0x1f);
  Feed(p);
  EXPECT_EQ(log.Count("🔴[ERROR] unexpected api.PacketType: 0x1f\n"), 1u) << log.Text();
  EXPECT_EQ(log.Count("⚪[INFO]  Starting graceful shutdown...\n"), 1u) << log.Text();
  EXPECT_TRUE(c.shell.ExitProcess.load());
  EXPECT_TRUE(c.ctx.Done());
  EXPECT_EQ(wire_->Closes(), 1);
}

// ---- connection events and the instrument switch ---------------------------------------------

TEST_F(Session, ConnectionEvents) {
  client::Client& c = Make();
  ASSERT_FALSE(c.SetupUI());
  LogCapture log;

  c.hub().hubMessageHandler(netapi::MessageDisconnect);
  EXPECT_TRUE(c.hub().Status().ErrorConnection);
  EXPECT_EQ(c.hub().Status().ErrorConnectionText, "Server disconected or internet connection lost");
  EXPECT_TRUE(c.IsNetNeedUpdateAndReset());
  EXPECT_EQ(wire_->Count(), 0u);

  c.hub().hubMessageHandler(netapi::MessageConnect);
  EXPECT_FALSE(c.hub().Status().appIsLoading);
  EXPECT_FALSE(c.hub().Status().ErrorConnection);
  EXPECT_TRUE(c.IsNetNeedUpdateAndReset());
  ASSERT_EQ(wire_->OfKind(PacketClientList).size(), 1u);
  EXPECT_EQ(wire_->OfKind(PacketClientList)[0].K, "testkey");
  // The view goes on the main thread.
  EXPECT_EQ(c.views.window->Views().size(), 6u);
  queue_.Drain();
  ASSERT_EQ(c.views.window->Views().size(), 5u);
  EXPECT_EQ(c.views.window->Views()[0]->name(), "StatusView");
  // A second connection removes nothing more.
  c.hub().hubMessageHandler(netapi::MessageConnect);
  queue_.Drain();
  EXPECT_EQ(c.views.window->Views().size(), 5u);

  c.hub().hubMessageHandler(netapi::MessageReconnect);
  c.hub().hubMessageHandler(netapi::MessageErrorSend);
  EXPECT_FALSE(c.shell.ExitProcess.load());
  c.hub().hubMessageHandler(netapi::MessageClosed);
  EXPECT_TRUE(c.shell.ExitProcess.load());
  EXPECT_TRUE(c.ctx.Done());

  const std::string text = log.Text();
  for (const char* line : {"⚪[INFO]  DISCONNECT\n", "⚪[INFO]  CONNECT\n", "⚪[INFO]  RECONNECT\n",
                           "⚪[INFO]  ERROR_SEND\n", "⚪[INFO]  Connection closed\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << text;
  }
}

// A client uses the store it was given, or else one of its own that starts fresh; a switch and
// the commands reach that store and no other.
TEST_F(Session, SwitchLoadsTheStoreTheClientUses) {
  prefs_.Load(kA);  // given to no client here
  passet::PAsset own;
  // The second client without a given store must not see what the first one left.
  for (passet::PAsset* given :
       {&own, static_cast<passet::PAsset*>(nullptr), static_cast<passet::PAsset*>(nullptr)}) {
    SCOPED_TRACE(given != nullptr ? "given" : "its own");
    client::Options o = Opts();
    o.prefs = given;
    WriteKey("testkey");
    c_ = client::NewClient(nullptr, 0, "2026_05_18_14", std::move(o));
    client::Client& c = *c_;
    if (given != nullptr) {
      EXPECT_EQ(c.prefs, given);
    } else {
      ASSERT_NE(c.prefs, nullptr);
      EXPECT_NE(c.prefs, &own);
      EXPECT_NE(c.prefs, &prefs_);
      EXPECT_TRUE(c.prefs->GetStock().IsEmpty()) << c.prefs->GetStock().String();
    }

    c.hub().SetNewAsset(kB, kDataStart);
    EXPECT_EQ(c.prefs->GetStock(), kB);
    EXPECT_EQ(prefs_.GetStock(), kA) << "another store is left alone";
    // The commands edit the client's store too.
    const int64_t was = c.prefs->PredictionDeptch();
    c.selectMode(static_cast<uint32_t>(client::Command::PredictionDepthUp));
    EXPECT_NE(c.prefs->PredictionDeptch(), was);
    EXPECT_EQ(prefs_.PredictionDeptch(), was);
    Restart();  // the client goes before the store it was given
  }
}

TEST_F(Session, SwitchTakesTheInstrumentsForecastSettings) {
  // The instrument's preference file holds its own grid steps.
  client::Client& c = Make();
  prefs_.Load(kB);
  prefs_.Edit([](passet::Record& r) {
    r.Forecast.StepMin = 30;
    r.Forecast.DepthMin = 10;
    r.Forecast2.StepMin = 240;
    r.Forecast2.DepthMin = 48;
  });
  prefs_.Save();
  prefs_.Load(kA);

  c.hub().SetNewAsset(kB, kDataStart);
  EXPECT_EQ(c.p->Active(), kB);
  EXPECT_EQ(c.p->StartDataTS(), kDataStart);
  EXPECT_EQ(prefs_.GetStock(), kB);
  EXPECT_EQ(c.analysis().forecastEngine(0).StepMin(), 30);
  EXPECT_EQ(c.analysis().forecastEngine(0).MaxDepthMin(), 11);
  EXPECT_EQ(c.analysis().forecastEngine(1).StepMin(), 240);
  EXPECT_EQ(c.analysis().forecastEngine(1).MaxDepthMin(), 49);
  EXPECT_TRUE(c.asset->IsEmpty());
  // Switching asks for nothing by itself.
  Settle();
  EXPECT_EQ(wire_->Count(), 0u);
}

}  // namespace
}  // namespace clienttest
