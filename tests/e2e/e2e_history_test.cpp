// An instrument listed before its first trade: the hub lists it three days back but has candles
// for the last ten hours only. The back-fill asks each day once, stops at the first day without
// data, and the analysis is built from what there is: the zone keys save the zone's levels.
#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "e2e_harness.h"

namespace {

using namespace e2e;

TEST_F(EndToEnd, InstrumentListedBeforeItsFirstTradeGetsItsAnalysis) {
  constexpr int64_t kHour = 3'600'000;
  constexpr int64_t kRange = 36 * kHour;  // the default window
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

  // "Z" and "X" over the served hours mark a zone; its levels are made from the analysis and
  // saved only once the analysis holds the instrument's history.
  const auto xAt = [&](int64_t t) {
    return static_cast<int>((t - LeftEdge(NowMs(), kRange)) * kChartX1 / kRange);
  };
  display_.PointerTo(win, xAt(started - 8 * kHour), 300);
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(display_.Key("z"));
  std::this_thread::sleep_for(300ms);
  display_.PointerTo(win, xAt(started - kHour), 300);
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(display_.Key("x"));
  std::optional<passet::FileRecord> rec;
  const bool saved = WaitUntil(
      [&] {
        rec = InstrumentPrefs(dir_);
        return rec && rec->SmartLevelZone.ON && !rec->SmartLevelZone.ZoneItems.empty();
      },
      15s);
  EXPECT_TRUE(saved) << "the zone's levels were never saved: the analysis has no history\n"
                     << AskedDays() << Log();

  // No day was asked for twice, none after the day without data, and nothing more follows.
  std::this_thread::sleep_for(3s);
  std::map<int64_t, int> asked;
  for (const auto& p : Requests(assethub::PacketClientHistory)) ++asked[p.T];
  std::map<int64_t, int> want;
  for (int64_t d = lastAsked; d <= today; d += kDayMs) want[d] = 1;
  EXPECT_EQ(asked, want) << AskedDays();

  CloseAndExpectCleanExit(win);
}

}  // namespace
