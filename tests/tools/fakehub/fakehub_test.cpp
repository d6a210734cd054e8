// The loopback hub: its generated candles, its answers to the four requests, the same answers
// over the wire through the terminal's own connection and codec, its misbehaviour, and the
// fakehub program.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "client/netapi/netapi.h"
#include "datahub/assethub/assethub.h"
#include "modules/ext/ext.h"
#include "modules/logger/logger.h"
#include "testutil/log_capture.h"
#include "testutil/temp_dir.h"
#include "tools/fakehub/candles.h"
#include "tools/fakehub/hub.h"

namespace fakehub {
namespace {

using namespace std::chrono_literals;
using assethub::PacketClient;
using assethub::PacketHub;
using market::Candle;

constexpr int64_t kMay18 = 1779062400000;       // 2026-05-18 00:00 UTC
// 49527500 ms is 13 h 45 min 27.5 s past midnight, so kNow sits 27.5 s into the day's minute 825,
// counted from 0. The tests below rely on it falling in the middle of a minute.
constexpr int64_t kNow = kMay18 + 49527500;     // 2026-05-18 13:45:27.500 UTC
constexpr int64_t kBybitStart = 1716208440000;  // 2024-05-20 12:34 UTC
// kBybitStart − kMay20 is 45,240,000 ms, or 754 minutes. The first day of that instrument
// therefore holds 1440 − 754 = 686 minutes.
constexpr int64_t kMay20 = 1716163200000;       // 2024-05-20 00:00 UTC

// Linear search over the default instruments by the stock's string form. On a miss it records a
// non-fatal failure that names the stock and returns a default Instrument, so the calling test
// goes on.
Instrument Find(const std::string& name) {
  for (const auto& i : DefaultInstruments()) {
    if (i.stock.String() == name) return i;
  }
  ADD_FAILURE() << name;
  return {};
}

// Divides the price by the tick and accepts it when the quotient lies within 0.05 of a whole
// number. For example, 100.25 with tick 0.25 gives 401.0 and passes. The tolerance absorbs the
// rounding error of the float price.
bool OnTick(float price, double tick) {
  // Within float precision of a whole number of ticks.
  double steps = static_cast<double>(price) / tick;
  return std::fabs(steps - std::round(steps)) < 0.05;
}

// The checks every generated one-minute candle must pass.
void ExpectSane(const Candle& c, const Instrument& inst) {
  // Tags every failure below with the candle's open time, so a failing minute can be found among
  // the 1440 of a day.
  SCOPED_TRACE(c.OpenTs);
  // A candle opens on a whole minute.
  EXPECT_EQ(c.OpenTs % ext::kMinuteMs, 0);
  EXPECT_GE(c.CloseTs, c.OpenTs);
  // A candle closes no later than the last millisecond of its minute. The high and low times must
  // fall inside [OpenTs, CloseTs], which also holds for the cut live minute.
  EXPECT_LE(c.CloseTs, c.OpenTs + ext::kMinuteMs - 1);
  EXPECT_GE(c.HighTs, c.OpenTs);
  EXPECT_LE(c.HighTs, c.CloseTs);
  EXPECT_GE(c.LowTs, c.OpenTs);
  EXPECT_LE(c.LowTs, c.CloseTs);
  EXPECT_GT(c.LowPrice, 0.0f);
  // The low and high must bracket both the open and the close.
  EXPECT_LE(c.LowPrice, std::min(c.OpenPrice, c.ClosePrice));
  EXPECT_GE(c.HighPrice, std::max(c.OpenPrice, c.ClosePrice));
  EXPECT_GE(c.WeightPrice, c.LowPrice);
  EXPECT_LE(c.WeightPrice, c.HighPrice);
  // The buy-weighted price lies at or above the overall weighted price and the sell-weighted price
  // at or below it.
  EXPECT_GE(c.WeightPriceBuy, c.WeightPrice);
  EXPECT_LE(c.WeightPriceSell, c.WeightPrice);
  EXPECT_GE(c.BuyFlow, 0.0f);
  EXPECT_GE(c.SellFlow, 0.0f);
  // A side has deals exactly when it has flow. A side with no deals must have zero flow and the
  // reverse.
  EXPECT_EQ(c.DealsBuy > 0, c.BuyFlow > 0);
  EXPECT_EQ(c.DealsSell > 0, c.SellFlow > 0);
  for (float p : {c.OpenPrice, c.ClosePrice, c.HighPrice, c.LowPrice}) {
    EXPECT_TRUE(OnTick(p, inst.tick)) << p;
  }
}

// Walks every default instrument through one fully past day. It checks the minute count and
// spacing, the sanity rules, continuity into the next day, independence from the request time, and
// that Range agrees with Day.
TEST(CandleGenTest, PastDayIsCompleteSaneAndRepeatable) {
  for (const auto& inst : DefaultInstruments()) {
    SCOPED_TRACE(inst.stock.String());
    CandleGen gen(inst);
    const int64_t day = 1740787200000;    // 2025-03-01
    // Any timestamp inside a day names that day: 12345 ms past midnight still yields the day's
    // 1440 minutes starting at midnight.
    auto a = gen.Day(day + 12345, kNow);  // any time of the day names the day
    ASSERT_EQ(a.size(), 1440u);
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i].OpenTs, day + static_cast<int64_t>(i) * ext::kMinuteMs);
      EXPECT_EQ(a[i].CloseTs, a[i].OpenTs + ext::kMinuteMs - 1);
      EXPECT_GT(a[i].Volume(), 0.0);
      ExpectSane(a[i], inst);
      // One walk: each minute opens where the one before closed.
      if (i > 0) {
        EXPECT_EQ(a[i].OpenPrice, a[i - 1].ClosePrice);
      }
    }
    // The next day goes on from there, and asking again gives the same day.
    auto next = gen.Day(day + ext::kDayMs, kNow);
    ASSERT_FALSE(next.empty());
    EXPECT_EQ(next.front().OpenPrice, a.back().ClosePrice);
    // The same past day asked five days later must be equal, so finished candles do not depend on
    // the request's now.
    EXPECT_EQ(gen.Day(day, kNow + 5 * ext::kDayMs), a);
    // A part of a day is the same as that part of the whole day.
    auto part = gen.Range(day + 100 * ext::kMinuteMs, day + 110 * ext::kMinuteMs, kNow);
    EXPECT_EQ(part, std::vector<Candle>(a.begin() + 100, a.begin() + 110));
  }
}

