// The terminal started again and again in one folder, its cache and preferences kept: each start
// draws the analysis, whatever order the hub's first replies reach it in.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "e2e_harness.h"

namespace {

using namespace e2e;

// Pixels of the smart levels (on by default): their lines and names in light yellow, dimmed over
// the dark chart by each level's strength, so judged by the colour's hue at any brightness.
int LevelPixels(const e2e::Image& img) {
  const col::Color y = col::LightYellow;
  return img.Count(0, kChartY0, kChartX1, kChartY1, [&y](Rgb p) {
    return p.r >= 60 && std::abs(p.r - p.g) <= 8 && std::abs(p.b * y.R - p.r * y.B) <= 12 * y.R;
  });
}

TEST_F(EndToEnd, RestartsInOneFolderDrawTheAnalysisEachTime) {
  constexpr int kStarts = 4;
  ASSERT_NO_FATAL_FAILURE(Prepare());
  const int64_t started = NowMs();
  ASSERT_NO_FATAL_FAILURE(StartAndShowChart(LeftEdge(started), DayOf(started), 500, 300));
  size_t asked = 0;  // history requests before the current start
  for (int start = 1;; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    int levels = 0;
    const bool drawn = WaitUntil([&] { return (levels = LevelPixels(Screenshot())) > 100; }, 10s);
    RecordProperty("level_pixels_" + std::to_string(start), levels);
    if (!drawn) Screenshot().SavePpm(dir_ + "/start" + std::to_string(start) + ".ppm");
    EXPECT_TRUE(drawn) << "no smart levels drawn, " << levels << " pixels\n"
                       << AskedDays() << Log();
    if (start > 1) {
      // Only what no earlier start could cache: days not over when first asked for.
      const auto requests = Requests(assethub::PacketClientHistory);
      for (size_t i = asked; i < requests.size(); ++i) {
        EXPECT_GE(requests[i].T, DayOf(started)) << AskedDays();
      }
    }
    ASSERT_NO_FATAL_FAILURE(CloseAndExpectCleanExit(win_));
    if (start == kStarts) break;

    // The next start in the same folder, with the cache and the preferences this one left.
    asked = Requests(assethub::PacketClientHistory).size();
    ASSERT_NO_FATAL_FAILURE(StartTerminal());
    ASSERT_TRUE(
        WaitUntil([&] { return Requests(assethub::PacketClientHistory).size() > asked; }, 30s))
        << Log();
    ASSERT_NO_FATAL_FAILURE(FindTerminalWindow());
    display_.PointerTo(win_, 500, 300);
    ASSERT_TRUE(
        WaitUntil([&] { return CandlesIn(Screenshot(), 0, kChartY0, kChartX1, kChartY1); }, 15s))
        << Log();
  }
}

}  // namespace
