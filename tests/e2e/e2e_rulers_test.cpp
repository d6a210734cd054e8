// The ruler tool as a user meets it: "R", a move of the mouse and "R" again draw a ruler, which
// the instrument's preference file then holds and the chart shows; "E" removes it from both.
// Held keys draw one entry, and the rulers stop at the number a restart keeps.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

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

// Holding "D" or "R" (the keyboard's auto-repeat) draws one line or ruler, from the press to
// the next press; at 100 rulers "R" draws nothing more, so the file holds what the chart showed
// and the next start loads all of it.
TEST_F(EndToEnd, HeldToolKeysAndTheRulerLimitSurviveARestart) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  const int64_t started = NowMs();
  passet::FileRecord seed;
  for (int64_t id = 1; id < static_cast<int64_t>(passet::kMaxRulers); ++id) {
    passet::RulerDraw r;
    r.ID = id;
    r.Line = {{double(started - id * kMinuteMs), 100}, {double(started), 101}};
    seed.RulersDraw.push_back(r);
  }
  ASSERT_NO_FATAL_FAILURE(SeedInstrument(seed));
  constexpr int kAX = 300, kAY = 300, kBX = 600, kBY = 400;
  ASSERT_NO_FATAL_FAILURE(StartAndShowChart(LeftEdge(started), DayOf(started), kAX, kAY));
  const auto prefs = [&] { return InstrumentPrefs(dir_); };
  const auto lines = [&] {
    const auto rec = prefs();
    return rec ? rec->LinesDraw.size() : size_t{0};
  };
  // A held key at A, then a press at B.
  const auto drawHeld = [&](const char* key) {
    display_.PointerTo(win_, kAX, kAY);
    std::this_thread::sleep_for(300ms);  // the crosshair takes the position before the key
    ASSERT_TRUE(display_.HoldKey(key, 8));
    display_.PointerTo(win_, kBX, kBY);
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(display_.Key(key));
  };

  ASSERT_NO_FATAL_FAILURE(drawHeld("d"));
  ASSERT_TRUE(WaitUntil([&] { return lines() >= 1; }, 10s)) << Log();
  ASSERT_NO_FATAL_FAILURE(drawHeld("r"));
  ASSERT_TRUE(WaitUntil(
      [&] {
        const auto rec = prefs();
        return rec && rec->RulersDraw.size() >= passet::kMaxRulers;
      },
      10s))
      << Log();
  // At the limit: "R", a move, "R" draws nothing and says so on the message line under the
  // status bar, at the chart's top right; a line drawn after it shows the keys were handled, and
  // takes the notice away.
  const auto notice = [&] {
    return Screenshot().Count(600, kChartY0, kChartX1, kChartY0 + 20,
                              [](Rgb p) { return Near(p, col::MutedRed, 3); });
  };
  const int plain = notice();
  ASSERT_NO_FATAL_FAILURE(drawHeld("r"));
  int shown = 0;
  EXPECT_TRUE(WaitUntil([&] { return (shown = notice()) > plain + 300; }, 10s))
      << "notice pixels: " << shown << ", before: " << plain;
  ASSERT_NO_FATAL_FAILURE(drawHeld("d"));
  EXPECT_TRUE(WaitUntil([&] { return (shown = notice()) <= plain + 20; }, 10s))
      << "notice pixels: " << shown << ", before: " << plain;
  ASSERT_TRUE(WaitUntil([&] { return lines() >= 2; }, 10s)) << Log();
  const std::optional<passet::FileRecord> before = prefs();
  ASSERT_TRUE(before);
  ASSERT_EQ(before->LinesDraw.size(), 2u) << "one line per held key";
  EXPECT_EQ(before->RulersDraw.size(), passet::kMaxRulers);
  for (const auto& l : before->LinesDraw) {
    EXPECT_NE(l.Line.Origin, l.Line.Target) << "L" << l.ID;
  }
  for (const auto& r : before->RulersDraw) {
    EXPECT_NE(r.Line.Origin, r.Line.Target) << "R" << r.ID;
  }
  const passet::RulerDraw drawn = before->RulersDraw.back();
  EXPECT_GT(drawn.Line.Target.X, drawn.Line.Origin.X) << "from A to B";

  // ---- the next start loads every ruler: its first save writes them all back ----
  ASSERT_NO_FATAL_FAILURE(CloseAndExpectCleanExit(win_));
  ASSERT_NO_FATAL_FAILURE(StartTerminal());
  ASSERT_NO_FATAL_FAILURE(FindTerminalWindow());
  // The window is mapped a moment after it is found.
  ASSERT_TRUE(WaitUntil(
      [&] {
        e2e::Image img;
        return display_.Screenshot(win_, img) && CandlesIn(img, 0, kChartY0, kChartX1, kChartY1);
      },
      15s))
      << Log();
  ASSERT_NO_FATAL_FAILURE(drawHeld("d"));
  ASSERT_TRUE(WaitUntil([&] { return lines() >= 3; }, 10s)) << Log();
  const std::optional<passet::FileRecord> after = prefs();
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->RulersDraw == before->RulersDraw)
      << after->RulersDraw.size() << " rulers after the restart, " << before->RulersDraw.size()
      << " before";
  ASSERT_EQ(after->LinesDraw.size(), 3u);
  EXPECT_EQ(after->LinesDraw[0], before->LinesDraw[0]);
  EXPECT_EQ(after->LinesDraw[1], before->LinesDraw[1]);
}

