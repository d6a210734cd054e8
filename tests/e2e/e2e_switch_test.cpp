// A pick in the menu's ASSETS on a first start while a past day's history is on its way from a
// slow hub: the shown instrument clicked, or another one and straight back. The reply to the
// request made before the pick changes nothing: today's candles are drawn, the back-fill goes on
// to the view's left edge and yesterday is cached whole.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/market/dayfile.h"
#include "e2e_harness.h"

namespace {

using namespace e2e;

constexpr int64_t kPastDelayMs = 4'000;
// The menu's first base column at display factor 1: on a first start it lists the default
// instrument's exchange, BTC first (selected, its four statistics rows under it), then ETH.
constexpr int kBaseX = 8 + 105 + 8 + 40;
constexpr int kBtcY = 20 + 19 + 9;
constexpr int kEthY = 20 + 19 + 4 * 19 + 18 + 10 + 9;
constexpr const char* kOther = "INDEXCME_SP_ETH_USD";

class PickWhileLoading : public EndToEnd {
 protected:
  // The history requests for stock, in order.
  std::vector<int64_t> Asked(const std::string& stock) const {
    std::vector<int64_t> out;
    for (const auto& p : Requests(assethub::PacketClientHistory)) {
      if (p.S.String() == stock) out.push_back(p.T);
    }
    return out;
  }

  void Click(int x, int y) {
    display_.PointerTo(win_, x, y);
    std::this_thread::sleep_for(100ms);
    display_.Button(1, true);
    display_.Button(1, false);
  }

  // away: another instrument picked first; inTurn: the hub answers one request at a time, so
  // the replies to the requests after the past day's wait behind it.
  void Run(bool away, bool inTurn) {
    hub_.SetPastHistoryDelay(kPastDelayMs, inTurn);
    ASSERT_NO_FATAL_FAILURE(Prepare());
    const int64_t today = DayOf(NowMs());
    const int64_t yesterday = today - kDayMs;
    ASSERT_NO_FATAL_FAILURE(StartTerminal());
    ASSERT_NO_FATAL_FAILURE(FindTerminalWindow());
    ASSERT_TRUE(WaitUntil(
        [&] {
          const std::vector<int64_t> asked = Asked(kStock);
          return asked.size() >= 2 && asked[1] == yesterday;
        },
        30s))
        << AskedDays() << Log();
    const auto yesterdayAsked = Clock::now();
    std::this_thread::sleep_for(1s);
    if (away) {
      Click(kBaseX, kEthY);
      ASSERT_TRUE(WaitUntil([&] { return !Asked(kOther).empty(); }, 3s)) << "ETH was not picked\n"
                                                                         << AskedDays() << Log();
    }
    const size_t before = Asked(kStock).size();
    Click(kBaseX, kBtcY);
    ASSERT_TRUE(WaitUntil([&] { return Asked(kStock).size() > before; }, 3s))
        << "BTC was not picked\n"
        << AskedDays() << Log();
    ASSERT_LT(Clock::now() - yesterdayAsked, std::chrono::milliseconds(kPastDelayMs))
        << "the pick came after yesterday's reply";

    // ---- the hub: from the pick on, each day from today back to the view's left edge is asked
    // for once, and yesterday's reply is cached whole ----
    std::vector<fakehub::Instrument> instruments = fakehub::DefaultInstruments();
    ASSERT_EQ(instruments[0].stock.String(), kStock);
    const std::string file =
        dir_ + "/cache/" + kStock + "/" + market::TimestampToDayNumber(yesterday);
    const auto cachedWhole = [&] {
      const auto cached = market::LoadCandlesSlice(file);
      return !cached.err &&
             cached.value == fakehub::CandleGen(instruments[0]).Day(yesterday, NowMs());
    };
    const auto askedSincePick = [&] {
      const std::vector<int64_t> all = Asked(kStock);
      std::map<int64_t, int> out;
      for (size_t i = before; i < all.size(); ++i) ++out[all[i]];
      return out;
    };
    const auto backFilled = [&] {
      const std::map<int64_t, int> asked = askedSincePick();
      for (int64_t d = DayOf(LeftEdge(NowMs())); d <= DayOf(NowMs()); d += kDayMs) {
        if (asked.count(d) == 0) return false;
      }
      return true;
    };
    EXPECT_TRUE(WaitUntil([&] { return backFilled() && cachedWhole(); }, 30s))
        << "the back-fill stopped or yesterday is not cached whole\n"
        << AskedDays() << Log();
    // The reply to the request made before the pick came before the one cached: a second on,
    // no day was asked for twice.
    std::this_thread::sleep_for(1s);
    for (const auto& [day, n] : askedSincePick()) {
      EXPECT_EQ(n, 1) << market::TimestampToDayNumber(day) << "\n" << AskedDays();
    }
    EXPECT_TRUE(cachedWhole());

    // ---- the window: today's candles, from its start (or the left edge) to now, in every half
    // hour of the chart ----
    display_.PointerTo(win_, 1150, 600);
    ASSERT_NO_FATAL_FAILURE(CloseMenu());
    std::this_thread::sleep_for(500ms);
    const int64_t now = NowMs();
    const ChartMap m = ChartMapAt(now);
    const e2e::Image img = Screenshot();
    const auto candle = [](Rgb p) {
      return (p.g >= 40 && p.r < 16 && p.b < 16) || (p.r >= 40 && p.g < 16 && p.b < 16);
    };
    constexpr int64_t kSlice = 30 * kMinuteMs;
    for (int64_t t = std::max(DayOf(now), m.left); t + kSlice <= now - 2 * kMinuteMs; t += kSlice) {
      EXPECT_GT(img.Count(m.X(t), kChartY0, m.X(t + kSlice), kChartY1, candle), 20)
          << "no candles drawn from " << t << "\n"
          << Log();
    }
    CloseAndExpectCleanExit(win_);
  }
};

TEST_F(PickWhileLoading, TheShownInstrumentPickedHubAnswersInTurn) { Run(false, true); }

TEST_F(PickWhileLoading, AnotherPickedAndStraightBackHubAnswersInTurn) { Run(true, true); }

TEST_F(PickWhileLoading, TheShownInstrumentPickedLaterRepliesFirst) { Run(false, false); }

TEST_F(PickWhileLoading, AnotherPickedAndStraightBackLaterRepliesFirst) { Run(true, false); }

}  // namespace
