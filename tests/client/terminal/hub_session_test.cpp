// The hub session alone: no client and no window, a host that records what it was asked, a
// recording connection and a fake clock.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "client/asset/asset.h"
#include "client/passet/passet.h"
#include "client/pglobal/pglobal.h"
#include "client/terminal/hub_session.h"
#include "client_fixture.h"
#include "modules/ext/ext.h"
#include "session_replies.h"
#include "testutil/log_capture.h"

namespace clienttest {
namespace {

// Counts what the session asks of its host. The chart reset is posted to the test's main queue
// and its continuation started on the test's tasks, as the client does.
class RecordingHost final : public client::SessionHost {
 public:
  RecordingHost(runtime::MainQueue& queue, std::function<runtime::TaskRunner&()> tasks)
      : queue_(queue), tasks_(std::move(tasks)) {}

  void Connected() override { ++connected; }
  void RequestRedraw() override { redraw.store(true); }
  uint64_t SwitchGeneration() const override { return generation.load(); }
  void SwitchBegins() override {
    std::lock_guard lk(mu);
    calls.push_back("begins: active " + active().String() + ", preferences of " +
                    prefs().GetStock().String());
  }
  void SwitchEnded() override {
    std::lock_guard lk(mu);
    calls.push_back("ended: active " + active().String() + ", preferences of " +
                    prefs().GetStock().String());
    generation.fetch_add(1);
  }
  void HistoryLoaded() override { ++historyLoads; }
  void LiveCandles(const std::vector<market::Candle>& live, uint64_t g) override {
    if (onLive) onLive();
    std::lock_guard lk(mu);
    liveCandles += live.size();
    liveGenerations.push_back(g);
  }
  void ResetChart(std::function<void()> after) override {
    ++resets;
    queue_.Post([this, after = std::move(after)] {
      if (after) tasks_().Start(after);
    });
  }
  void Shutdown() override { ++shutdowns; }

  bool TakeRedraw() { return redraw.exchange(false); }

  // What the switch calls read, set by the fixture.
  std::function<market::Stock()> active;
  std::function<passet::PAsset&()> prefs;
  // Runs as live candles reach the engine, on the session's thread.
  std::function<void()> onLive;

  std::atomic<int> connected{0};
  std::atomic<bool> redraw{false};
  std::atomic<uint64_t> generation{0};
  std::atomic<int> historyLoads{0};
  std::atomic<int> resets{0};
  std::atomic<int> shutdowns{0};
  std::mutex mu;
  std::vector<std::string> calls;  // the switch's, in order
  size_t liveCandles = 0;
  std::vector<uint64_t> liveGenerations;

 private:
  runtime::MainQueue& queue_;
  std::function<runtime::TaskRunner&()> tasks_;
};

class HubAlone : public ClientTest {
 protected:
  void TearDown() override {
    Close();
    ClientTest::TearDown();
  }

  // A session over a fresh store and preferences; key empty: none configured.
  client::HubSession& Open(const std::string& key = "testkey") {
    p_ = pglobal::NewPref(0, *timers_);
    p_->Load();
    prefs_ = std::make_unique<passet::PAsset>();
    store_ = asset::NewAsset();
    host_.active = [this] { return p_->Active(); };
    host_.prefs = [this]() -> passet::PAsset& { return *prefs_; };
    auto w = wire_;
    s_ = std::make_unique<client::HubSession>(
        host_, client::HubSession::Deps{
                   .global = *p_,
                   .prefs = *prefs_,
                   .store = store_,
                   .tasks = *tasks_,
                   .timers = *timers_,
                   .ctx = ctx_,
                   .connection =
                       [w](runtime::Context, netapi::MessageHandler, netapi::PacketHandler) {
                         return std::make_unique<RecordingConnection>(w);
                       },
                   .net = {},
                   .accessKey = key,
                   .loadingMessages = {},
               });
    return *s_;
  }

