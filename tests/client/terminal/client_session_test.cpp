// The hub session driven through its two entry points with encoded replies, a recording
// connection and a fake clock.
#include <string>
#include <vector>

#include "client/passet/passet.h"
#include "client/terminal/commands.h"
#include "client_fixture.h"
#include "core/market/dayfile.h"
#include "modules/ext/ext.h"

namespace clienttest {
namespace {

using assethub::PacketClientHistory;
using assethub::PacketClientList;
using assethub::PacketClientStatList;
using assethub::PacketClientUpdate;
using assethub::PacketHub;

const market::Stock kA = market::NewStock("BINANCE_SP_BTC_USDT");
const market::Stock kB = market::NewStock("BYBIT_FU_ETH_USDT");
const int64_t kDataStart = kDay0 - 60 * kDayMs;

PacketHub ListReply(std::vector<market::AssetList> l, int64_t e = 0) {
  PacketHub p;
  p.P = assethub::PacketHubList;
  p.L = std::move(l);
  p.E = e;
  return p;
}

PacketHub HistoryReply(const market::Stock& s, std::vector<market::Candle> c,
                       assethub::HubCode h = assethub::HubCodeDayStart, int64_t e = 0) {
  PacketHub p;
  p.P = assethub::PacketHubHistory;
  p.S = s;
  p.C = std::move(c);
  p.H = h;
  p.E = e;
  return p;
}

PacketHub UpdateReply(const market::Stock& s, std::vector<market::Candle> c,
                      assethub::HubCode h = assethub::HubCodeOK) {
  PacketHub p;
  p.P = assethub::PacketHubUpdate;
  p.S = s;
  p.C = std::move(c);
  p.H = h;
  return p;
}

// The whole UTC day of d, or today up to now.
std::vector<market::Candle> Day(int64_t d) { return Minutes(d, std::min(d + kDayMs, kNow)); }

std::vector<int64_t> HistoryDays(Wire& w) {
  std::vector<int64_t> out;
  for (const auto& p : w.OfKind(PacketClientHistory)) out.push_back(p.T);
  return out;
}

std::string DayFile(const std::string& dir, const market::Stock& s, int64_t day) {
  return files::JoinPath(dir, "cache", s.String(), market::TimestampToDayNumber(day));
}

class Session : public ClientTest {
 protected:
  // A client connected to a hub that listed A and B; A is active.
  client::Client& Listed() {
    client::Client& c = Make();
    c.hubMessageHandler(netapi::MessageConnect);
    Feed(ListReply({Entry(kA.String(), kDataStart), Entry(kB.String(), kDataStart)}));
    Settle();
    return c;
  }
};

// ---- instrument list -----------------------------------------------------------------------

TEST_F(Session, ListKeepsTheSavedInstrumentOrTakesTheFirst) {
  struct Case {
    const char* name;
    std::string saved;
    market::Stock want;
  };
  const Case cases[] = {
      {"saved_is_listed", kB.String(), kB},
      {"saved_is_not_listed", "KRAKEN_SP_XRP_EUR", kA},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    client::Client& c = Make();
    c.p->SetActive(market::NewStock(tc.saved), 1);
    const std::vector<market::AssetList> list = {Entry(kA.String(), kDataStart - kDayMs),
                                                 Entry(kB.String(), kDataStart)};
    Feed(ListReply(list));
    Settle();
    EXPECT_EQ(c.p->Active(), tc.want);
    EXPECT_EQ(c.p->StartDataTS(), tc.want == kA ? kDataStart - kDayMs : kDataStart);
    EXPECT_EQ(*c.AvailableStockList(), list);
    // Today is never cached, so it is asked for: 00:00 UTC of the current day.
    const auto hist = wire_->OfKind(PacketClientHistory);
    ASSERT_EQ(hist.size(), 1u);
    EXPECT_EQ(hist[0].S, tc.want);
    EXPECT_EQ(hist[0].T, kDay0);
    EXPECT_EQ(hist[0].K, "testkey");
    Restart();
  }
}

TEST_F(Session, EmptyListIsAskedForAgainAfterOneSecond) {
  client::Client& c = Make();
  Feed(ListReply({}));
  Settle();
  EXPECT_EQ(wire_->Count(), 0u);
  clock_.AdvanceMs(999);
  Settle();
  EXPECT_EQ(wire_->Count(), 0u);
  clock_.AdvanceMs(1);
  Settle();
  ASSERT_EQ(wire_->OfKind(PacketClientList).size(), 1u);
  EXPECT_EQ(wire_->OfKind(PacketClientList)[0].K, "testkey");
  EXPECT_TRUE(c.AvailableStockList()->empty());
  EXPECT_TRUE(c.asset->IsEmpty());
}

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
      EXPECT_EQ(c.session.HistoryReqIsProcess.load(), step > 0);
      const int64_t from = std::max(days.back(), tc.dataStart);
      Feed(HistoryReply(kA, Minutes(from, std::min(days.back() + kDayMs, kNow))));
      Settle();
      queue_.Drain();  // the first day's chart reset, as the main loop runs it
      Settle();
      if (HistoryDays(*wire_).size() == step + 1) break;  // covered
      ASSERT_LT(step, 10u);
    }
    EXPECT_EQ(HistoryDays(*wire_).size(), tc.wantDays);
    EXPECT_FALSE(c.session.HistoryReqIsProcess.load());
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
  EXPECT_FALSE(c.session.HistoryReqIsProcess.load());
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
  EXPECT_TRUE(wide.session.HistoryReqIsProcess.load());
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
  EXPECT_FALSE(c.session.HistoryReqIsProcess.load());
  auto start = c.asset->GetStartTS();
  ASSERT_FALSE(start.err);
  EXPECT_EQ(start.value, kDay0 - 3 * kDayMs);
}

