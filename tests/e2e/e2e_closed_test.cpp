// An instrument closed since the evening of the day before yesterday, whose hub answers each live
// poll with the newest minutes it holds, the last ones before the close: the days without trading
// are walked, the last traded day is asked for once, stored whole and cached, and a restart in
// the same folder takes it from the cache.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/market/dayfile.h"
#include "e2e_harness.h"

namespace {

using namespace e2e;

constexpr int64_t kHour = 3'600'000;

TEST_F(EndToEnd, ClosedInstrumentPolledForItsNewestMinutesKeepsItsLastTradedDay) {
  const int64_t today = DayOf(NowMs());
  const int64_t lastTraded = today - 2 * kDayMs;
  std::vector<fakehub::Instrument> instruments = fakehub::DefaultInstruments();
  fakehub::Instrument& stock = instruments[0];  // the terminal's default instrument
  ASSERT_EQ(stock.stock.String(), kStock);
  stock.closed_from_ms = lastTraded + 16 * kHour;
  stock.opens_ms = today + 2 * kDayMs;
  stock.polled_while_closed = fakehub::Instrument::PolledWhileClosed::kNewestMinutes;
  hub_.SetInstruments(instruments);
  ASSERT_NO_FATAL_FAILURE(Prepare());

  const std::vector<market::Candle> served = fakehub::CandleGen(stock).Day(lastTraded, NowMs());
  ASSERT_EQ(served.size(), static_cast<size_t>(16 * 60));
  const std::string file =
      dir_ + "/cache/" + kStock + "/" + market::TimestampToDayNumber(lastTraded);
  const auto cachedWhole = [&] {
    const auto cached = market::LoadCandlesSlice(file);
    return !cached.err && cached.value == served;
  };
  const auto asked = [&](int64_t day) {
    int n = 0;
    for (const auto& p : Requests(assethub::PacketClientHistory)) n += p.T == day ? 1 : 0;
    return n;
  };
  const auto polls = [&] { return Requests(assethub::PacketClientUpdate).size(); };

  for (const bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "a restart in the same folder" : "the first start");
    ASSERT_NO_FATAL_FAILURE(StartTerminal());
    ASSERT_NO_FATAL_FAILURE(FindTerminalWindow());
    if (!restart) {
      EXPECT_TRUE(WaitUntil(cachedWhole, 30s)) << "the last traded day is not cached whole\n"
                                               << AskedDays() << Log();
    }
    // Yesterday, without data, is asked for at each start; the back-fill goes on from its answer
    // within a few polls, each answered with the newest minutes.
    ASSERT_TRUE(WaitUntil([&] { return asked(today - kDayMs) == (restart ? 2 : 1); }, 30s))
        << AskedDays() << Log();
    const size_t polled = polls();
    ASSERT_TRUE(WaitUntil([&] { return polls() >= polled + 3; }, 10s)) << Log();
    EXPECT_TRUE(cachedWhole());
    EXPECT_EQ(asked(lastTraded), 1) << AskedDays();
    CloseAndExpectCleanExit(win_);
  }
}

}  // namespace