TEST(CandleGenTest, InstrumentsDifferAndPricesStayPlausible) {
  // One first close per instrument. Because a set drops duplicates, the size check at the end
  // proves that no two instruments share one.
  std::set<float> first_closes;
  for (const auto& inst : DefaultInstruments()) {
    SCOPED_TRACE(inst.stock.String());
    CandleGen gen(inst);
    first_closes.insert(gen.Day(1740787200000, kNow)[0].ClosePrice);
    // Two years of daily opens stay within a plausible band around the base price.
    for (int64_t day = inst.start_ms / ext::kDayMs * ext::kDayMs; day < kNow;
         day += 30 * ext::kDayMs) {
      auto c = gen.Range(day + 12 * 60 * ext::kMinuteMs,
                         day + 12 * 60 * ext::kMinuteMs + ext::kMinuteMs, kNow);
      // Empty when the noon minute precedes the data start on the first day, so that step has
      // nothing to check.
      if (c.empty()) continue;
      // The open must stay within a factor of 4 of the base price in either direction.
      EXPECT_GT(c[0].OpenPrice, inst.base_price / 4);
      EXPECT_LT(c[0].OpenPrice, inst.base_price * 4);
    }
  }
  EXPECT_EQ(first_closes.size(), DefaultInstruments().size());
}

TEST(CandleGenTest, DataStartAndCurrentMinuteBoundTheCandles) {
  // Finds the instrument whose data starts at kBybitStart. If it is missing, Find has already
  // failed the test and a default instrument is used.
  CandleGen gen(Find("BYBIT_IF_ETH_USD"));
  struct Case {
    const char* name;
    int64_t day;
    size_t count;
    int64_t first_open;
  };
  // Counts are traced from the constants. The start day gives 1440 − 754 = 686. Today gives 13·60
  // + 45 + 1 = 826, where the +1 is the minute in progress at 13:45.
  const Case cases[] = {
      {"day before the start", kMay20 - ext::kDayMs, 0, 0},
      {"start day from 12:34", kMay20, 1440 - (12 * 60 + 34), kBybitStart},
      {"future day", kMay18 + ext::kDayMs, 0, 0},
      {"today up to 13:45", kMay18, 13 * 60 + 45 + 1, kMay18},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case uses the same fixed now, so only the requested day changes the result.
    auto day = gen.Day(c.day, kNow);
    ASSERT_EQ(day.size(), c.count);
    if (c.count > 0) {
      EXPECT_EQ(day.front().OpenTs, c.first_open);
    }
  }
  // The minute in progress is cut at now: flows so far, closed at now.
  auto today = gen.Day(kMay18, kNow);
  // The last candle of today is the minute in progress, the one that opened at 13:45.
  const Candle& live = today.back();
  EXPECT_EQ(live.OpenTs, kMay18 + (13 * 60 + 45) * ext::kMinuteMs);
  EXPECT_EQ(live.CloseTs, kNow);
  ExpectSane(live, gen.Inst());
  // The same day asked a day later holds that minute finished. Its index in the longer result
  // equals today.size() − 1.
  auto later = gen.Day(kMay18, kNow + ext::kDayMs);
  const Candle& full = later[today.size() - 1];
  EXPECT_EQ(full.OpenPrice, live.OpenPrice);
  // The live candle carries only the flow up to now, so its volume is strictly below the finished
  // minute's volume.
  EXPECT_LT(live.Volume(), full.Volume());
  // The finished minutes do not depend on the time of the request.
  EXPECT_EQ(std::vector<Candle>(today.begin(), today.end() - 1),
            std::vector<Candle>(later.begin(),
                                later.begin() + static_cast<std::ptrdiff_t>(today.size()) - 1));
}

// Calls Hub::Answer directly, without a network, using a fixed key and a clock pinned at kNow.
class HubAnswerTest : public ::testing::Test {
 protected:
  Hub::Options Opts() {
    Hub::Options o;
    o.key = "secret";
    // A pinned clock makes today's minute count (826) and the live minute exact.
    o.now_ms = [] { return kNow; };
    return o;
  }
  // Builds a client packet. An empty stock leaves S at its default, which is how list and
  // statistics requests are sent. The key defaults to the one the hub expects.
  PacketClient Req(assethub::PacketClientType p, const std::string& stock = "", int64_t t = 0,
                   const std::string& key = "secret") {
    PacketClient r;
    r.P = p;
    r.K = key;
    if (!stock.empty()) r.S = market::NewStock(stock);
    r.T = t;
    return r;
  }
};