// The menu's LINES column shows the 33 rows that fit; the wheel over it brings the others up, so
// the last of 40 lines can be deleted there.
TEST_F(EndToEnd, WheelOverTheMenuReachesTheLastLine) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  const int64_t started = NowMs();
  passet::FileRecord seed;
  for (int64_t id = 1; id <= 40; ++id) {
    seed.LinesDraw.push_back(
        {id, {{double(started - id * kMinuteMs), 100}, {double(started), 101}}});
  }
  ASSERT_NO_FATAL_FAILURE(SeedInstrument(seed));
  ASSERT_NO_FATAL_FAILURE(StartAndShowChart(LeftEdge(started), DayOf(started), 300, 300));
  ASSERT_TRUE(display_.Key("m"));
  ASSERT_TRUE(WaitUntil(
      [&] {
        const auto r = GlobalPrefs(dir_);
        return r && r->Mode && r->Mode->Menu;
      },
      15s))
      << Log();

  // Menu rows at display factor 1: 19 apart from 19 down, the menu 20 pixels down; the LINES
  // column is the rightmost one, its delete buttons 84 wide.
  constexpr int kMenuTop = 20, kRow1 = kMenuTop + 19, kRow33 = kMenuTop + 33 * 19;
  const auto isDelete = [](Rgb p) { return Near(p, col::MutedRed, 3); };
  int right = -1;
  ASSERT_TRUE(WaitUntil(
      [&] {
        const e2e::Image img = Screenshot();
        for (int x = img.width - 1; x >= 0 && right < 0; --x) {
          if (img.Count(x, kRow33 + 2, x + 1, kRow33 + 16, isDelete) > 0) right = x;
        }
        return right > 84;
      },
      15s))
      << Log();
  const int columnX = right - 42;
  EXPECT_GT(Screenshot().Count(right - 80, kRow1 + 2, right, kRow1 + 16, isDelete), 300);

  display_.PointerTo(win_, columnX, 300);
  std::this_thread::sleep_for(300ms);
  for (int notch = 0; notch < 4; ++notch) {  // three rows a notch: 7 rows down at most
    display_.Button(5, true);
    display_.Button(5, false);
  }
  std::this_thread::sleep_for(500ms);  // the menu is drawn anew before the click
  display_.PointerTo(win_, columnX, kRow33 + 9);
  std::this_thread::sleep_for(300ms);
  display_.Button(1, true);
  display_.Button(1, false);
  ASSERT_TRUE(WaitUntil(
      [&] {
        const auto rec = InstrumentPrefs(dir_);
        return rec && rec->LinesDraw.size() == 39;
      },
      10s))
      << Log();
  const auto rec = InstrumentPrefs(dir_);
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->LinesDraw.back(), seed.LinesDraw[38]) << "line 40 was deleted, 39 is the last";
}

}  // namespace
