// The history back-fill on the real terminal with instruments whose data does not fill their
// first days: listed before their first trade, listed in mid-day, or not open yet today. Each
// day is asked for once, the past is shown, and the analysis is built from what there is: the
// zone keys save the zone's levels.
#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "e2e_harness.h"
#include "testutil/file_opens.h"

namespace {

using namespace e2e;

constexpr int64_t kHour = 3'600'000;
constexpr int64_t kRange = 36 * kHour;  // the default window

// "Z" and "X" with the pointer over the times from and to mark a zone; its levels are made from
// the analysis and saved only once the analysis holds the instrument's history.
bool ZoneLevelsSaved(XDisplay& display, uint64_t win, const std::string& dir, int64_t from,
                     int64_t to) {
  const auto xAt = [&](int64_t t) {
    return static_cast<int>((t - LeftEdge(NowMs(), kRange)) * kChartX1 / kRange);
  };
  display.PointerTo(win, xAt(from), 300);
  std::this_thread::sleep_for(300ms);
  if (!display.Key("z")) return false;
  std::this_thread::sleep_for(300ms);
  display.PointerTo(win, xAt(to), 300);
  std::this_thread::sleep_for(300ms);
  if (!display.Key("x")) return false;
  const auto end = Clock::now() + 15s;
  while (Clock::now() < end) {
    const std::optional<passet::FileRecord> rec = InstrumentPrefs(dir);
    if (rec && rec->SmartLevelZone.ON && !rec->SmartLevelZone.ZoneItems.empty()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// Each day from first to last was asked for exactly once.
std::map<int64_t, int> EachOnce(int64_t first, int64_t last) {
  std::map<int64_t, int> want;
  for (int64_t d = first; d <= last; d += kDayMs) want[d] = 1;
  return want;
}

TEST_F(EndToEnd, InstrumentListedBeforeItsFirstTradeGetsItsAnalysis) {
  const int64_t started = NowMs();
  std::vector<fakehub::Instrument> instruments = fakehub::DefaultInstruments();
  fakehub::Instrument& young = instruments[0];  // the terminal's default instrument
  ASSERT_EQ(young.stock.String(), kStock);
  young.listed_ms = (started - 3 * kDayMs) / kMinuteMs * kMinuteMs;
  young.start_ms = (started - 10 * kHour) / kMinuteMs * kMinuteMs;
  hub_.SetInstruments(instruments);
  ASSERT_NO_FATAL_FAILURE(Prepare());

  // Today first, then each day back to the one before the first candle's, which has no data.
  const int64_t today = DayOf(started);
  const int64_t lastAsked = DayOf(young.start_ms) - kDayMs;
  ASSERT_NO_FATAL_FAILURE(StartAndShowChart(lastAsked, today, 500, 300));
  const uint64_t win = win_;

  EXPECT_TRUE(ZoneLevelsSaved(display_, win, dir_, started - 8 * kHour, started - kHour))
      << "the zone's levels were never saved: the analysis has no history\n"
      << AskedDays() << Log();

  // No day was asked for twice, none after the day without data, and nothing more follows.
  std::this_thread::sleep_for(3s);
  std::map<int64_t, int> asked;
  for (const auto& p : Requests(assethub::PacketClientHistory)) ++asked[p.T];
  EXPECT_EQ(asked, EachOnce(lastAsked, today)) << AskedDays();

  CloseAndExpectCleanExit(win);
}

// An instrument listed about two hours ago at a full minute, its first trade five minutes later
// on the same day, whose hub answers the day before the listing with the record of a day without
// trading or with one trade before the listed start: the back-fill ends there, the analysis is
// built, and that day is neither asked for again nor read from the cache at each redraw.
class ListingInMidDay : public EndToEnd {
 protected:
  void Run(fakehub::Instrument::DayBeforeListing form) {
    const int64_t started = NowMs();
    std::vector<fakehub::Instrument> instruments = fakehub::DefaultInstruments();
    fakehub::Instrument& young = instruments[0];  // the terminal's default instrument
    ASSERT_EQ(young.stock.String(), kStock);
    young.listed_ms = (started - 2 * kHour) / kMinuteMs * kMinuteMs;
    // A listing in a day's last five minutes would put the first trade on the next day, whose
    // listed day then has no data and ends the back-fill: list it earlier that day instead.
    if (DayOf(young.listed_ms + 5 * kMinuteMs) != DayOf(young.listed_ms)) {
      young.listed_ms = DayOf(young.listed_ms) + kDayMs - 10 * kMinuteMs;
    }
    young.start_ms = young.listed_ms + 5 * kMinuteMs;
    young.day_before_listing = form;
    // The listed day holds the first trade, so the back-fill goes on to the day before it.
    ASSERT_FALSE(fakehub::CandleGen(young).Day(DayOf(young.listed_ms), started).empty())
        << "listed " << young.listed_ms << ", first trade " << young.start_ms;
    hub_.SetInstruments(instruments);
    ASSERT_NO_FATAL_FAILURE(Prepare());
    const std::string cache = dir_ + "/cache/" + kStock;
    fs::create_directories(cache);
    testutil::FileOpens opens(cache);

    const int64_t today = DayOf(started);
    const int64_t dayBefore = DayOf(young.listed_ms) - kDayMs;
    ASSERT_NO_FATAL_FAILURE(StartAndShowChart(dayBefore, today, 500, 300));
    const uint64_t win = win_;
    EXPECT_TRUE(ZoneLevelsSaved(display_, win, dir_, young.start_ms, started - 10 * kMinuteMs))
        << "the zone's levels were never saved: the analysis has no history\n"
        << AskedDays() << Log();

    // Three seconds of redraws with the pointer moving: nothing more is asked for or read.
    for (int i = 0; i < 30; ++i) {
      display_.PointerTo(win, 300 + 10 * (i % 20), 200 + 5 * (i % 7));
      std::this_thread::sleep_for(100ms);
    }
    std::map<int64_t, int> asked;
    for (const auto& p : Requests(assethub::PacketClientHistory)) ++asked[p.T];
    EXPECT_EQ(asked, EachOnce(dayBefore, today)) << AskedDays();
    EXPECT_LE(opens.Count(market::TimestampToDayNumber(dayBefore)), 1)
        << "the day before the listing is read from the cache again and again";
    CloseAndExpectCleanExit(win);
  }
};

TEST_F(ListingInMidDay, DayBeforeAnsweredWithADayWithoutTrading) {
  Run(fakehub::Instrument::DayBeforeListing::kDayWithoutTrading);
}

TEST_F(ListingInMidDay, DayBeforeAnsweredWithATradeBeforeTheListedStart) {
  Run(fakehub::Instrument::DayBeforeListing::kTradeBeforeTheStart);
}

// An exchange that opens within the minute: the hub has nothing of today before then. The past
// is asked for and shown at once, the live poll runs before the first trade and goes on after
// it, and the connection is never dropped.
TEST_F(EndToEnd, TodayNotTradedYetShowsThePastAndPollsUntilTheOpening) {
  const int64_t started = NowMs();
  std::vector<fakehub::Instrument> instruments = fakehub::DefaultInstruments();
  fakehub::Instrument& stock = instruments[0];  // the terminal's default instrument
  ASSERT_EQ(stock.stock.String(), kStock);
  // From today's 00:00 to the full minute 20 to 80 s from now; across midnight, all of today.
  stock.closed_from_ms = DayOf(started);
  stock.opens_ms = ((started + 20'000) / kMinuteMs + 1) * kMinuteMs;
  hub_.SetInstruments(instruments);
  ASSERT_NO_FATAL_FAILURE(Prepare());

  const int64_t today = DayOf(started);
  ASSERT_NO_FATAL_FAILURE(StartAndShowChart(LeftEdge(started), today, 500, 300));
  const uint64_t win = win_;
  const auto polls = [&] { return Requests(assethub::PacketClientUpdate).size(); };
  ASSERT_LT(NowMs(), stock.opens_ms) << "the chart came after the opening";
  EXPECT_GT(polls(), 0u) << "no poll before the first trade\n" << Log();
  std::this_thread::sleep_for(std::chrono::milliseconds(stock.opens_ms - NowMs()));
  const size_t atOpening = polls();
  std::this_thread::sleep_for(3s);
  EXPECT_GE(polls(), atOpening + 2) << "the poll stopped\n" << Log();

  std::map<int64_t, int> asked;
  for (const auto& p : Requests(assethub::PacketClientHistory)) ++asked[p.T];
  // Each day once, from today back to the one holding the left edge, or the day before it
  // while the edge lies in its day's first minute (a day covers only an edge after its start).
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked, EachOnce(asked.begin()->first, today)) << AskedDays();
  EXPECT_GE(asked.begin()->first, DayOf(LeftEdge(started) - 2 * kMinuteMs)) << AskedDays();
  std::set<uint64_t> sessions;
  for (const auto& r : hub_.Requests()) sessions.insert(r.session);
  EXPECT_EQ(sessions.size(), 1u) << "the connection was dropped\n" << Log();
  EXPECT_EQ(Log().find("DISCONNECT"), std::string::npos) << Log();
  CloseAndExpectCleanExit(win);
}

}  // namespace
