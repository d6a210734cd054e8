// The drawing pass as the client runs it: its state handed to the pass and back, the history
// request it starts, and the chart reset for a new instrument on the main queue.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "analysis_peer.h"
#include "client/terminal/client.h"
#include "client_fixture.h"

namespace {

using clienttest::ClientTest;
using clienttest::Entry;
using clienttest::kDay0;
using clienttest::kNow;
using ext::kDayMs;
using ext::kMinuteMs;
using testutil::Minutes;

constexpr const char* kStock = "BINANCE_SP_BTC_USDT";

class DrawClientTest : public ClientTest {
 protected:
  // A connected client whose store holds the last hour, with every history request answered
  // except the one for the day before.
  client::Client& Connected() {
    client::Client& c = Make();
    EXPECT_FALSE(c.SetupUI());
    c.StartSession();
    c.hub().EditStatus([](client::SessionStatus& s) { s.appIsLoading = false; });
    assethub::PacketHub list;
    list.P = assethub::PacketHubList;
    list.L = {Entry(kStock, kDay0 - 30 * kDayMs)};
    Feed(list);
    Settle();
    assethub::PacketHub day;
    day.P = assethub::PacketHubHistory;
    day.S = market::NewStock(kStock);
    day.C = Minutes(kNow - 60 * kMinuteMs, kNow);
    Feed(day);
    Settle();
    queue_.Drain();  // the chart reset for the first candles, as the main loop runs it
    Settle();
    return c;
  }

  std::vector<int64_t> HistoryDays() {
    std::vector<int64_t> out;
    for (const auto& p : wire_->OfKind(assethub::PacketClientHistory)) out.push_back(p.T);
    return out;
  }
};

// The fixture's clock, with one action run at the first reading of the time on the thread
// that made it: a point inside a drawing pass, after it has read its flags. Other threads
// only read the time.
class InterruptingClock final : public runtime::Clock {
 public:
  explicit InterruptingClock(runtime::FakeClock& inner) : inner_(inner) {}
  void Arm(std::function<void()> action) { action_ = std::move(action); }
  int64_t NowMs() const override {
    if (std::this_thread::get_id() == owner_ && action_) std::exchange(action_, nullptr)();
    return inner_.NowMs();
  }
  bool Fired() const { return !action_; }
  int64_t MonotonicNs() const override { return inner_.MonotonicNs(); }
  void SleepMs(int64_t ms) const override { inner_.SleepMs(ms); }
  bool SleepUntilNs(int64_t deadline, std::stop_token stop) const override {
    return inner_.SleepUntilNs(deadline, stop);
  }