  // Connected to a hub that listed A and B; A is active.
  client::HubSession& Listed() {
    client::HubSession& s = Open();
    s.hubMessageHandler(netapi::MessageConnect);
    Feed(ListReply({Entry(kA.String(), kDataStart), Entry(kB.String(), kDataStart)}));
    Settle();
    return s;
  }

  void Feed(const assethub::PacketHub& p) { s_->hubPacketHandler(Encode(p)); }

  // Ends the session and whatever could still call it, then what it worked with.
  void Close() {
    if (s_) s_->Close();
    Shutdown();
    s_.reset();
    store_.reset();
    prefs_.reset();
    p_.reset();
    files::FlushWrites();
  }

  // A fresh start for the next case.
  void Again() {
    Close();
    Restart();
  }

  RecordingHost host_{queue_, [this]() -> runtime::TaskRunner& { return *tasks_; }};
  runtime::Context ctx_;
  std::shared_ptr<pglobal::PGlobal> p_;
  std::unique_ptr<passet::PAsset> prefs_;
  std::unique_ptr<asset::Asset> store_;
  std::unique_ptr<client::HubSession> s_;
};

TEST_F(HubAlone, ListKeepsTheSavedInstrumentOrTakesTheFirst) {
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
    client::HubSession& s = Open();
    p_->SetActive(market::NewStock(tc.saved), 1);
    const std::vector<market::AssetList> list = {Entry(kA.String(), kDataStart - kDayMs),
                                                 Entry(kB.String(), kDataStart)};
    Feed(ListReply(list));
    Settle();
    EXPECT_EQ(p_->Active(), tc.want);
    EXPECT_EQ(p_->StartDataTS(), tc.want == kA ? kDataStart - kDayMs : kDataStart);
    EXPECT_EQ(*s.AvailableStockList(), list);
    // Today is never cached, so it is asked for: 00:00 UTC of the current day.
    const auto hist = wire_->OfKind(PacketClientHistory);
    ASSERT_EQ(hist.size(), 1u);
    EXPECT_EQ(hist[0].S, tc.want);
    EXPECT_EQ(hist[0].T, kDay0);
    EXPECT_EQ(hist[0].K, "testkey");
    Again();
  }
}

TEST_F(HubAlone, EmptyListIsAskedForAgainAfterOneSecond) {
  client::HubSession& s = Open();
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
  EXPECT_TRUE(s.AvailableStockList()->empty());
  EXPECT_TRUE(store_->IsEmpty());
}

TEST_F(HubAlone, OnlyDaysOverBeforeTheirRequestLeftAreCached) {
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
      // Asked and answered after midnight, nothing of today seen: the hub's clock may still be
      // in yesterday.
      {"asked_after_midnight", kDay0 + 10'000, kDay0 + 30'000, false},
      // Asked more than the clocks may differ after midnight: the day was over.
      {"asked_an_hour_after_midnight", kDay0 + kHourMs + 10'000, kDay0 + kHourMs + 30'000, true},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    clock_.SetMs(tc.askedAt);
    Open();
    // The list reply asks for the day of askedAt; ask for yesterday explicitly in the
    // second case so both replies carry the same day.
    Feed(ListReply({Entry(kA.String(), kDataStart)}));
    Settle();
    if (ext::Module(tc.askedAt, kDayMs) != yesterday) {
      s_->apiGetHistory(kA, yesterday);
    }
    ASSERT_EQ(HistoryDays(*wire_).back(), yesterday);
    clock_.SetMs(tc.answerAt);
    Feed(HistoryReply(kA, Minutes(yesterday, kDay0)));
    Settle();
    EXPECT_EQ(files::ReadFromFile(DayFile(dir_, kA, yesterday)).err.ok(), tc.cached);
    EXPECT_FALSE(store_->IsEmpty());  // in memory either way
    Again();
  }
}