TEST_F(Session, OnlyDaysOverBeforeTheirRequestLeftAreCached) {
  struct Case {
    const char* name;
    int64_t askedAt;   // clock when the list reply starts the request for "today"
    int64_t answerAt;  // clock when the reply arrives
    bool cached;
  };
  const int64_t yesterday = kDay0 - kDayMs;
  const Case cases[] = {
      // Asked at 23:59:30 for a day not yet over, answered after midnight.
      {"asked_before_midnight", kDay0 - 30'000, kDay0 + 30'000, false},
      // Asked and answered after midnight: the day was over.
      {"asked_after_midnight", kDay0 + 10'000, kDay0 + 30'000, true},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    clock_.SetMs(tc.askedAt);
    Make();
    // The list reply asks for the day of askedAt; ask for yesterday explicitly in the
    // second case so both replies carry the same day.
    Feed(ListReply({Entry(kA.String(), kDataStart)}));
    Settle();
    if (ext::Module(tc.askedAt, kDayMs) != yesterday) {
      c_->apiGetHistory(kA, yesterday);
    }
    ASSERT_EQ(HistoryDays(*wire_).back(), yesterday);
    clock_.SetMs(tc.answerAt);
    Feed(HistoryReply(kA, Minutes(yesterday, kDay0)));
    Settle();
    EXPECT_EQ(files::ReadFromFile(DayFile(dir_, kA, yesterday)).err.ok(), tc.cached);
    EXPECT_FALSE(c_->asset->IsEmpty());  // in memory either way
    Restart();
  }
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

// Replies that must change nothing but the expiry time.
TEST_F(Session, DroppedRepliesChangeNothing) {
  struct Case {
    const char* name;
    PacketHub reply;
  };
  std::vector<Case> cases = {
      {"history_for_another_instrument", HistoryReply(kB, Day(kDay0))},
      {"history_without_candles", HistoryReply(kA, {})},
      {"history_ignore", HistoryReply(kA, Day(kDay0), assethub::HubCodeIgnore)},
      {"history_no_data", HistoryReply(kA, Day(kDay0), assethub::HubCodeNoData)},
      {"update_for_another_instrument", UpdateReply(kB, {Minute(kNow)})},
      {"update_day_start", UpdateReply(kA, {Minute(kNow)}, assethub::HubCodeDayStart)},
      {"update_no_data", UpdateReply(kA, {Minute(kNow)}, assethub::HubCodeNoData)},
  };
  client::Client& c = Listed();
  c.session.HistoryReqIsProcess.store(true);
  int64_t e = 1'800'000'000'000;
  for (Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    wire_->Clear();
    tc.reply.E = ++e;
    Feed(tc.reply);
    Settle();
    EXPECT_TRUE(c.asset->IsEmpty());
    EXPECT_TRUE(c.session.HistoryReqIsProcess.load());
    EXPECT_EQ(wire_->Count(), 0u);
    EXPECT_EQ(c.Status().ExpireTS, e);
    EXPECT_FALSE(c.session.updateNewSecond.load());
  }
}

TEST_F(Session, ExpiryIsTakenFromEveryReply) {
  client::Client& c = Listed();
  std::vector<PacketHub> replies;
  PacketHub access;
  access.P = assethub::PacketHubAccess;
  access.A = assethub::AccessCodeOK;
  replies.push_back(access);
  replies.push_back(ListReply({Entry(kA.String(), kDataStart)}));
  replies.push_back(ListReply({}));
  replies.push_back(HistoryReply(kA, Day(kDay0)));
  replies.push_back(UpdateReply(kA, {Minute(kNow)}));
  PacketHub stat;
  stat.P = assethub::PacketHubStatList;
  replies.push_back(stat);
  PacketHub unknown;
  unknown.P = static_cast<assethub::PacketType>(9);
  replies.push_back(unknown);
  int64_t e = 1'700'000'000'000;
  for (PacketHub& r : replies) {
    r.E = ++e;
    Feed(r);
    EXPECT_EQ(c.Status().ExpireTS, e) << "kind " << static_cast<uint32_t>(r.P);
  }
}

// The text itself comes from the hub packet codes; here only that the reply shows it.
TEST_F(Session, AccessReplySetsTheStatusText) {
  client::Client& c = Make();
  EXPECT_FALSE(c.Status().ResponceInfo);
  for (const int32_t code : {2, 9}) {
    SCOPED_TRACE(code);
    const auto a = static_cast<assethub::HubAccesCode>(code);
    PacketHub p;
    p.P = assethub::PacketHubAccess;
    p.A = a;
    Feed(p);
    EXPECT_TRUE(c.Status().ResponceInfo);
    EXPECT_EQ(c.Status().ResponceInfoText, assethub::String(a));
  }
  EXPECT_FALSE(c.IsNetNeedUpdateAndReset()) << "an access reply shows at the next periodic redraw";
}

TEST_F(Session, GarbageIsLoggedAndDropped) {
  client::Client& c = Make();
  LogCapture log;
  const std::vector<uint8_t> junk = {0x03, 0xff, 0x81, 0x00, 0x42};
  c.hubPacketHandler(junk);
  c.hubPacketHandler({});
  const std::string text = log.Text();
  EXPECT_EQ(log.Count("🔴[ERROR] "), 2u) << text;
  EXPECT_EQ(log.Count(" Error parce packet\n"), 2u) << text;
  EXPECT_FALSE(c.session.ExitProcess.load());
  EXPECT_EQ(c.Status().ExpireTS, 0);
}

TEST_F(Session, UnknownKindLogsItAndShutsDown) {
  client::Client& c = Make();
  LogCapture log;
  PacketHub p;
  p.P = static_cast<assethub::PacketType>(0x1f);
  Feed(p);
  EXPECT_EQ(log.Count("🔴[ERROR] unexpected api.PacketType: 0x1f\n"), 1u) << log.Text();
  EXPECT_EQ(log.Count("⚪[INFO]  Starting graceful shutdown...\n"), 1u) << log.Text();
  EXPECT_TRUE(c.session.ExitProcess.load());
  EXPECT_TRUE(c.ctx.Done());
  EXPECT_EQ(wire_->Closes(), 1);
}

// ---- statistics ------------------------------------------------------------------------------

TEST_F(Session, StatisticsComeOneSecondAfterEachFullMinute) {
  client::Client& c = Listed();  // listed at 12:00:00.000
  wire_->Clear();
  clock_.AdvanceMs(60'999);
  Settle();
  EXPECT_TRUE(wire_->OfKind(PacketClientStatList).empty());
  clock_.AdvanceMs(1);
  Settle();
  ASSERT_EQ(wire_->OfKind(PacketClientStatList).size(), 1u);

  // The reply gives B its statistics; A keeps its own, the unknown entry is ignored.
  PacketHub stat;
  stat.P = assethub::PacketHubStatList;
  market::AssetList b = Entry(kB.String(), 0);
  b.StateCandles = {Minute(kNow), Minute(kNow + kMinuteMs)};
  market::AssetList other = Entry("X_SP_Y_Z", 0);
  other.StateCandles = {Minute(kNow)};
  stat.L = {other, b};
  Feed(stat);
  const auto list = c.AvailableStockList();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].Stock, kA);
  EXPECT_TRUE((*list)[0].StateCandles.empty());
  EXPECT_EQ((*list)[1].Stock, kB);
  EXPECT_EQ((*list)[1].StateCandles, b.StateCandles);
  EXPECT_EQ((*list)[1].StartDataTS, kDataStart) << "only the statistics are taken";

  // The reply (at 12:01:01) arms the next request for 12:02:01.
  clock_.AdvanceMs(59'999);
  Settle();
  EXPECT_EQ(wire_->OfKind(PacketClientStatList).size(), 1u);
  clock_.AdvanceMs(1);
  Settle();
  ASSERT_EQ(wire_->OfKind(PacketClientStatList).size(), 2u);
  // Unanswered, the chain ends.
  clock_.AdvanceMs(180'000);
  Settle();
  EXPECT_EQ(wire_->OfKind(PacketClientStatList).size(), 2u);
}

// ---- live updates ---------------------------------------------------------------------------

TEST_F(Session, PollSendsAtMostOneUpdatePerSecondAndNoneWhileDisconnected) {
  client::Client& c = Listed();
  Feed(HistoryReply(kA, Day(kDay0)));
  Feed(HistoryReply(kA, Day(kDay0 - kDayMs)));
  Settle();
  // The first stored reply started the poll at once.
  ASSERT_EQ(wire_->TimesOf(PacketClientUpdate).size(), 1u);
  EXPECT_EQ(wire_->OfKind(PacketClientUpdate)[0].S, kA);
  EXPECT_EQ(wire_->OfKind(PacketClientUpdate)[0].K, "testkey");
  // Runs started by replies in between add nothing.
  for (int i = 0; i < 5; ++i) {
    Feed(UpdateReply(kA, {Minute(kNow)}));
    c.apiGetUpdate();
  }
  Settle();
  EXPECT_EQ(wire_->TimesOf(PacketClientUpdate).size(), 1u);

  for (int i = 0; i < 40; ++i) {
    clock_.AdvanceMs(250);
    Settle();
    if (i % 3 == 0) Feed(UpdateReply(kA, {Minute(kNow)}));
    Settle();  // the run the reply started ends before the clock moves on
  }
  const auto times = wire_->TimesOf(PacketClientUpdate);
  ASSERT_GE(times.size(), 9u);  // 10 s of polling
  for (size_t i = 1; i < times.size(); ++i) EXPECT_GT(times[i] - times[i - 1], 1000);

  c.hubMessageHandler(netapi::MessageDisconnect);
  Settle();
  const size_t before = wire_->Count();
  for (int i = 0; i < 20; ++i) {
    clock_.AdvanceMs(250);
    Settle();
  }
  EXPECT_EQ(wire_->Count(), before) << "nothing is sent while disconnected";

  const size_t lists = wire_->OfKind(PacketClientList).size();
  c.hubMessageHandler(netapi::MessageConnect);
  Settle();
  EXPECT_EQ(wire_->OfKind(PacketClientList).size(), lists + 1);
  clock_.AdvanceMs(1001);
  Settle();
  ASSERT_GT(wire_->TimesOf(PacketClientUpdate).size(), times.size());
}

TEST_F(Session, LiveUpdatesFillTheStoreAndRaiseTheFlags) {
  client::Client& c = Listed();
  Feed(UpdateReply(kA, {Minute(kNow)}));
  EXPECT_FALSE(c.asset->IsEmpty());
  EXPECT_TRUE(c.session.updateNewSecond.exchange(false));
  EXPECT_TRUE(c.session.updateNewMinute.exchange(false));
  EXPECT_TRUE(c.IsNetNeedUpdateAndReset());
  // Within the same minute of the local clock: a new second, not a new minute.
  clock_.AdvanceMs(30'000);
  Feed(UpdateReply(kA, {Minute(kNow + kMinuteMs)}));
  EXPECT_TRUE(c.session.updateNewSecond.exchange(false));
  EXPECT_FALSE(c.session.updateNewMinute.load());
  clock_.AdvanceMs(30'000);
  Feed(UpdateReply(kA, {Minute(kNow)}));
  EXPECT_TRUE(c.session.updateNewMinute.load());
  EXPECT_EQ(c.session.lastUpdateReciveMinuteTS.load(), kNow + kMinuteMs);
}

// ---- connection events and the instrument switch ---------------------------------------------

TEST_F(Session, ConnectionEvents) {
  client::Client& c = Make();
  ASSERT_FALSE(c.SetupUI());
  LogCapture log;

  c.hubMessageHandler(netapi::MessageDisconnect);
  EXPECT_TRUE(c.Status().ErrorConnection);
  EXPECT_EQ(c.Status().ErrorConnectionText, "Server disconected or internet connection lost");
  EXPECT_TRUE(c.IsNetNeedUpdateAndReset());
  EXPECT_EQ(wire_->Count(), 0u);

  c.hubMessageHandler(netapi::MessageConnect);
  EXPECT_FALSE(c.Status().appIsLoading);
  EXPECT_FALSE(c.Status().ErrorConnection);
  EXPECT_TRUE(c.IsNetNeedUpdateAndReset());
  ASSERT_EQ(wire_->OfKind(PacketClientList).size(), 1u);
  EXPECT_EQ(wire_->OfKind(PacketClientList)[0].K, "testkey");
  // The view goes on the main thread.
  EXPECT_EQ(c.views.window->Views().size(), 6u);
  queue_.Drain();
  ASSERT_EQ(c.views.window->Views().size(), 5u);
  EXPECT_EQ(c.views.window->Views()[0]->name(), "StatusView");
  // A second connection removes nothing more.
  c.hubMessageHandler(netapi::MessageConnect);
  queue_.Drain();
  EXPECT_EQ(c.views.window->Views().size(), 5u);

  c.hubMessageHandler(netapi::MessageReconnect);
  c.hubMessageHandler(netapi::MessageErrorSend);
  EXPECT_FALSE(c.session.ExitProcess.load());
  c.hubMessageHandler(netapi::MessageClosed);
  EXPECT_TRUE(c.session.ExitProcess.load());
  EXPECT_TRUE(c.ctx.Done());

  const std::string text = log.Text();
  for (const char* line : {"⚪[INFO]  DISCONNECT\n", "⚪[INFO]  CONNECT\n", "⚪[INFO]  RECONNECT\n",
                           "⚪[INFO]  ERROR_SEND\n", "⚪[INFO]  Connection closed\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << text;
  }
}

TEST_F(Session, SwitchLoadsTheStoreTheClientWasGiven) {
  passet::S()->Load(kA);
  passet::PAsset own;
  client::Options o = Opts();
  o.prefs = &own;
  WriteKey("testkey");
  c_ = client::NewClient(nullptr, 0, "2026_05_18_14", std::move(o));
  client::Client& c = *c_;
  EXPECT_EQ(c.prefs, &own);

  c.SetNewAsset(kB, kDataStart);
  EXPECT_EQ(own.GetStock(), kB);
  EXPECT_EQ(passet::S()->GetStock(), kA) << "the process-wide record is left alone";
  // The commands edit the given store too.
  const int64_t was = own.PredictionDeptch();
  c.selectMode(static_cast<uint32_t>(client::Command::PredictionDepthUp));
  EXPECT_NE(own.PredictionDeptch(), was);
  EXPECT_EQ(passet::S()->PredictionDeptch(), was);
  Shutdown();  // before the store goes
}

TEST_F(Session, SwitchTakesTheInstrumentsForecastSettings) {
  // The instrument's preference file holds its own grid steps.
  client::Client& c = Make();
  passet::S()->Load(kB);
  passet::S()->Edit([](passet::Record& r) {
    r.Forecast.StepMin = 30;
    r.Forecast.DepthMin = 10;
    r.Forecast2.StepMin = 240;
    r.Forecast2.DepthMin = 48;
  });
  passet::S()->Save();
  passet::S()->Load(kA);

  c.SetNewAsset(kB, kDataStart);
  EXPECT_EQ(c.p->Active(), kB);
  EXPECT_EQ(c.p->StartDataTS(), kDataStart);
  EXPECT_EQ(passet::S()->GetStock(), kB);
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