TEST_F(HubAnswerTest, InstrumentListNamesSeveralExchangesTypesAndQuotes) {
  Hub hub(Opts());
  auto reps = hub.Answer(Req(assethub::PacketClientList));
  ASSERT_EQ(reps.size(), 1u);
  const PacketHub& r = reps[0];
  EXPECT_EQ(r.P, assethub::PacketHubList);
  // Every reply carries E, set 30 days past the hub's now.
  EXPECT_EQ(r.E, kNow + 30 * ext::kDayMs);
  ASSERT_EQ(r.L.size(), DefaultInstruments().size());
  // The list keeps the order of DefaultInstruments, and the first entry is the one named here.
  EXPECT_EQ(r.L[0].Stock.String(), "INDEXCME_SP_BTC_USD");
  std::set<std::string> exchanges, types, quotes;
  for (const auto& e : r.L) {
    exchanges.insert(e.Stock.E);
    types.insert(e.Stock.T);
    quotes.insert(e.Stock.Q);
    EXPECT_GT(e.StartDataTS, 0);
    EXPECT_LT(e.StartDataTS, kNow);
    // The list reply carries no statistics candles; those come only with the statistics request.
    EXPECT_TRUE(e.StateCandles.empty());
  }
  EXPECT_GE(exchanges.size(), 3u);
  EXPECT_EQ(types, (std::set<std::string>{"SP", "FU", "IF", "SH"}));
  EXPECT_GE(quotes.size(), 2u);
}

TEST_F(HubAnswerTest, StatisticsCoverTheFourWindows) {
  Hub hub(Opts());
  auto reps = hub.Answer(Req(assethub::PacketClientStatList));
  ASSERT_EQ(reps.size(), 1u);
  EXPECT_EQ(reps[0].P, assethub::PacketHubStatList);
  ASSERT_EQ(reps[0].L.size(), DefaultInstruments().size());
  // The four windows in order: 15 minutes, 1 hour, 4 hours and 1 day. The StateCandles index
  // matches this order.
  const int64_t windows[] = {15 * ext::kMinuteMs, 60 * ext::kMinuteMs, 240 * ext::kMinuteMs,
                             ext::kDayMs};
  for (const auto& e : reps[0].L) {
    SCOPED_TRACE(e.Stock.String());
    ASSERT_EQ(e.StateCandles.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
      const Candle& c = e.StateCandles[i];
      EXPECT_EQ(c.CloseTs, kNow);
      // The open may sit up to one minute on either side of now − window, allowing for minute
      // alignment of the window start.
      EXPECT_GE(c.OpenTs, kNow - windows[i] - ext::kMinuteMs);
      EXPECT_LE(c.OpenTs, kNow - windows[i] + ext::kMinuteMs);
      EXPECT_GE(c.HighPrice, c.LowPrice);
      if (i > 0) {
        // Wider windows hold strictly more volume, so each window must exceed the one before it.
        EXPECT_GT(c.Volume(), e.StateCandles[i - 1].Volume());
      }
    }
  }
}

