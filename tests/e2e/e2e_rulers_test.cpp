// The ruler tool as a user meets it: "R", a move of the mouse and "R" again draw a ruler, which
// the instrument's preference file then holds and the chart shows; "E" removes it from both.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "client/passet/passet_file.h"
#include "e2e_harness.h"
#include "x_display.h"

namespace {

using namespace e2e;

TEST_F(EndToEnd, RulerKeysDrawSaveAndRemoveARuler) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  // The chart's lowest sixth holds only the volume bars, so a ruler ending there has its yellow
  // text on a patch that nothing else draws yellow.
  constexpr int kFromX = 300, kFromY = 300, kToX = 600, kToY = 600;
  const int64_t started = NowMs();
  ASSERT_NO_FATAL_FAILURE(StartAndShowChart(LeftEdge(started), DayOf(started), kFromX, kFromY));
  const uint64_t win = win_;
  const auto yellowNearTheEnd = [&] {
    return Screenshot().Count(kToX - 200, kToY - 30, kToX + 2, kChartY1, [](Rgb p) {
      return p.r > 120 && p.g > 120 && p.b < 60 && std::abs(p.r - p.g) < 40;
    });
  };
  const int before = yellowNearTheEnd();
  RecordProperty("yellow_before", before);

  // ---- "R" at one point, a move, "R" at another: one ruler, written at the second press ----
  display_.PointerTo(win, kFromX, kFromY);
  std::this_thread::sleep_for(300ms);  // the crosshair takes the position before the key
  ASSERT_TRUE(display_.Key("r"));
  display_.PointerTo(win, (kFromX + kToX) / 2, (kFromY + kToY) / 2);
  display_.PointerTo(win, kToX, kToY);
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(display_.Key("r"));
  ASSERT_TRUE(WaitUntil(
      [&] {
        const auto rec = InstrumentPrefs(dir_);
        return rec && rec->RulersDraw.size() == 1;
      },
      10s))
      << Log();
  const passet::RulerDraw ruler = InstrumentPrefs(dir_)->RulersDraw[0];
  EXPECT_EQ(ruler.ID, 1);
  EXPECT_FALSE(ruler.IsAuto);
  EXPECT_GT(ruler.Line.Target.X, ruler.Line.Origin.X) << "drawn rightwards";
  EXPECT_LT(ruler.Line.Target.Y, ruler.Line.Origin.Y) << "and downwards";

  // ---- the chart shows its line and its text below its end ----
  int shown = 0;
  EXPECT_TRUE(WaitUntil([&] { return (shown = yellowNearTheEnd()) >= before + 80; }, 10s))
      << "yellow pixels near the ruler's end: " << shown << ", before: " << before;
  RecordProperty("yellow_with_ruler", shown);

  // ---- "E" removes it from the file and the chart ----
  ASSERT_TRUE(display_.Key("e"));
  ASSERT_TRUE(WaitUntil(
      [&] {
        const auto rec = InstrumentPrefs(dir_);
        return rec && rec->RulersDraw.empty();
      },
      10s))
      << Log();
  int after = 0;
  EXPECT_TRUE(WaitUntil([&] { return (after = yellowNearTheEnd()) <= before + 20; }, 10s))
      << "yellow pixels after removal: " << after << ", before: " << before;
  RecordProperty("yellow_after_removal", after);
}

}  // namespace