 private:
  runtime::FakeClock& inner_;
  const std::thread::id owner_ = std::this_thread::get_id();
  mutable std::function<void()> action_;
};

TEST_F(DrawClientTest, AnUpdateThatLandsDuringAPassIsKeptForTheNext) {
  client::Client& c = Connected();
  InterruptingClock clock(clock_);
  runtime::SetClock(&clock);
  c.hub().MarkNewSecond();
  c.hub().MarkNewMinute();
  // What a live update sets, while the pass runs.
  clock.Arm([&] {
    c.hub().MarkNewSecond();
    c.hub().MarkNewMinute();
  });
  c.updateDraw();
  runtime::SetClock(&clock_);
  ASSERT_TRUE(clock.Fired());
  EXPECT_TRUE(c.hub().NewSecond()) << "the real-time forecasts would wait a second";
  EXPECT_TRUE(c.hub().NewMinute()) << "the delta search would wait a minute";
  c.updateDraw();
  EXPECT_FALSE(c.hub().NewSecond());
  EXPECT_FALSE(c.hub().NewMinute());
}

// After a switch the engine still holds the previous instrument's minutes: until the new one's
// rebuild the window's smart levels come from nothing.
TEST_F(DrawClientTest, NoSmartLevelsFromThePreviousInstrument) {
  client::Client& c = Connected();
  client::AnalysisPeer::Engine(c.analysis()).UpdateNewHistory(*c.asset->GetAllCandles());
  c.hub().MarkNewSecond();
  c.updateDraw();
  ASSERT_TRUE(c.chart.smartLevels && !c.chart.smartLevels->empty());

  const market::Stock other = market::NewStock("BINANCE_SP_ETH_USDT");
  c.hub().SetNewAsset(other, kDay0 - 30 * kDayMs);
  c.asset->Update(other, Minutes(kNow - 60 * kMinuteMs, kNow));
  c.hub().MarkNewSecond();
  c.updateDraw();
  EXPECT_FALSE(c.chart.smartLevels) << "levels of the previous instrument's minutes";
}

TEST_F(DrawClientTest, PassesAskOnceForTheDayBeforeUntilTheReply) {
  client::Client& c = Connected();
  // Today, then the day before, asked for by the reply that left the view uncovered.
  ASSERT_EQ(HistoryDays(), (std::vector<int64_t>{kDay0, kDay0 - kDayMs}));

  c.updateDraw();
  c.updateDraw();
  Settle();
  EXPECT_EQ(HistoryDays().size(), 2u);  // that request is still in flight

  c.hub().SetHistoryInFlight(false);  // its reply stored nothing
  c.updateDraw();
  c.updateDraw();
  Settle();
  EXPECT_EQ(HistoryDays(), (std::vector<int64_t>{kDay0, kDay0 - kDayMs, kDay0 - kDayMs}));
  EXPECT_TRUE(c.hub().HistoryInFlight());
}

TEST_F(DrawClientTest, TheNewInstrumentResetRunsOnTheMainQueue) {
  client::Client& c = Make();
  ASSERT_FALSE(c.SetupUI());
  c.StartSession();
  c.p->SetPriceAuto(false);
  c.p->SetTimeAuto(false);
  assethub::PacketHub list;
  list.P = assethub::PacketHubList;
  list.L = {Entry(kStock, kDay0 - 30 * kDayMs)};
  Feed(list);
  Settle();
  queue_.Drain();
  c.p->SetPriceAuto(false);
  c.p->SetTimeAuto(false);

  assethub::PacketHub day;
  day.P = assethub::PacketHubHistory;
  day.S = market::NewStock(kStock);
  testutil::MinuteSpec range;
  range.low = 90;
  range.high = 110;
  day.C = Minutes(kNow - 60 * kMinuteMs, kNow, range);
  Feed(day);
  Settle();
  // Nothing of the reset happened on the hub's thread.
  EXPECT_FALSE(c.p->PriceAuto());
  EXPECT_FALSE(c.p->TimeAuto());

  client::AnalysisPeer::ImpulseTuning(c.analysis()).working = true;
  queue_.Drain();
  EXPECT_TRUE(c.p->PriceAuto());
  EXPECT_TRUE(c.p->TimeAuto());
  EXPECT_FALSE(c.analysis().ImpulseTuningState().working);
  ASSERT_EQ(c.chart.candles->size(), 60u);
  EXPECT_EQ(c.p->PriceMin(), range.low);   // the lows of the candles
  EXPECT_EQ(c.p->PriceMax(), range.high);  // and their highs
}

TEST_F(DrawClientTest, TheClientsPassWritesBackItsFrame) {
  client::Client& c = Connected();
  queue_.Drain();
  c.tools.rullerChartAuto = false;
  c.hub().MarkNewSecond();
  c.hub().MarkNewMinute();
  c.updateDraw();
  EXPECT_FALSE(c.hub().NewSecond());
  EXPECT_FALSE(c.hub().NewMinute());
  EXPECT_EQ(c.chart.autoFindLeftTime, c.views.chart->left());
  EXPECT_EQ(c.chart.autoFindRightTime, c.views.chart->right());
  EXPECT_EQ(c.chart.candles->size(), 4u);  // an hour at the default 15 minutes
  EXPECT_FALSE(c.chart.leftMinMax.IsZero());
  // The row's 20 buttons; the access expiry after them does not fit the default window whole.
  EXPECT_EQ(c.views.status->texts().size(), 20u);
  EXPECT_EQ(c.views.status->texts()[0].Text, market::NewStock(kStock).DescriptionName());

  // An access status: the pass ends after the bar and leaves the recompute flags set.
  assethub::PacketHub access;
  access.P = assethub::PacketHubAccess;
  access.A = assethub::AccessCodeExpired;
  Feed(access);
  c.hub().MarkNewSecond();
  c.updateDraw();
  EXPECT_TRUE(c.hub().NewSecond());
  ASSERT_EQ(c.views.status->texts().size(), 1u);
  EXPECT_EQ(c.views.status->texts()[0].Text, assethub::String(assethub::AccessCodeExpired));
  EXPECT_EQ(c.views.status->texts()[0].Color, col::Yellow);
  EXPECT_TRUE(c.views.chart->lines().empty());
}

}  // namespace