TEST_F(HubAnswerTest, HistoryAndUpdateReplies) {
  Hub hub(Opts());
  struct Case {
    const char* name;
    PacketClient req;
    assethub::PacketType kind;
    assethub::HubCode code;
    size_t candles;
    int64_t first_open;
  };
  const std::string bybit = "BYBIT_IF_ETH_USD";
  const std::string btc = "INDEXCME_SP_BTC_USD";
  // kNow % kMinuteMs is 27,500, so now_minute is kNow − 27.5 s, the open time of the live minute.
  const int64_t now_minute = kNow / ext::kMinuteMs * ext::kMinuteMs;
  // The "update" case expects two candles: the last finished minute, opening at now_minute − 1
  // min, and the live minute. An unknown stock gets HubCodeNoData for history but HubCodeIgnore
  // for an update.
  const Case cases[] = {
      {"past day", Req(assethub::PacketClientHistory, btc, kMay18 - ext::kDayMs),
       assethub::PacketHubHistory, assethub::HubCodeOK, 1440, kMay18 - ext::kDayMs},
      {"today", Req(assethub::PacketClientHistory, btc, kMay18), assethub::PacketHubHistory,
       assethub::HubCodeOK, 826, kMay18},
      {"first day", Req(assethub::PacketClientHistory, bybit, kMay20), assethub::PacketHubHistory,
       assethub::HubCodeDayStart, 686, kBybitStart},
      {"before the data start", Req(assethub::PacketClientHistory, bybit, kMay20 - ext::kDayMs),
       assethub::PacketHubHistory, assethub::HubCodeNoData, 0, 0},
      {"future day", Req(assethub::PacketClientHistory, btc, kMay18 + ext::kDayMs),
       assethub::PacketHubHistory, assethub::HubCodeNoData, 0, 0},
      {"unknown instrument", Req(assethub::PacketClientHistory, "X_SP_Y_Z", kMay18),
       assethub::PacketHubHistory, assethub::HubCodeNoData, 0, 0},
      {"update", Req(assethub::PacketClientUpdate, btc), assethub::PacketHubUpdate,
       assethub::HubCodeOK, 2, now_minute - ext::kMinuteMs},
      {"update of an unknown instrument", Req(assethub::PacketClientUpdate, "X_SP_Y_Z"),
       assethub::PacketHubUpdate, assethub::HubCodeIgnore, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reps = hub.Answer(c.req);
    ASSERT_EQ(reps.size(), 1u);
    const PacketHub& r = reps[0];
    EXPECT_EQ(r.P, c.kind);
    EXPECT_EQ(r.H, c.code);
    // Each reply echoes the requested stock, including an unknown one.
    EXPECT_EQ(r.S, c.req.S);
    EXPECT_EQ(r.E, kNow + 30 * ext::kDayMs);
    ASSERT_EQ(r.C.size(), c.candles);
    // No candles means there is nothing to check for order.
    if (c.candles == 0) continue;
    EXPECT_EQ(r.C.front().OpenTs, c.first_open);
    // No candle may open after the minute in progress, and consecutive candles are exactly one
    // minute apart, with no gaps.
    EXPECT_LE(r.C.back().OpenTs, now_minute);
    for (size_t i = 1; i < r.C.size(); ++i)
      EXPECT_EQ(r.C[i].OpenTs, r.C[i - 1].OpenTs + ext::kMinuteMs);
  }
  // The update's minute in progress is the same candle today's history ends with.
  auto update = hub.Answer(Req(assethub::PacketClientUpdate, btc))[0].C;
  auto today = hub.Answer(Req(assethub::PacketClientHistory, btc, kMay18))[0].C;
  // The live minute is computed the same way for both kinds of request, so the two candles match
  // field for field.
  EXPECT_EQ(update.back(), today.back());
  EXPECT_EQ(update.back().CloseTs, kNow);
}

// A hub whose clock is set apart from the runtime clock answers as it would at its own time:
// live minutes, today's last minute and reply times all follow its clock.
TEST_F(HubAnswerTest, ClockOffsetMovesEveryAnswer) {
  const std::string btc = "INDEXCME_SP_BTC_USD";
  // The offset is 7 minutes, once forward and once backward.
  for (const int64_t offset : {int64_t{7} * ext::kMinuteMs, int64_t{-7} * ext::kMinuteMs}) {
    SCOPED_TRACE(offset);
    Hub::Options o = Opts();
    Hub plain(o);
    // The raw clock of apart reads kNow − offset, and SetClockOffset adds the offset back, so
    // Now() must equal kNow.
    o.now_ms = [offset] { return kNow - offset; };
    Hub apart(o);
    apart.SetClockOffset(offset);
    EXPECT_EQ(apart.Now(), kNow);
    for (const auto kind : {assethub::PacketClientUpdate, assethub::PacketClientHistory}) {
      const auto a = apart.Answer(Req(kind, btc, kMay18));
      const auto b = plain.Answer(Req(kind, btc, kMay18));
      ASSERT_EQ(a.size(), 1u);
      ASSERT_EQ(b.size(), 1u);
      EXPECT_EQ(a[0].T, kNow);
      // Reply time and candles must match those of a hub whose raw clock reads kNow. The offset
      // therefore shifts every answer, not just the timestamp.
      EXPECT_EQ(a[0].C, b[0].C);
    }
  }
}

// Listed three days before its first minute: the list reports the listing, the days in between
// have no data and the first minute's day is the first one held.
TEST_F(HubAnswerTest, InstrumentListedBeforeItsFirstTrade) {
  // The copy keeps the stock of instrument 0. Its first minute is 03:00 today and its listing is
  // three days earlier.
  Instrument young = DefaultInstruments()[0];
  young.start_ms = kMay18 + 3 * ext::kHourMs;
  young.listed_ms = kMay18 - 3 * ext::kDayMs;
  Hub::Options o = Opts();
  // The options name another instrument. The list below showing only young proves that
  // SetInstruments replaced that set.
  o.instruments = {DefaultInstruments()[1]};
  Hub hub(o);
  hub.SetInstruments({young});
  const std::string name = young.stock.String();

  const auto list = hub.Answer(Req(assethub::PacketClientList));
  ASSERT_EQ(list.size(), 1u);
  ASSERT_EQ(list[0].L.size(), 1u);
  EXPECT_EQ(list[0].L[0].Stock, young.stock);
  // The list reports the listing time, not the first-minute time.
  EXPECT_EQ(list[0].L[0].StartDataTS, young.listed_ms);
  // Covers the three days from the listing up to, but not including, today.
  for (int64_t d = young.listed_ms; d < kMay18; d += ext::kDayMs) {
    const auto rep = hub.Answer(Req(assethub::PacketClientHistory, name, d));
    ASSERT_EQ(rep.size(), 1u);
    EXPECT_EQ(rep[0].H, assethub::HubCodeNoData);
    EXPECT_TRUE(rep[0].C.empty());
  }
  const auto first = hub.Answer(Req(assethub::PacketClientHistory, name, kMay18));
  ASSERT_EQ(first.size(), 1u);
  // The first day with trading is marked HubCodeDayStart, and its first candle opens at start_ms,
  // 03:00.
  EXPECT_EQ(first[0].H, assethub::HubCodeDayStart);
  ASSERT_FALSE(first[0].C.empty());
  EXPECT_EQ(first[0].C.front().OpenTs, young.start_ms);
}

// A session not open yet: nothing of today before the opening, in history and live updates.
TEST_F(HubAnswerTest, SessionNotOpenYet) {
  Instrument inst = DefaultInstruments()[0];
  // Closed from midnight today and opening at 14:00, which is 15 minutes after kNow.
  inst.closed_from_ms = kMay18;
  inst.opens_ms = kMay18 + 14 * ext::kHourMs;  // after kNow
  Hub::Options o = Opts();
  o.instruments = {inst};
  const std::string name = inst.stock.String();
  Hub before(o);
  for (const auto type : {assethub::PacketClientHistory, assethub::PacketClientUpdate}) {
    const auto rep = before.Answer(Req(type, name, kMay18));
    ASSERT_EQ(rep.size(), 1u);
    EXPECT_EQ(rep[0].H, assethub::HubCodeNoData);
    EXPECT_TRUE(rep[0].C.empty());
  }
  // kMay18 − 1 is the last millisecond of the previous day, so it names that day, which is
  // complete with 1440 minutes.
  const auto yesterday = before.Answer(Req(assethub::PacketClientHistory, name, kMay18 - 1));
  ASSERT_EQ(yesterday.size(), 1u);
  EXPECT_EQ(yesterday[0].C.size(), static_cast<size_t>(ext::kDayMinutes));

  // The lambda captures inst by reference, and inst outlives both hubs. The new now is 30 s into
  // the opening minute.
  o.now_ms = [&] { return inst.opens_ms + 30'000; };
  Hub after(o);
  const auto live = after.Answer(Req(assethub::PacketClientUpdate, name));
  ASSERT_EQ(live.size(), 1u);
  ASSERT_EQ(live[0].C.size(), 1u);
  // Right after the opening, the live update holds only the opening minute. No minute before it is
  // returned.
  EXPECT_EQ(live[0].C[0].OpenTs, inst.opens_ms);
  const auto today = after.Answer(Req(assethub::PacketClientHistory, name, kMay18));
  ASSERT_EQ(today.size(), 1u);
  ASSERT_EQ(today[0].C.size(), 1u);
  EXPECT_EQ(today[0].C[0].OpenTs, inst.opens_ms);
}

// A closed instrument whose hub answers each poll with the newest minutes it holds, the last two
// before the close, as long as it is closed; its days keep their answers.
TEST_F(HubAnswerTest, ClosedInstrumentPolledForItsNewestMinutes) {
  Instrument inst = DefaultInstruments()[0];
  // Closed from 16:00 two days before today, with reopening at 14:00 today, after kNow.
  inst.closed_from_ms = kMay18 - 2 * ext::kDayMs + 16 * ext::kHourMs;
  inst.opens_ms = kMay18 + 14 * ext::kHourMs;  // after kNow
  inst.polled_while_closed = Instrument::PolledWhileClosed::kNewestMinutes;
  Hub::Options o = Opts();
  o.instruments = {inst};
  const std::string name = inst.stock.String();
  Hub closed(o);
  const auto live = closed.Answer(Req(assethub::PacketClientUpdate, name));
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(live[0].H, assethub::HubCodeOK);
  ASSERT_EQ(live[0].C.size(), 2u);
  // While closed, polls return the two minutes just before closed_from_ms: 15:58 and 15:59.
  EXPECT_EQ(live[0].C[0].OpenTs, inst.closed_from_ms - 2 * ext::kMinuteMs);
  EXPECT_EQ(live[0].C[1].OpenTs, inst.closed_from_ms - ext::kMinuteMs);
  const auto lastDay =
      closed.Answer(Req(assethub::PacketClientHistory, name, kMay18 - 2 * ext::kDayMs));
  ASSERT_EQ(lastDay.size(), 1u);
  // The closing day ends at 16:00, so it holds 16·60 = 960 minutes.
  EXPECT_EQ(lastDay[0].C.size(), static_cast<size_t>(16 * 60));
  // The newest polled candle is the same candle that ends the closing day's history.
  EXPECT_EQ(lastDay[0].C.back(), live[0].C[1]);
  // The full closed day and today, before the opening, both report no data.
  for (const int64_t d : {kMay18 - ext::kDayMs, kMay18}) {
    const auto rep = closed.Answer(Req(assethub::PacketClientHistory, name, d));
    ASSERT_EQ(rep.size(), 1u);
    EXPECT_EQ(rep[0].H, assethub::HubCodeNoData);
  }

  o.now_ms = [&] { return inst.opens_ms + 30'000; };
  Hub open(o);
  const auto opened = open.Answer(Req(assethub::PacketClientUpdate, name));
  ASSERT_EQ(opened.size(), 1u);
  ASSERT_EQ(opened[0].C.size(), 1u);
  // Once open, the update switches from the held minutes to the live opening minute.
  EXPECT_EQ(opened[0].C[0].OpenTs, inst.opens_ms);
}

// The day before the listing in each form; the days around it keep their answers.
TEST_F(HubAnswerTest, DayBeforeTheListing) {
  using Form = Instrument::DayBeforeListing;
  Instrument young = DefaultInstruments()[0];
  // Listed at 10:00 today, with the first minute five minutes later.
  young.listed_ms = kMay18 + 10 * ext::kHourMs;
  young.start_ms = young.listed_ms + 5 * ext::kMinuteMs;
  const std::string name = young.stock.String();
  const int64_t dayBefore = kMay18 - ext::kDayMs;
  // Each form gets a fresh hub, since instruments are fixed by the options.
  for (const Form form : {Form::kNoData, Form::kDayWithoutTrading, Form::kTradeBeforeTheStart}) {
    // The enum value as an integer identifies the form in failure messages.
    SCOPED_TRACE(static_cast<int>(form));
    young.day_before_listing = form;
    Hub::Options o = Opts();
    o.instruments = {young};
    Hub hub(o);
    const auto rep = hub.Answer(Req(assethub::PacketClientHistory, name, dayBefore));
    ASSERT_EQ(rep.size(), 1u);
    if (form == Form::kNoData) {
      EXPECT_EQ(rep[0].H, assethub::HubCodeNoData);
      EXPECT_TRUE(rep[0].C.empty());
    } else {
      // Both non-empty forms return exactly one candle inside the day before, with a positive
      // close.
      EXPECT_EQ(rep[0].H, assethub::HubCodeOK);
      ASSERT_EQ(rep[0].C.size(), 1u);
      const market::Candle& c = rep[0].C[0];
      EXPECT_GE(c.OpenTs, dayBefore);
      EXPECT_LT(c.OpenTs, kMay18);
      EXPECT_GT(c.ClosePrice, 0.0f);
      // Only kTradeBeforeTheStart carries flow; kDayWithoutTrading has a price but no flow.
      EXPECT_EQ(c.BuyFlow + c.SellFlow > 0.0f, form == Form::kTradeBeforeTheStart);
    }
    // Two days before the listing there is no data in any form.
    const auto earlier =
        hub.Answer(Req(assethub::PacketClientHistory, name, dayBefore - ext::kDayMs));
    ASSERT_EQ(earlier.size(), 1u);
    EXPECT_EQ(earlier[0].H, assethub::HubCodeNoData);
    const auto listing = hub.Answer(Req(assethub::PacketClientHistory, name, kMay18));
    ASSERT_EQ(listing.size(), 1u);
    ASSERT_FALSE(listing[0].C.empty());
    // The listing day's history starts at start_ms, not listed_ms.
    EXPECT_EQ(listing[0].C.front().OpenTs, young.start_ms);
  }
}

TEST_F(HubAnswerTest, KeysAndUnknownKinds) {
  Hub hub(Opts());
  for (auto kind : {assethub::PacketClientList, assethub::PacketClientUpdate,
                    assethub::PacketClientHistory, assethub::PacketClientStatList}) {
    // A wrong key gets an access packet in place of the reply for every one of the four kinds.
    auto reps = hub.Answer(Req(kind, "INDEXCME_SP_BTC_USD", kMay18, "wrong"));
    ASSERT_EQ(reps.size(), 1u);
    EXPECT_EQ(reps[0].P, assethub::PacketHubAccess);
    EXPECT_EQ(assethub::String(reps[0].A), "Error: Access Code Not Found");
  }
  // A kind outside the four gets an empty result, so no reply is sent at all.
  EXPECT_TRUE(hub.Answer(Req(static_cast<assethub::PacketClientType>(7))).empty());

  auto o = Opts();
  o.key = "";  // every key is valid
  Hub open(o);
  EXPECT_EQ(open.Answer(Req(assethub::PacketClientList, "", 0, "anything"))[0].P,
            assethub::PacketHubList);
  // With an empty hub key even an empty client key is accepted.
  EXPECT_EQ(open.Answer(Req(assethub::PacketClientList, "", 0, ""))[0].P, assethub::PacketHubList);
}

// The hub over the wire, through the terminal's connection and codec.
class HubWireTest : public ::testing::Test {
 protected:
  // Runs once for the suite. It makes a test certificate, writes its CA to a temp directory and
  // points SSL_CERT_FILE at it so the client trusts the hub. The raw pointers live until
  // TearDownTestSuite.
  static void SetUpTestSuite() {
    auto cert = MakeTestCert();
    ASSERT_FALSE(cert.err) << cert.err.message();
    cert_ = new TestCert(cert.value);
    ca_dir_ = new testutil::TempDir("fakehub-test-ca");
    const std::string ca_file = ca_dir_->Join("ca.pem");
    ASSERT_FALSE(WritePemFile(ca_file, cert_->ca_pem));
    setenv("SSL_CERT_FILE", ca_file.c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete ca_dir_;
    delete cert_;
  }

  // Each test gets a fresh hub on the suite's certificate with a pinned clock. The client records
  // every event type and every raw binary message under mu_ and wakes the waiters.
  void SetUp() override {
    Hub::Options o;
    o.server.cert = *cert_;
    o.key = "secret";
    o.now_ms = [] { return kNow; };
    hub_ = std::make_unique<Hub>(o);
    ASSERT_FALSE(hub_->Start());
    netapi::NetAPI::Options no;
    no.url = hub_->Url();
    no.tasks = &tasks_;
    // Short reconnect delays let the tests that end connections see the next connection quickly.
    no.reconnect_delay_ms = {50, 50, 50, 50, 50, 50};
    api_ = std::make_unique<netapi::NetAPI>(
        ctx_,
        [this](netapi::MessageType t) {
          std::lock_guard lk(mu_);
          events_.push_back(t);
          cv_.notify_all();
        },
        [this](std::span<const uint8_t> bytes) {
          std::lock_guard lk(mu_);
          raw_.emplace_back(bytes.begin(), bytes.end());
          cv_.notify_all();
        },
        no);
    // The client's loop runs on its own thread until TearDown stops it.
    worker_ = std::thread([this] { api_->StartLoop(); });
    ASSERT_TRUE(WaitConnected(1));
  }

  // Order matters here. Closing the connection and cancelling the context end StartLoop so the
  // join returns. The runner is shut down with a 5000 limit, and the hub stops after the client is
  // gone.
  void TearDown() override {
    api_->CloseConn();
    ctx_.Cancel();
    worker_.join();
    tasks_.Shutdown(5000);
    hub_->Stop();
  }

  // The n-th connection open at both ends: the client has its handshake answer before the
  // server's session counts as upgraded, and a session sends nothing before that.
  bool WaitConnected(int n) {
    // Both ends must reach the count: client connect events, then the server's upgraded sessions.
    // Each wait gives up after 5 s.
    return WaitEvents(netapi::MessageConnect, n) &&
           hub_->Server().WaitFor([&] { return hub_->Server().Upgraded() >= n; }, 5000);
  }
  bool WaitEvents(netapi::MessageType t, int n) {
    std::unique_lock lk(mu_);
    // Counts all events of type t seen so far, so n is cumulative over the test.
    return cv_.wait_for(lk, 5s, [&] { return std::count(events_.begin(), events_.end(), t) >= n; });
  }
  bool WaitRaw(size_t n) {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, 5s, [&] { return raw_.size() >= n; });
  }
  // Returns a copy taken under the lock, so callers can index it while more bytes arrive.
  std::vector<std::vector<uint8_t>> Raw() {
    std::lock_guard lk(mu_);
    return raw_;
  }
  std::string Log() const { return log_.Text(); }

  // Static so one certificate and CA file serve every test in the suite.
  static TestCert* cert_;
  static testutil::TempDir* ca_dir_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<netapi::MessageType> events_;
  std::vector<std::vector<uint8_t>> raw_;
  testutil::LogCapture log_;
  std::unique_ptr<Hub> hub_;
  // ctx_ and tasks_ are declared before api_, so api_ is destroyed first. worker_ must already be
  // joined in TearDown or its destructor terminates the process.
  runtime::Context ctx_;
  runtime::TaskRunner tasks_;
  std::unique_ptr<netapi::NetAPI> api_;
  std::thread worker_;
};

TestCert* HubWireTest::cert_ = nullptr;
testutil::TempDir* HubWireTest::ca_dir_ = nullptr;

TEST_F(HubWireTest, RepliesDecodeAndRequestsAreRecorded) {
  const market::Stock btc = market::NewStock("INDEXCME_SP_BTC_USD");
  // Five requests; the last one uses a wrong key.
  std::vector<ext::Result<std::vector<uint8_t>>> reqs = {
      assethub::ListReq("secret"),
      assethub::StatListReq("secret"),
      assethub::HistoryReq("secret", btc, kMay18 - ext::kDayMs),
      assethub::UpdateReq("secret", btc),
      assethub::ListReq("wrong"),
  };
  for (const auto& r : reqs) {
    // Encoding must succeed before the bytes are sent.
    ASSERT_FALSE(r.err);
    api_->SendBinaryPacket(r.value);
  }
  // One raw message is expected per request.
  ASSERT_TRUE(WaitRaw(reqs.size()));
  std::vector<PacketHub> got;
  for (const auto& bytes : Raw()) {
    auto d = assethub::DecodeGob(bytes);
    ASSERT_FALSE(d.err) << d.err.message();
    got.push_back(d.value);
  }
  // Replies come in request order and equal what the hub answers directly.
  auto direct = [&](assethub::PacketClientType p, const market::Stock& s, int64_t t,
                    const std::string& key) {
    PacketClient req;
    req.P = p;
    req.K = key;
    req.S = s;
    req.T = t;
    return hub_->Answer(req)[0];
  };
  const std::vector<PacketHub> want = {
      direct(assethub::PacketClientList, {}, 0, "secret"),
      direct(assethub::PacketClientStatList, {}, 0, "secret"),
      direct(assethub::PacketClientHistory, btc, kMay18 - ext::kDayMs, "secret"),
      direct(assethub::PacketClientUpdate, btc, 0, "secret"),
      direct(assethub::PacketClientList, {}, 0, "wrong"),
  };
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].P, want[i].P);
    EXPECT_EQ(got[i].A, want[i].A);
    EXPECT_EQ(got[i].H, want[i].H);
    EXPECT_EQ(got[i].E, want[i].E);
    EXPECT_EQ(got[i].S, want[i].S);
    EXPECT_EQ(got[i].C, want[i].C);
    EXPECT_EQ(got[i].L, want[i].L);
  }
  // The past day's history arrives complete after the trip.
  EXPECT_EQ(got[2].C.size(), 1440u);
  EXPECT_EQ(got[4].P, assethub::PacketHubAccess);

  // The server records each request it received, with whether it decoded, in arrival order.
  auto seen = hub_->Requests();
  ASSERT_EQ(seen.size(), reqs.size());
  for (const auto& r : seen) EXPECT_TRUE(r.decoded);
  EXPECT_EQ(seen[2].packet.P, assethub::PacketClientHistory);
  EXPECT_EQ(seen[2].packet.S, btc);
  EXPECT_EQ(seen[2].packet.T, kMay18 - ext::kDayMs);
  EXPECT_EQ(seen[2].packet.K, "secret");
  EXPECT_EQ(seen[4].packet.K, "wrong");
}