// Replies that must change nothing but the expiry time.
TEST_F(HubAlone, DroppedRepliesChangeNothing) {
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
  client::HubSession& s = Listed();
  // Switched again, so no request is out: the replies without data answer nothing.
  s.SetNewAsset(kA, kDataStart);
  s.SetHistoryInFlight(true);
  int64_t e = 1'800'000'000'000;
  for (Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    wire_->Clear();
    tc.reply.E = ++e;
    Feed(tc.reply);
    Settle();
    EXPECT_TRUE(store_->IsEmpty());
    EXPECT_TRUE(s.HistoryInFlight());
    EXPECT_EQ(wire_->Count(), 0u);
    EXPECT_EQ(s.Status().ExpireTS, e);
    EXPECT_FALSE(s.NewSecond());
  }
}

TEST_F(HubAlone, ExpiryIsTakenFromEveryReply) {
  client::HubSession& s = Listed();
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
    EXPECT_EQ(s.Status().ExpireTS, e) << "kind " << static_cast<uint32_t>(r.P);
  }
}

// The text itself comes from the hub packet codes; here only that the reply shows it.
TEST_F(HubAlone, AccessReplySetsTheStatusText) {
  client::HubSession& s = Open();
  EXPECT_FALSE(s.Status().ResponceInfo);
  for (const int32_t code : {2, 9}) {
    SCOPED_TRACE(code);
    const auto a = static_cast<assethub::HubAccesCode>(code);
    PacketHub p;
    p.P = assethub::PacketHubAccess;
    p.A = a;
    Feed(p);
    EXPECT_TRUE(s.Status().ResponceInfo);
    EXPECT_EQ(s.Status().ResponceInfoText, assethub::String(a));
  }
  EXPECT_FALSE(host_.TakeRedraw()) << "an access reply shows at the next periodic redraw";
}

TEST_F(HubAlone, GarbageIsLoggedAndDropped) {
  client::HubSession& s = Open();
  LogCapture log;
  const std::vector<uint8_t> junk = {0x03, 0xff, 0x81, 0x00, 0x42};
  s.hubPacketHandler(junk);
  s.hubPacketHandler({});
  const std::string text = log.Text();
  EXPECT_EQ(log.Count("🔴[ERROR] "), 2u) << text;
  EXPECT_EQ(log.Count(" Error parce packet\n"), 2u) << text;
  EXPECT_EQ(host_.shutdowns.load(), 0);
  EXPECT_EQ(s.Status().ExpireTS, 0);
}

