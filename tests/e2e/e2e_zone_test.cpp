// The level zone as a user sets it: "Z" and "X" over the chart mark its two edges, and the
// terminal draws the edges and the zone's levels and keeps them in the instrument's file.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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
  // The window's own smart levels (on at a first start, light yellow) may lie on the zone's
  // levels and hide them: "L" turns them off, so what the zone draws is all that is drawn.
  ASSERT_TRUE(display_.Key("l"));
  ASSERT_TRUE(WaitUntil(
      [&] {
        return ReadFile(dir_ + "/quilmon_config_w_1.json").find("\"l_level_smart\": false") !=
               std::string::npos;
      },
      15s))
      << Log();
  // The zone's colour, also where a thin line or a letter blends it with the background: red
  // well above green, green well above blue (candles are pure red or green).
  const auto orange = [](Rgb p) {
    return p.r >= 90 && p.g * 4 >= p.r && p.g * 5 <= p.r * 3 && p.b * 3 <= p.r;
  };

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
  size_t longestLabel = 0;
  for (const auto& l : z.ZoneItems) {
    EXPECT_GE(l.SmartTS, z.LeftZoneI - kMinuteMs);
    EXPECT_LE(l.SmartTS, z.RightZoneI);
    longestLabel = std::max(longestLabel, ext::PriceToString(l.SmartPrice).size() + l.Name.size());
  }

  // Drawn where the saved zone says, in the window the served minutes give: each edge a
  // column from the bottom of the chart to its top at its saved time; each level a line on the
  // row of its saved price, from its saved time to the labels at the right edge, as much of it
  // as its dash pattern draws.
  const int labelsFrom = kChartX1 - 11 * static_cast<int>(longestLabel) - 8;
  int edges[2] = {0, 0};
  std::vector<double> covered(z.ZoneItems.size(), 0);
  e2e::Image img;
  const bool drawn = WaitUntil(
      [&] {
        const int64_t now = NowMs();
        img = Screenshot();
        if (NowMs() / kMinuteMs != now / kMinuteMs) return false;  // the window moved meanwhile
        const ChartMap m = ChartMapAt(now, kRange);
        bool ok = true;
        for (int i = 0; i < 2; ++i) {
          const int x = m.X(i == 0 ? z.LeftZoneI : z.RightZoneI);
          edges[i] = img.Count(x - 2, kChartY0, x + 3, kChartY1, orange);
          ok = ok && edges[i] > 400;
        }
        for (size_t i = 0; i < z.ZoneItems.size(); ++i) {
          const passet::SmartLevelItem& l = z.ZoneItems[i];
          const int y = m.Y(l.SmartPrice);
          // The last price's dashed line lies in front of the levels.
          if (std::abs(y - m.Y(m.lastClose)) <= 3) {
            covered[i] = -1;
            continue;
          }
          const int x0 = m.X(l.SmartTS) + 2;
          int columns = 0, hit = 0;
          for (int x = x0; x < labelsFrom; ++x, ++columns) {
            if (img.Count(x, y - 3, x + 1, y + 4, orange) > 0) ++hit;
          }
          covered[i] = columns > 0 ? static_cast<double>(hit) / columns : 0;
          const double pattern = l.IsDash ? l.Segment / (l.Segment + l.Gap) : 1.0;
          // A dash of two pixels blends with the background where it falls between pixels.
          ok = ok && columns > 100 && covered[i] >= 0.4 * pattern;
        }
        return ok;
      },
      15s);
  RecordProperty("zone_edge_left_pixels", edges[0]);
  RecordProperty("zone_edge_right_pixels", edges[1]);
  std::ostringstream levels;
  for (size_t i = 0; i < covered.size(); ++i) {
    levels << z.ZoneItems[i].Name << " at " << z.ZoneItems[i].SmartPrice << " covers " << covered[i]
           << "; ";
  }
  RecordProperty("zone_levels", levels.str());
  if (!drawn) img.SavePpm(dir_ + "/zone.ppm");
  EXPECT_TRUE(drawn) << "edges " << edges[0] << " " << edges[1] << ", levels: " << levels.str()
                     << "screenshot: " << dir_ << "/zone.ppm";

  CloseAndExpectCleanExit(win);
}

}  // namespace