TEST_F(HubWireTest, Misbehaviour) {
  // Garbage arrives but does not decode; an unknown kind decodes with its kind.
  hub_->SendGarbage(64);
  // The kind value comes through decoding unchanged, even though no known kind matches it.
  hub_->SendUnknownKind(99);
  ASSERT_TRUE(WaitRaw(2));
  auto raw = Raw();
  EXPECT_EQ(raw[0].size(), 64u);
  EXPECT_TRUE(assethub::DecodeGob(raw[0]).err);
  auto unknown = assethub::DecodeGob(raw[1]);
  ASSERT_FALSE(unknown.err);
  EXPECT_EQ(static_cast<uint32_t>(unknown.value.P), 99u);

  // Too large a message, a close status and a dropped connection each end the connection.
  hub_->SendOversized();
  ASSERT_TRUE(WaitConnected(2));
  hub_->CloseWithStatus(4001, "maintenance");
  ASSERT_TRUE(WaitConnected(3));
  hub_->Drop();
  ASSERT_TRUE(WaitConnected(4));
  std::string log = Log();
  // The client logs the close status and reason it received from the server.
  EXPECT_NE(log.find("read_closed_by_server received close frame: status 4001, reason "
                     "\"maintenance\""),
            std::string::npos)
      << log;
  // None of the three endings delivered a message, so still only two have arrived.
  EXPECT_EQ(Raw().size(), 2u);

  // Silent: requests are recorded, nothing is answered. The mode is read before a request
  // is recorded, so once the first shows, the second is answered; replies keep request order,
  // so an answer to the first would arrive before the second's.
  hub_->SetMode(Mode::kSilent);
  api_->SendBinaryPacket(assethub::ListReq("secret").value);
  // Waits for the server to record the first request before switching back, so that request is
  // read in silent mode.
  ASSERT_TRUE(hub_->Server().WaitFor([&] { return hub_->Requests().size() == 1; }, 3000));
  hub_->SetMode(Mode::kNormal);
  api_->SendBinaryPacket(assethub::StatListReq("secret").value);
  ASSERT_TRUE(WaitRaw(3));
  auto reply = assethub::DecodeGob(Raw()[2]);
  ASSERT_FALSE(reply.err);
  EXPECT_EQ(reply.value.P, assethub::PacketHubStatList);
  // Both requests were recorded, but only the second was answered.
  EXPECT_EQ(hub_->Requests().size(), 2u);
}