TEST_F(HubAlone, StatisticsComeOneSecondAfterEachFullMinute) {
  client::HubSession& s = Listed();  // listed at 12:00:00.000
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
  const auto list = s.AvailableStockList();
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

// The merge as the statistics reply describes it: every stored entry against every reply entry.
std::vector<market::AssetList> TakeStatisticsByPairs(std::vector<market::AssetList> stored,
                                                     const std::vector<market::AssetList>& reply) {
  for (market::AssetList& s : stored) {
    for (const market::AssetList& r : reply) {
      if (r.Stock.Equal(s.Stock)) {
        s.StateCandles = r.StateCandles;
        break;
      }
    }
  }
  return stored;
}

// Instruments from small pools of field values, so that lists share many of them, repeat whole
// instruments and hold ones that join to the same name.
std::vector<market::AssetList> DrawnList(std::mt19937& rng, size_t n, int64_t mark) {
  const char* es[] = {"A", "A_B", "B", "X|Y"};
  const char* ts[] = {"SP", "FU", "B_SP"};
  const char* bs[] = {"BTC", "ETH", "1000_SHIB", "B_C", "C", "SP_A", "ГАЗП"};
  const char* qs[] = {"USD", "C", "B_C", "USDT"};
  std::vector<market::AssetList> out;
  for (size_t i = 0; i < n; ++i) {
    market::AssetList a;
    a.Stock = {es[rng() % 4], ts[rng() % 3], bs[rng() % 7], qs[rng() % 4]};
    a.StartDataTS = mark + static_cast<int64_t>(i);
    // Which reply entry gave an entry its statistics shows in them.
    a.StateCandles.assign(rng() % 5, Minute(mark + static_cast<int64_t>(i) * kMinuteMs));
    out.push_back(std::move(a));
  }
  return out;
}

TEST(StatisticsMerge, SameAsMatchingEveryPair) {
  std::mt19937 rng(20261213);
  for (const size_t n : {size_t{0}, size_t{1}, size_t{50}, size_t{3000}}) {
    SCOPED_TRACE(n);
    const std::vector<market::AssetList> stored = DrawnList(rng, n, 1'000'000);
    const std::vector<market::AssetList> reply = DrawnList(rng, n + n / 2, 9'000'000);
    std::vector<market::AssetList> fast = stored;
    client::TakeStatistics(fast, reply);
    EXPECT_EQ(fast, TakeStatisticsByPairs(stored, reply));
  }
}

// Two instruments joining to one text form would share one preference file and one cache
// folder: the list keeps the first, and says so once.
TEST_F(HubAlone, InstrumentsJoiningToOneNameKeepTheFirst) {
  client::HubSession& s = Open();
  const market::Stock first{"X", "SP", "A_B", "C"};
  const market::Stock second{"X", "SP", "A", "B_C"};
  const market::Stock third{"X_SP", "A", "B", "C"};
  ASSERT_EQ(first.String(), second.String());
  p_->SetActive(second, 1);
  testutil::LogCapture log;
  const std::vector<market::AssetList> list = {
      Entry(kA.String(), kDataStart), {first, kDataStart - kDayMs, {}}, {second, kDataStart, {}},
      Entry(kB.String(), kDataStart), {third, kDataStart, {}},          {first, kDataStart, {}}};
  for (int reply = 0; reply < 2; ++reply) {
    SCOPED_TRACE(reply);
    Feed(ListReply(list));
    Settle();
    const auto stored = s.AvailableStockList();
    ASSERT_EQ(stored->size(), 3u);
    EXPECT_EQ((*stored)[0], list[0]);
    EXPECT_EQ((*stored)[1], list[1]);
    EXPECT_EQ((*stored)[2], list[3]);
    // The saved instrument is one of those left out: the list's first entry is taken instead.
    EXPECT_EQ(p_->Active(), kA);
  }
  EXPECT_EQ(log.Count("X_SP_A_B_C"), 1u) << log.Text();
}

TEST_F(HubAlone, PollSendsAtMostOneUpdatePerSecondAndNoneWhileDisconnected) {
  client::HubSession& s = Listed();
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
    s.apiGetUpdate();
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

  s.hubMessageHandler(netapi::MessageDisconnect);
  Settle();
  const size_t before = wire_->Count();
  for (int i = 0; i < 20; ++i) {
    clock_.AdvanceMs(250);
    Settle();
  }
  EXPECT_EQ(wire_->Count(), before) << "nothing is sent while disconnected";

  const size_t lists = wire_->OfKind(PacketClientList).size();
  s.hubMessageHandler(netapi::MessageConnect);
  Settle();
  EXPECT_EQ(wire_->OfKind(PacketClientList).size(), lists + 1);
  clock_.AdvanceMs(1001);
  Settle();
  ASSERT_GT(wire_->TimesOf(PacketClientUpdate).size(), times.size());
}

// The wall clock put right by minutes, either way, during the session or while it is
// disconnected: the next poll still leaves about a second after the last one.
TEST_F(HubAlone, WallClockStepsCostNoPoll) {
  struct Case {
    const char* name;
    std::vector<int64_t> steps;  // wall-clock steps, one before each poll
    bool reconnect;              // each step falls between a disconnection and the reconnection
  };
  const Case cases[] = {
      {"back", {-8 * kMinuteMs, -8 * kMinuteMs}, false},
      {"ahead", {8 * kMinuteMs, 8 * kMinuteMs}, false},
      {"ahead_then_back", {8 * kMinuteMs, -8 * kMinuteMs, -8 * kMinuteMs, 8 * kMinuteMs}, false},
      {"back_across_a_reconnection", {-8 * kMinuteMs, -8 * kMinuteMs}, true},
      {"ahead_then_back_across_a_reconnection", {8 * kMinuteMs, -8 * kMinuteMs}, true},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    client::HubSession& s = Listed();
    Feed(HistoryReply(kA, Day(kDay0)));
    Settle();
    ASSERT_EQ(wire_->OfKind(PacketClientUpdate).size(), 1u) << "the poll runs";
    for (size_t i = 0; i < tc.steps.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "step " << i);
      const size_t polls = wire_->OfKind(PacketClientUpdate).size();
      const int64_t from = clock_.MonotonicNs();
      if (tc.reconnect) s.hubMessageHandler(netapi::MessageDisconnect);
      clock_.SetMs(clock_.NowMs() + tc.steps[i]);
      if (tc.reconnect) s.hubMessageHandler(netapi::MessageConnect);
      Settle();
      // Replies keep coming, each starting a run of the poll.
      while (wire_->OfKind(PacketClientUpdate).size() == polls &&
             clock_.MonotonicNs() - from < 30'000'000'000) {
        clock_.AdvanceMs(100);
        Feed(UpdateReply(kA, {Minute(ext::Module(clock_.NowMs(), kMinuteMs))}));
        Settle();
      }
      EXPECT_LE((clock_.MonotonicNs() - from) / 1'000'000, 1'100) << "until the next poll";
    }
    Again();
  }
}

// The message line says how far the clocks are apart as the live minutes show it now: it goes
// once they agree again and comes back when they part again. Another message is left alone.
TEST_F(HubAlone, ClockMessageGoesWhenTheClocksAgreeAndComesBack) {
  client::HubSession& s = Listed();
  Feed(HistoryReply(kA, Day(kDay0)));
  Settle();
  const std::string other = "another message";
  struct Phase {
    const char* name;
    int64_t ahead;        // this machine's wall clock ahead of the hub's
    bool otherSet;        // another message is put into the line as the phase begins
    const char* message;  // the line after two and a half minutes of polls
  };
  const Phase phases[] = {
      {"in_step", 0, false, ""},
      {"ahead", 8 * kMinuteMs, false, "This machine's clock is 8 min ahead of the hub's"},
      {"put_right", 0, false, ""},
      {"behind", -8 * kMinuteMs, false, "This machine's clock is 8 min behind the hub's"},
      {"put_right_under_another_message", 0, true, "another message"},
      {"ahead_again", 8 * kMinuteMs, false, "This machine's clock is 8 min ahead of the hub's"},
      {"in_step_again", 0, false, ""},
  };
  // The hub's clock runs on the steady clock from kNow; each second a poll brings its minute.
  const int64_t mono0 = clock_.MonotonicNs();
  const auto hubNow = [&] { return kNow + (clock_.MonotonicNs() - mono0) / 1'000'000; };
  LogCapture log;
  size_t partings = 0;
  for (const Phase& ph : phases) {
    SCOPED_TRACE(ph.name);
    clock_.SetMs(hubNow() + ph.ahead);
    if (ph.otherSet) s.EditStatus([&](client::SessionStatus& st) { st.Message = other; });
    for (int second = 0; second < 150; ++second) {
      const int64_t m = ext::Module(hubNow(), kMinuteMs);
      Feed(UpdateReply(kA, {Minute(m - kMinuteMs), Minute(m)}));
      clock_.AdvanceMs(1'000);
      Settle();
    }
    EXPECT_EQ(s.Status().Message, ph.message);
    if (ph.ahead != 0) ++partings;
    EXPECT_EQ(log.Count("This machine's clock"), partings) << log.Text();
  }
}

TEST_F(HubAlone, LiveUpdatesFillTheStoreAndRaiseTheFlags) {
  client::HubSession& s = Listed();
  Feed(UpdateReply(kA, {Minute(kNow)}));
  EXPECT_FALSE(store_->IsEmpty());
  EXPECT_TRUE(s.TakeNewSecond());
  EXPECT_TRUE(s.TakeNewMinute());
  EXPECT_TRUE(host_.TakeRedraw());
  // Within the same minute of the local clock: a new second, not a new minute.
  clock_.AdvanceMs(30'000);
  Feed(UpdateReply(kA, {Minute(kNow + kMinuteMs)}));
  EXPECT_TRUE(s.TakeNewSecond());
  EXPECT_FALSE(s.NewMinute());
  clock_.AdvanceMs(30'000);
  Feed(UpdateReply(kA, {Minute(kNow)}));
  EXPECT_TRUE(s.NewMinute());
  EXPECT_EQ(s.LastUpdateMinute(), kNow + kMinuteMs);
}

// The minute turns by the wall clock however it was put right: after a step back the next turn
// still raises the new-minute flag.
TEST_F(HubAlone, NewMinuteIsRaisedAfterTheWallClockSteps) {
  for (const int64_t step : {-8 * kMinuteMs, 8 * kMinuteMs}) {
    SCOPED_TRACE(step);
    client::HubSession& s = Listed();
    Feed(UpdateReply(kA, {Minute(kNow)}));
    ASSERT_TRUE(s.TakeNewMinute());
    clock_.SetMs(clock_.NowMs() + step);
    int raised = 0;
    for (int second = 0; second < 61; ++second) {
      clock_.AdvanceMs(1'000);
      Feed(UpdateReply(kA, {Minute(kNow)}));
      if (s.TakeNewMinute()) ++raised;
    }
    EXPECT_GE(raised, 1);
    EXPECT_EQ(s.LastUpdateMinute(), ext::Module(clock_.NowMs(), kMinuteMs));
    Again();
  }
}

// The pass that takes the new-second flag recomputes the smart levels from the engine: the flag
// goes up only once the engine has the live candles.
TEST_F(HubAlone, NewSecondIsRaisedOnceTheEngineHasTheCandles) {
  client::HubSession& s = Listed();
  std::vector<bool> raisedBefore;
  host_.onLive = [&] { raisedBefore.push_back(s.NewSecond()); };
  Feed(UpdateReply(kA, {Minute(kNow)}));
  EXPECT_EQ(raisedBefore, std::vector<bool>{false});
  EXPECT_TRUE(s.TakeNewSecond());
}

// The analysis' side of the switch brackets it: the engine is told before the active instrument
// or its preferences change, and reset after both are the new instrument's.
TEST_F(HubAlone, SwitchTellsTheHostBeforeAndAfter) {
  client::HubSession& s = Open();
  p_->SetActive(kA, kDataStart);
  prefs_->Load(kA);
  s.SetNewAsset(kB, kDataStart - kDayMs);
  {
    std::lock_guard lk(host_.mu);
    EXPECT_EQ(host_.calls, (std::vector<std::string>{
                               "begins: active " + kA.String() + ", preferences of " + kA.String(),
                               "ended: active " + kB.String() + ", preferences of " + kB.String(),
                           }));
  }
  EXPECT_EQ(p_->StartDataTS(), kDataStart - kDayMs);
  EXPECT_EQ(store_->GetStock(), kB);
  // Live candles carry the switch count read before their instrument was found active.
  Feed(UpdateReply(kB, {Minute(kNow)}));
  {
    std::lock_guard lk(host_.mu);
    EXPECT_EQ(host_.liveGenerations, std::vector<uint64_t>{1});
  }
  Settle();
  EXPECT_EQ(wire_->OfKind(PacketClientHistory).size(), 0u) << "switching asks for nothing";
}

// After Close the armed timers never fire and replies still arriving arm none again.
TEST_F(HubAlone, CloseEndsThePollAndTheRetriesForGood) {
  client::HubSession& s = Listed();
  Feed(HistoryReply(kA, Day(kDay0)));
  Settle();
  ASSERT_EQ(wire_->OfKind(PacketClientUpdate).size(), 1u) << "the poll runs";
  wire_->Clear();
  s.Close();
  EXPECT_EQ(wire_->Closes(), 1);
  PacketHub stat;
  stat.P = assethub::PacketHubStatList;
  Feed(stat);
  Feed(ListReply({}));
  for (int i = 0; i < 10; ++i) {
    clock_.AdvanceMs(30'000);
    Settle();
  }
  EXPECT_EQ(wire_->Count(), 0u);
}

}  // namespace
}  // namespace clienttest
