// The level zone as a user sets it: "Z" and "X" over the chart mark its two edges, and the
// terminal draws the edges and the zone's levels and keeps them in the instrument's file.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "e2e_harness.h"

namespace {

using namespace e2e;

TEST_F(EndToEnd, ZoneKeysDrawAndSaveTheZonesLevels) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  // The default window of 36 hours.
  constexpr int64_t kRange = 36 * 3'600'000LL;
  const int64_t started = NowMs();
  ASSERT_NO_FATAL_FAILURE(StartAndShowChart(LeftEdge(started), DayOf(started), 500, 300));
  const uint64_t win = win_;
  std::this_thread::sleep_for(1s);  // the last history reply and the rebuild reach the chart
  // The zone's colour, also where a thin line or a letter blends it with the background: red
  // well above green, green well above blue (candles are pure red or green, the window's own
  // levels yellow).
  const auto orange = [](Rgb p) {
    return p.r >= 90 && p.g * 4 >= p.r && p.g * 5 <= p.r * 3 && p.b * 3 <= p.r;
  };
  const int before = Screenshot().Count(0, kChartY0, kChartX1, kChartY1, orange);

  // "Z" at a third of the chart, "X" at two thirds: twelve hours of served minutes.
  constexpr int kLeftX = kChartX1 / 3, kRightX = 2 * kChartX1 / 3;
  display_.PointerTo(win, kLeftX, 300);
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(display_.Key("z"));
  std::this_thread::sleep_for(300ms);
  display_.PointerTo(win, kRightX, 300);
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(display_.Key("x"));
  display_.PointerTo(win, 30, 40);  // the crosshair away from the edges

  // Saved with its levels: the three strongest runs and the two pair levels between them.
  std::optional<passet::FileRecord> rec;
  ASSERT_TRUE(WaitUntil(
      [&] {
        rec = InstrumentPrefs(dir_);
        return rec && rec->SmartLevelZone.ON && !rec->SmartLevelZone.ZoneItems.empty();
      },
      15s))
      << Log();
  const passet::SmartLevelZone& z = rec->SmartLevelZone;
  const int64_t left = LeftEdge(NowMs());
  const auto timeAt = [&](int x) { return left + kRange * x / kChartX1; };
  EXPECT_NEAR(static_cast<double>(z.LeftZoneI), static_cast<double>(timeAt(kLeftX)),
              static_cast<double>(10 * kMinuteMs));
  EXPECT_NEAR(static_cast<double>(z.RightZoneI), static_cast<double>(timeAt(kRightX)),
              static_cast<double>(10 * kMinuteMs));
  ASSERT_EQ(z.ZoneItems.size(), 5u);
  EXPECT_EQ(z.ZoneItems[0].Name, " HI-Liq");
  EXPECT_EQ(z.ZoneItems[4].Name.substr(0, 2), " P");
  for (const auto& l : z.ZoneItems) {
    EXPECT_GE(l.SmartTS, z.LeftZoneI - kMinuteMs);
    EXPECT_LE(l.SmartTS, z.RightZoneI);
  }

  // Drawn: both edges from the bottom of the chart to its top, and the levels' lines and
  // labels in the same colour right of the left edge; little of it was there before.
  int edges[2] = {0, 0};
  int levels = 0;
  const bool drawn = WaitUntil(
      [&] {
        const e2e::Image img = Screenshot();
        edges[0] = img.Count(kLeftX - 2, kChartY0, kLeftX + 3, kChartY1, orange);
        edges[1] = img.Count(kRightX - 2, kChartY0, kRightX + 3, kChartY1, orange);
        levels = img.Count(kLeftX + 4, kChartY0, kChartX1, kChartY1, orange) - edges[1];
        return edges[0] > 400 && edges[1] > 400 && levels > 500 + before;
      },
      10s);
  RecordProperty("zone_edge_left_pixels", edges[0]);
  RecordProperty("zone_edge_right_pixels", edges[1]);
  RecordProperty("zone_level_pixels", levels);
  RecordProperty("orange_pixels_before", before);
  EXPECT_TRUE(drawn) << "edges " << edges[0] << " " << edges[1] << " levels " << levels
                     << " before " << before;

  CloseAndExpectCleanExit(win);
}

}  // namespace