// A slow archive: a past day's history comes the set delay after its request, behind the
// replies to the requests sent after it, or, in turn, ahead of them.
TEST_F(HubWireTest, PastDayHistoryAnsweredLate) {
  const market::Stock btc = market::NewStock("INDEXCME_SP_BTC_USD");
  // The loop runs first with late replies overtaking the past day's history and then with replies
  // kept in request order.
  for (const bool inTurn : {false, true}) {
    SCOPED_TRACE(inTurn ? "in turn" : "later replies first");
    const size_t before = Raw().size();
    // Past-day history is held for 400 ms; inTurn says whether later replies wait for it.
    hub_->SetPastHistoryDelay(400, inTurn);
    const auto sent = std::chrono::steady_clock::now();
    api_->SendBinaryPacket(assethub::HistoryReq("secret", btc, kMay18 - ext::kDayMs).value);
    api_->SendBinaryPacket(assethub::HistoryReq("secret", btc, kMay18).value);
    api_->SendBinaryPacket(assethub::ListReq("secret").value);
    ASSERT_TRUE(WaitRaw(before + 3));
    // The three replies cannot all be in before the 400 ms delay has passed.
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 400ms);
    std::vector<PacketHub> got;
    for (size_t i = before; i < before + 3; ++i) {
      auto d = assethub::DecodeGob(Raw()[i]);
      ASSERT_FALSE(d.err) << d.err.message();
      got.push_back(d.value);
    }
    // Yesterday's reply, today's and the list, in the order they came.
    const PacketHub& past = got[inTurn ? 0 : 2];
    const PacketHub& today = got[inTurn ? 1 : 0];
    ASSERT_EQ(past.P, assethub::PacketHubHistory);
    ASSERT_EQ(past.C.size(), 1440u);
    EXPECT_EQ(past.C.front().OpenTs, kMay18 - ext::kDayMs);
    ASSERT_EQ(today.P, assethub::PacketHubHistory);
    ASSERT_FALSE(today.C.empty());
    EXPECT_EQ(today.C.front().OpenTs, kMay18);
    EXPECT_EQ(got[inTurn ? 2 : 1].P, assethub::PacketHubList);
  }
}

