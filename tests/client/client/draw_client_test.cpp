// The drawing pass as the client runs it: its state handed to the pass and back, the history
// request it starts, and the chart reset for a new instrument on the main queue.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "client/client/client.h"
#include "client_fixture.h"

namespace {

using clienttest::Bars;
using clienttest::ClientTest;
using clienttest::Entry;
using clienttest::kDay;
using clienttest::kDay0;
using clienttest::kMin;
using clienttest::kNow;

constexpr const char* kStock = "BINANCE_SP_BTC_USDT";

class DrawClientTest : public ClientTest {
 protected:
  // A connected client whose store holds the last hour, with every history request answered
  // except the one for the day before.
  client::Client& Connected() {
    client::Client& c = Make();
    EXPECT_FALSE(c.SetupUI());
    c.StartSession();
    c.appIsLoading = false;
    assethub::PacketHub list;
    list.P = assethub::PacketHubList;
    list.L = {Entry(kStock, kDay0 - 30 * kDay)};
    Feed(list);
    Settle();
    assethub::PacketHub day;
    day.P = assethub::PacketHubHistory;
    day.S = market::NewStock(kStock);
    day.C = Bars(kNow - 60 * kMin, kNow);
    Feed(day);
    Settle();
    return c;
  }

  std::vector<int64_t> HistoryDays() {
    std::vector<int64_t> out;
    for (const auto& p : wire_->OfKind(assethub::PacketClientHistory)) out.push_back(p.T);
    return out;
  }
};

TEST_F(DrawClientTest, PassesAskOnceForTheDayBeforeUntilTheReply) {
  client::Client& c = Connected();
  // Today, then the day before, asked for by the reply that left the view uncovered.
  ASSERT_EQ(HistoryDays(), (std::vector<int64_t>{kDay0, kDay0 - kDay}));
  queue_.Drain();

  c.updateDraw();
  c.updateDraw();
  Settle();
  EXPECT_EQ(HistoryDays().size(), 2u);  // that request is still in flight

  c.HistoryReqIsProcess = false;  // its reply stored nothing
  c.updateDraw();
  c.updateDraw();
  Settle();
  EXPECT_EQ(HistoryDays(), (std::vector<int64_t>{kDay0, kDay0 - kDay, kDay0 - kDay}));
  EXPECT_TRUE(c.HistoryReqIsProcess.load());
}

TEST_F(DrawClientTest, TheNewInstrumentResetRunsOnTheMainQueue) {
  client::Client& c = Make();
  ASSERT_FALSE(c.SetupUI());
  c.StartSession();
  c.p->SetPriceAuto(false);
  c.p->SetTimeAuto(false);
  assethub::PacketHub list;
  list.P = assethub::PacketHubList;
  list.L = {Entry(kStock, kDay0 - 30 * kDay)};
  Feed(list);
  Settle();
  queue_.Drain();
  c.p->SetPriceAuto(false);
  c.p->SetTimeAuto(false);

  assethub::PacketHub day;
  day.P = assethub::PacketHubHistory;
  day.S = market::NewStock(kStock);
  day.C = Bars(kNow - 60 * kMin, kNow);
  Feed(day);
  Settle();
  // Nothing of the reset happened on the hub's thread.
  EXPECT_FALSE(c.p->PriceAuto());
  EXPECT_FALSE(c.p->TimeAuto());

  c.impulseAutoTuningIsWorking = true;
  queue_.Drain();
  EXPECT_TRUE(c.p->PriceAuto());
  EXPECT_TRUE(c.p->TimeAuto());
  EXPECT_FALSE(c.impulseAutoTuningIsWorking.load());
  ASSERT_EQ(c.candles->size(), 60u);
  EXPECT_EQ(c.p->PriceMin(), 99);   // the lows of the candles
  EXPECT_EQ(c.p->PriceMax(), 102);  // and their highs
}

TEST_F(DrawClientTest, TheClientsPassWritesBackItsFrame) {
  client::Client& c = Connected();
  queue_.Drain();
  c.rullerChartAuto = false;
  c.updateNewSecond = true;
  c.updateNewMinute = true;
  c.updateDraw();
  EXPECT_FALSE(c.updateNewSecond.load());
  EXPECT_FALSE(c.updateNewMinute.load());
  EXPECT_EQ(c.autoFindLeftTime, c.chartView->left());
  EXPECT_EQ(c.autoFindRightTime, c.chartView->right());
  EXPECT_EQ(c.candles->size(), 4u);  // an hour at the default 15 minutes
  EXPECT_FALSE(c.leftMinMax.IsZero());
  EXPECT_EQ(c.statusView->texts().size(), 21u);
  EXPECT_EQ(c.statusView->texts()[0].Text, market::NewStock(kStock).DescriptionName());

  // An access status: the pass ends after the bar and leaves the recompute flags set.
  assethub::PacketHub access;
  access.P = assethub::PacketHubAccess;
  access.A = assethub::AccessCodeExpired;
  Feed(access);
  c.updateNewSecond = true;
  c.updateDraw();
  EXPECT_TRUE(c.updateNewSecond.load());
  ASSERT_EQ(c.statusView->texts().size(), 1u);
  EXPECT_EQ(c.statusView->texts()[0].Text, assethub::String(assethub::AccessCodeExpired));
  EXPECT_EQ(c.statusView->texts()[0].Color, col::Yellow);
  EXPECT_TRUE(c.chartView->lines().empty());
}

}  // namespace
