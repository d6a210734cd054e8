// A numeric field of the menu edited from the keyboard: a click on the first moving average's
// depth, two keys and Return change the setting in the instrument's preference file, which every
// key of that field writes.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "client/passet/passet.h"
#include "client/passet/passet_file.h"
#include "e2e_harness.h"
#include "modules/ui/col/col.h"
#include "x_display.h"

namespace {

using namespace e2e;

// The first moving average's settings as the terminal last wrote them.
std::optional<passet::DmaPref> StoredDma1(const std::string& dir) {
  const auto rec = InstrumentPrefs(dir);
  if (!rec || !rec->WPref) return std::nullopt;
  return rec->WPref->Dma1;
}

TEST_F(EndToEnd, MovingAverageDepthTypedIntoItsMenuField) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  // Seeded: the first moving average shown at one day, smart levels off, so the column's rows
  // are known: the two forecasts, smart levels, the zone, predictions, impulses, then the
  // average's toggle (row 7) and its depth field (row 8).
  {
    passet::FileRecord rec;
    rec.WPref = passet::NewDmaPref();
    rec.WPref->Dma1.On = true;
    ASSERT_NO_FATAL_FAILURE(SeedInstrument(rec));
  }
  {
    std::ofstream settings(dir_ + "/quilmon_config_w_1.json");
    settings << "{\n  \"l_level_smart\": false,\n  \"smart_level_tf\": 1,\n"
                "  \"smart_level_tf_mult\": 60000\n}\n";
  }

  const int64_t started = NowMs();
  ASSERT_NO_FATAL_FAILURE(StartTerminal());
  ASSERT_TRUE(WaitForHistory(LeftEdge(started), DayOf(started))) << AskedDays() << Log();
  ASSERT_NO_FATAL_FAILURE(FindTerminalWindow(30s));
  const uint64_t win = win_;

  // The menu's units at the window's display factor; the column follows "ASSETS", the empty
  // base column, "TIMEFRAME" and "MODES". The menu view starts below the 20 D status bar.
  const double D = Screenshot().width / 1200.0;
  const double W = 10.5 * D, S = 19 * D, H = 18 * D, G = 8 * D;
  const double x = G + 10 * W + G + 12 * W + G + 10 * W + G + 16 * W + G;
  const double menuTop = 20 * D;
  const int x0 = static_cast<int>(x) + 2, x1 = static_cast<int>(x + 16 * W) - 2;
  auto rowBand = [&](int row) {
    const int y0 = static_cast<int>(menuTop + row * S) + 2;
    return std::pair{y0, static_cast<int>(menuTop + row * S + H) - 2};
  };
  auto rowShows = [&](int row, col::Color c) {
    const auto [y0, y1] = rowBand(row);
    const int area = (x1 - x0) * (y1 - y0);
    return Screenshot().Count(x0, y0, x1, y1, [&](Rgb p) { return Near(p, c, 3); }) > area / 3;
  };
  ASSERT_TRUE(WaitUntil([&] { return rowShows(7, col::Accent); }, 30s))
      << "the average's toggle is not drawn on\n"
      << Log();
  ASSERT_TRUE(rowShows(8, col::PanelDark));

  // The click starts editing: the field is emptied (and saved) and turns copper.
  const auto [fy0, fy1] = rowBand(8);
  display_.PointerTo(win, static_cast<int>(x + 8 * W), (fy0 + fy1) / 2);
  std::this_thread::sleep_for(100ms);
  display_.Button(1, true);
  display_.Button(1, false);
  auto fileHolds = [&](const std::string& text, int64_t minutes) {
    return WaitUntil(
        [&] {
          const auto d = StoredDma1(dir_);
          return d && d->DepthStr == text && d->DepthMin == minutes;
        },
        10s);
  };
  ASSERT_TRUE(fileHolds("", 1440)) << Log();
  EXPECT_TRUE(WaitUntil([&] { return rowShows(8, col::Copper); }, 5s));

  // Every key writes the file; Return confirms the depth and ends the editing.
  ASSERT_TRUE(display_.Key("2"));
  ASSERT_TRUE(fileHolds("2", 1440)) << Log();
  ASSERT_TRUE(display_.Key("d"));
  ASSERT_TRUE(fileHolds("2D", 1440)) << Log();
  ASSERT_TRUE(display_.Key("Return"));
  ASSERT_TRUE(fileHolds("2D", 2880)) << Log();
  EXPECT_TRUE(WaitUntil([&] { return rowShows(8, col::PanelDark); }, 5s));
  EXPECT_TRUE(StoredDma1(dir_)->On);

  CloseAndExpectCleanExit(win);
}

}  // namespace