TEST(FakehubProgramTest, ServesAndWritesItsCaFile) {
  namespace fs = std::filesystem;
  testutil::TempDir dir("fakehub-prog");
  fs::path ca = dir.Join("ca.pem");
  int out[2];
  // A pipe carries the child's stdout to the test.
  ASSERT_EQ(pipe(out), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The child sends stdout into the pipe and execs the program on port 0. If exec fails,
    // _exit(127) ends the child without running the parent's test cleanup.
    dup2(out[1], 1);
    close(out[0]);
    execl(FAKEHUB_BIN, FAKEHUB_BIN, "--port", "0", "--ca-file", ca.c_str(), "--key", "k",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  // Closing the write end in the parent lets read return 0 if the child exits without printing.
  close(out[1]);
  std::string line;
  char ch;
  while (read(out[0], &ch, 1) == 1 && ch != '\n') line += ch;
  ASSERT_NE(line.find("fakehub: listening on wss://127.0.0.1:"), std::string::npos) << line;
  ASSERT_TRUE(fs::exists(ca));
  std::string url = line.substr(line.find("wss://"));
  url = url.substr(0, url.find(','));

  // A connection that trusts the written CA gets a list for the right key.
  const char* old = getenv("SSL_CERT_FILE");
  std::string saved = old ? old : "";
  setenv("SSL_CERT_FILE", ca.c_str(), 1);
  {
    runtime::Context ctx;
    runtime::TaskRunner tasks;
    std::mutex mu;
    std::condition_variable cv;
    std::vector<PacketHub> got;
    netapi::NetAPI::Options o;
    o.url = url;
    o.tasks = &tasks;
    // The connect callback needs the client before it exists, so it goes through a pointer set
    // right after construction. Each connection sends a list request with the program's key.
    netapi::NetAPI* api_ptr = nullptr;
    netapi::NetAPI api(
        ctx,
        [&](netapi::MessageType t) {
          if (t == netapi::MessageConnect) api_ptr->SendBinaryPacket(assethub::ListReq("k").value);
        },
        [&](std::span<const uint8_t> b) {
          std::lock_guard lk(mu);
          // The error of DecodeGob is not checked here; the check on the reply kind below catches
          // a failed decode.
          got.push_back(assethub::DecodeGob(b).value);
          cv.notify_all();
        },
        o);
    api_ptr = &api;
    std::thread w([&] { api.StartLoop(); });
    {
      std::unique_lock lk(mu);
      EXPECT_TRUE(cv.wait_for(lk, 5s, [&] { return !got.empty(); }));
    }
    // Closing the connection ends StartLoop, so the join returns before the runner is shut down.
    api.CloseConn();
    w.join();
    tasks.Shutdown(5000);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].P, assethub::PacketHubList);
    EXPECT_EQ(got[0].L.size(), DefaultInstruments().size());
  }
  if (old) {
    setenv("SSL_CERT_FILE", saved.c_str(), 1);
  } else {
    unsetenv("SSL_CERT_FILE");
  }

  // SIGTERM must end the program with exit status 0.
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  close(out[0]);
}

}  // namespace
}  // namespace fakehub
