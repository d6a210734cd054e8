// Picking an instrument in the menu: a click on another exchange, then on one of its bases, makes
// the terminal load and follow that instrument.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "core/market/dayfile.h"
#include "core/market/stock.h"
#include "datahub/assethub/assethub.h"
#include "e2e_harness.h"
#include "modules/ui/col/col.h"
#include "x_display.h"

namespace {

using namespace e2e;

// The hub's one instrument of the exchange BINANCE.
constexpr const char* kPicked = "BINANCE_FU_BTC_USDT";

TEST_F(EndToEnd, MenuClickSwitchesTheInstrument) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  const int64_t started = NowMs();
  ASSERT_NO_FATAL_FAILURE(StartTerminal());
  const int64_t today = DayOf(started);
  // Polling the default instrument: the list has arrived and the menu shows it.
  ASSERT_TRUE(WaitUntil([&] { return !Requests(assethub::PacketClientUpdate).empty(); }, 30s))
      << Log();
  ASSERT_NO_FATAL_FAILURE(FindTerminalWindow());
  const uint64_t win = win_;

  // Menu units at display factor 1: rows 19 apart, columns 8 apart, 10.5 a character; the menu
  // view starts 20 pixels down, under the status bar.
  constexpr int kMenuTop = 20;
  auto isMid = [](Rgb p) { return Near(p, col::PanelMid, 3); };
  auto isAccent = [](Rgb p) { return Near(p, col::Accent, 3); };
  // The exchanges in byte order, the indices after them: BINANCE is the first row, under the
  // sort, statistics and exchange headings (11 rows and two gaps).
  const int exchangeY = kMenuTop + 11 * 19 + 2 * 10;
  // The first passes after the list may come late on a busy machine.
  e2e::Image img;
  EXPECT_TRUE(WaitUntil(
      [&] {
        img = Screenshot();
        return img.Count(12, exchangeY + 2, 110, exchangeY + 16, isMid) > 400;
      },
      10s))
      << "no BINANCE row";
  display_.PointerTo(win, 40, exchangeY + 9);
  std::this_thread::sleep_for(100ms);
  display_.Button(1, true);
  display_.Button(1, false);

  // BINANCE lists one base, BTC, in the first base column; the filter's base is still BTC, so it
  // shows selected.
  const int baseX = 8 + 105 + 8;
  const int baseY = kMenuTop + 19;
  ASSERT_TRUE(WaitUntil(
      [&] {
        return Screenshot().Count(baseX + 4, baseY + 2, baseX + 120, baseY + 16, isAccent) > 600;
      },
      10s))
      << "the BINANCE bases are not shown\n"
      << Log();
  // Before the switch, the status bar's name ends where the default instrument's does.
  const std::string before = market::NewStock(kStock).DescriptionName();
  const std::string after = market::NewStock(kPicked).DescriptionName();
  ASSERT_GT(after.size(), before.size());
  const int oldRight = 10 + static_cast<int>(static_cast<double>(before.size()) * 10.5);
  const int newRight = 10 + static_cast<int>(static_cast<double>(after.size()) * 10.5);
  EXPECT_EQ(Screenshot().Count(oldRight + 2, 0, newRight - 2, 20, isAccent), 0);

  display_.PointerTo(win, baseX + 40, baseY + 9);
  std::this_thread::sleep_for(100ms);
  display_.Button(1, true);
  display_.Button(1, false);

  // ---- the hub is asked for the picked instrument's history, then polled for it ----
  auto historyDays = [&] {
    std::set<int64_t> days;
    for (const auto& p : Requests(assethub::PacketClientHistory)) {
      if (p.S.String() == kPicked) days.insert(p.T);
    }
    return days;
  };
  ASSERT_TRUE(WaitUntil([&] { return historyDays().count(today) != 0; }, 30s)) << Log();
  ASSERT_TRUE(WaitUntil(
      [&] {
        const auto polls = Requests(assethub::PacketClientUpdate);
        return !polls.empty() && polls.back().S.String() == kPicked;
      },
      30s))
      << Log();
  // The chart's window reaches back into earlier days: they are asked for too.
  ASSERT_TRUE(WaitUntil([&] { return historyDays().size() >= 2; }, 30s)) << Log();

  // ---- complete past days are in its cache folder ----
  const std::string cache = dir_ + "/cache/" + kPicked + "/";
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (const int64_t d : historyDays()) {
          if (d < today && !fs::exists(cache + market::TimestampToDayNumber(d))) return false;
        }
        return true;
      },
      30s))
      << Log();
  ASSERT_NO_FATAL_FAILURE(ExpectCachedDays(kPicked, historyDays(), started));

  // ---- the status bar names it: its longer name widens the name button (its row takes a
  // smaller font where it does not fit the window, so the button may end short of newRight) ----
  ASSERT_TRUE(WaitUntil(
      [&] { return Screenshot().Count(oldRight + 2, 2, oldRight + 8, 18, isAccent) > 30; }, 10s))
      << Log();
  img = Screenshot();
  EXPECT_EQ(img.Count(newRight + 2, 0, newRight + 10, 20, isAccent), 0);

  CloseAndExpectCleanExit(win);
}

}  // namespace
