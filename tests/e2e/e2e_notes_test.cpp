// Both forecasts' tunings on a first start's window: they find nothing (or cannot start) and
// say so over the chart, whole, apart from the impulse series' total, for a few seconds; then
// the candles are clear again and the menu's forecast rows still say it. The menu's Step and
// Depth stay those the notes name. At the default window and at 900 x 550.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

// The chart of a w x h window: the price axis' 108 pixels right of it, the status bar's 20 above
// and the date axis' 20 below.
struct ChartBox {
  int x1, y0, y1;
};
ChartBox ChartOf(int w, int h) { return {w - (1200 - kChartX1), kChartY0, h - (675 - kChartY1)}; }

// From row y0 down.
Patch SolidIn(const e2e::Image& img, const ChartBox& box, col::Color c, int y0) {
  Patch p;
  for (int y = y0; y < std::min(box.y1, img.height - 1); ++y) {
    for (int x = 1; x < std::min(box.x1, img.width - 1); ++x) {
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

// The green "+" boxes of the menu's indicator column (13 to 16 characters into the column at
// 544): runs of rows green at both sides of the box, as [top, bottom].
std::vector<std::pair<int, int>> PlusBoxes(const e2e::Image& img) {
  constexpr int kLeft = 544 + 13 * 21 / 2 + 4, kRight = 544 + 16 * 21 / 2 - 4;
  std::vector<std::pair<int, int>> out;
  int top = -1;
  for (int y = 0; y <= img.height; ++y) {
    const bool green = y < img.height && kRight < img.width &&
                       Near(img.At(kLeft, y), col::MutedGreen, 3) &&
                       Near(img.At(kRight, y), col::MutedGreen, 3);
    if (green && top < 0) top = y;
    if (!green && top >= 0) {
      if (y - top >= 12) out.emplace_back(top, y - 1);
      top = -1;
    }
  }
  return out;
}

class Notes : public EndToEnd {
 protected:
  // A copy of the shot where QUILMON_E2E_SHOTS names a folder, for a look at the window.
  void Keep(const e2e::Image& img, const std::string& name) {
    img.SavePpm(dir_ + "/" + name + ".ppm");  // kept with a failed run's files
    if (const char* out = std::getenv("QUILMON_E2E_SHOTS")) {
      img.SavePpm(std::string(out) + "/" + name + ".ppm");
    }
  }

  void Run(int w, int h) {
    ASSERT_NO_FATAL_FAILURE(Prepare());
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    if (w != 1200 || h != 675) {
      // A first start but for the window's size.
      pglobal::FileRecord rec;
      rec.Win = pglobal::Window{.X = 50, .Y = 50, .W = w, .H = h};
      std::filesystem::create_directories(dir_ + "/config");
      auto bytes = pglobal::EncodeFile(rec);
      ASSERT_FALSE(bytes.err);
      ASSERT_TRUE(WriteBytes(dir_ + "/config/quilmon.conf", bytes.value));
    }
    const ChartBox chart = ChartOf(w, h);
    const int64_t started = NowMs();
    ASSERT_NO_FATAL_FAILURE(StartTerminal());
    ASSERT_TRUE(WaitForHistory(LeftEdge(started), DayOf(started))) << AskedDays() << Log();
    ASSERT_NO_FATAL_FAILURE(FindTerminalWindow(30s));

    // The menu of a first start: the middle of the indicator column (five gaps of 8 and, with
    // ASSETS, the base column, TIMEFRAME and MODES before it and half its own width, 56
    // characters of 10.5 px), rows of 19 px under the 20 px bar.
    const auto row = [](int r) {
      return std::pair<int, int>{5 * 8 + 56 * 21 / 2, 20 + r * 19 + 9};
    };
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
    const auto settingIs = [&](const std::string& field) {
      return WaitUntil(
          [&] {
            return ReadFile(dir_ + "/quilmon_config_w_1.json").find("\"" + field + "\": true") !=
                   std::string::npos;
          },
          15s);
    };
    ASSERT_TRUE(WaitUntil([&] { return rowIs(1, col::PanelMid); }, 30s)) << Log();
    // Impulses on with their series first: its total stands beside the notes.
    display_.PointerTo(win_, row(1).first, row(1).second);
    ASSERT_TRUE(display_.Key("i"));
    ASSERT_TRUE(settingIs("impulse_on")) << Log();
    ASSERT_TRUE(display_.Key("i"));
    ASSERT_TRUE(settingIs("impulse_series")) << Log();
    // "Forecast" (row 1) on, then "Forecast2" (row 6, under the first one's five rows).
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
    }
    // The second one's "Auto-Tuning" (row 8) first: its note comes under its Depth (row 11)
    // and moves no row of the first one's, whose "Auto-Tuning" (row 3) is next; its note comes
    // under its own Depth (row 6).
    click(row(8));
    ASSERT_TRUE(WaitUntil([&] { return rowIs(11, col::MutedRed); }, 60s)) << Log();
    click(row(3));
    ASSERT_TRUE(WaitUntil([&] { return rowIs(6, col::MutedRed); }, 60s)) << Log();
    ASSERT_NO_FATAL_FAILURE(CloseMenu());
    display_.PointerTo(win_, chart.x1 / 2, chart.y1 / 2);

    Patch note, total;
    const bool shown = WaitUntil(
        [&] {
          const e2e::Image img = Screenshot();
          note = SolidIn(img, chart, col::MutedRed, kChartY0);
          total = SolidIn(img, chart, col::Accent, kChartY0);
          return note.n > 3000 && total.n > 1000;
        },
        10s);
    const auto shownAt = Clock::now();
    Keep(Screenshot(), "notes-" + size + "-shown");
    ASSERT_TRUE(shown) << "note " << note.n << " px, total " << total.n << " px\n" << Log();
    RecordProperty("note_box", std::to_string(note.x0) + "," + std::to_string(note.y0) + " " +
                                   std::to_string(note.x1) + "," + std::to_string(note.y1));
    RecordProperty("total_box", std::to_string(total.x0) + "," + std::to_string(total.y0) + " " +
                                    std::to_string(total.x1) + "," + std::to_string(total.y1));
    // Whole (the two notes, one above the other): clear of both side edges (a cut line runs to
    // them), of the chart's top strip and of its bottom.
    EXPECT_GT(note.x0, 4);
    EXPECT_LT(note.x1, chart.x1 - 4);
    EXPECT_GE(note.y0, kChartY0 + 30);
    EXPECT_LT(note.y1, chart.y1 - 2);
    EXPECT_GT(total.x0, 4);
    EXPECT_LT(total.x1, chart.x1 - 4);
    EXPECT_FALSE(note.Meets(total)) << "the impulse total is drawn over the note";

    // A few seconds later the candles are clear of them (the message line's strip aside).
    Patch left;
    const bool gone = WaitUntil(
        [&] {
          left = SolidIn(Screenshot(), chart, col::MutedRed, kChartY0 + 30);
          return left.n == 0;
        },
        30s);
    const auto goneAfter =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - shownAt);
    Keep(Screenshot(), "notes-" + size + "-gone");
    EXPECT_TRUE(gone) << left.n << " px of note over the chart at " << left.y0 << ".." << left.y1
                      << ", " << goneAfter.count() << " ms after it showed";

    // The menu still says it, under the first forecast's rows.
    ASSERT_TRUE(display_.Key("m"));
    EXPECT_TRUE(WaitUntil([&] { return rowIs(6, col::MutedRed); }, 10s)) << Log();
    const e2e::Image menu = Screenshot();
    Keep(menu, "notes-" + size + "-menu");
    // The notes push no row out of reach: the column's three "+" boxes (the smart levels'
    // period, the impulses' period and, last of all, the fee) stand whole in the window.
    const auto boxes = PlusBoxes(menu);
    ASSERT_EQ(boxes.size(), 3u) << "the column runs past the window's bottom";
    EXPECT_LT(boxes.back().second, h - 1);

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
};

TEST_F(Notes, ForecastTuningNotesShowWholeThenClearTheChart) { Run(1200, 675); }

TEST_F(Notes, ForecastTuningNotesShowWholeThenClearTheChartAt900x550) { Run(900, 550); }

}  // namespace
