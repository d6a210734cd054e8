// Both forecasts' tunings on a first start's window, in the default window: they find nothing
// (or cannot start) and say so over the chart, whole, apart from the impulse series' total, and
// the menu's Step and Depth stay those the notes name.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include "client/passet/passet_file.h"
#include "client/pglobal/pglobal_file.h"
#include "e2e_harness.h"
#include "modules/ui/col/col.h"
#include "x_display.h"

namespace {

using namespace e2e;

// The pixels of a colour in the chart that have it all around them, and their bounds.
struct Patch {
  int n = 0;
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  bool Meets(const Patch& o) const { return x0 <= o.x1 && o.x0 <= x1 && y0 <= o.y1 && o.y0 <= y1; }
};

Patch SolidIn(const e2e::Image& img, col::Color c) {
  Patch p;
  for (int y = kChartY0; y < std::min(kChartY1, img.height - 1); ++y) {
    for (int x = 1; x < std::min(kChartX1, img.width - 1); ++x) {
      bool solid = true;
      for (int dy = -1; dy <= 1 && solid; ++dy) {
        for (int dx = -1; dx <= 1 && solid; ++dx) solid = Near(img.At(x + dx, y + dy), c, 3);
      }
      if (!solid) continue;
      ++p.n;
      p.x0 = std::min(p.x0, x);
      p.x1 = std::max(p.x1, x);
      p.y0 = std::min(p.y0, y);
      p.y1 = std::max(p.y1, y);
    }
  }
  return p;
}

TEST_F(EndToEnd, ForecastTuningNotesShowWholeOnAFirstStart) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  const int64_t started = NowMs();
  ASSERT_NO_FATAL_FAILURE(StartTerminal());
  ASSERT_TRUE(WaitForHistory(LeftEdge(started), DayOf(started))) << AskedDays() << Log();
  ASSERT_NO_FATAL_FAILURE(FindTerminalWindow(30s));

  // The menu of a first start: the middle of the indicator column (five gaps of 8 and, with
  // ASSETS, the base column, TIMEFRAME and MODES before it and half its own width, 56
  // characters of 10.5 px), rows of 19 px under the 20 px bar.
  const auto row = [](int r) { return std::pair<int, int>{5 * 8 + 56 * 21 / 2, 20 + r * 19 + 9}; };
  const auto click = [&](std::pair<int, int> at) {
    display_.PointerTo(win_, at.first, at.second);
    std::this_thread::sleep_for(100ms);
    display_.Button(1, true);
    display_.Button(1, false);
  };
  const auto rowIs = [&](int r, col::Color c) {
    e2e::Image img;
    if (!display_.Screenshot(win_, img)) return false;
    const auto [x, y] = row(r);
    return img.Count(x - 60, y - 5, x + 60, y + 5, [&](Rgb p) { return Near(p, c, 3); }) > 400;
  };
  // "Forecast" (row 1) on, then its "Auto-Tuning" (row 3); then "Forecast2" (row 6, under
  // the first one's five rows) and its own (row 8).
  ASSERT_TRUE(WaitUntil([&] { return rowIs(1, col::PanelMid); }, 30s)) << Log();
  for (const int engine : {0, 1}) {
    const int toggle = engine == 0 ? 1 : 6;
    click(row(toggle));
    ASSERT_TRUE(WaitUntil(
        [&] {
          const auto r = GlobalPrefs(dir_);
          return r && r->Mode && (engine == 0 ? r->Mode->ForecastOn : r->Mode->ForecastOn2);
        },
        10s))
        << Log();
    ASSERT_TRUE(WaitUntil([&] { return rowIs(toggle + 2, col::PanelDark); }, 5s)) << Log();
    click(row(toggle + 2));
  }
  ASSERT_NO_FATAL_FAILURE(CloseMenu());
  display_.PointerTo(win_, 600, 300);
  // Impulses on with their series: its total stands beside the note.
  const auto settingIs = [&](const std::string& field) {
    return WaitUntil(
        [&] {
          return ReadFile(dir_ + "/quilmon_config_w_1.json").find("\"" + field + "\": true") !=
                 std::string::npos;
        },
        15s);
  };
  ASSERT_TRUE(display_.Key("i"));
  ASSERT_TRUE(settingIs("impulse_on")) << Log();
  ASSERT_TRUE(display_.Key("i"));
  ASSERT_TRUE(settingIs("impulse_series")) << Log();

  Patch note, total;
  const bool shown = WaitUntil(
      [&] {
        const e2e::Image img = Screenshot();
        note = SolidIn(img, col::MutedRed);
        total = SolidIn(img, col::Accent);
        return note.n > 3000 && total.n > 1000;
      },
      30s);
  const e2e::Image shot = Screenshot();
  shot.SavePpm(dir_ + "/notes.ppm");  // kept with a failed run's files
  ASSERT_TRUE(shown) << "note " << note.n << " px, total " << total.n << " px\n" << Log();
  RecordProperty("note_box", std::to_string(note.x0) + "," + std::to_string(note.y0) + " " +
                                 std::to_string(note.x1) + "," + std::to_string(note.y1));
  RecordProperty("total_box", std::to_string(total.x0) + "," + std::to_string(total.y0) + " " +
                                  std::to_string(total.x1) + "," + std::to_string(total.y1));
  // Whole (the two notes, one above the other): clear of both side edges (a cut line runs to
  // them) and of the chart's top strip.
  EXPECT_GT(note.x0, 4);
  EXPECT_LT(note.x1, kChartX1 - 4);
  EXPECT_GE(note.y0, kChartY0 + 30);
  EXPECT_LT(note.y1, kChartY1 - 2);
  EXPECT_GT(total.x0, 4);
  EXPECT_LT(total.x1, kChartX1 - 4);
  EXPECT_FALSE(note.Meets(total)) << "the impulse total is drawn over the note";

  // Nothing found, nothing stored but no anchor: "Depth:" stays the 0 the note names.
  const auto rec = InstrumentPrefs(dir_);
  ASSERT_TRUE(rec.has_value());
  for (const passet::ForecastPref& f : {rec->Forecast, rec->Forecast2}) {
    EXPECT_EQ(f.TS, 0);
    EXPECT_EQ(f.StepMin, 1440);
    EXPECT_EQ(f.DepthMin, 0);
  }

  CloseAndExpectCleanExit(win_);
}

}  // namespace
