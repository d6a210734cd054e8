// The window's saved place at the next start: kept while enough of it is on a screen, moved to
// the primary screen's default place when it is on none (a monitor unplugged, a smaller screen).
// Its size on a double-density screen: the first start's doubled, the saved one kept.
#include <cstdint>
#include <filesystem>
#include <string>

#include "e2e_harness.h"

namespace {

using namespace e2e;

TEST_F(EndToEnd, WindowSavedOffEveryScreenOpensOnTheScreen) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  // The private X server's one screen is 1920 x 1200.
  struct Case {
    const char* what;
    pglobal::Window saved;
    int x, y, w, h;  // where the window must open
  } const cases[] = {
      {"far right and below the screen", {0, 3000, 2500, 1200, 675}, 64, 64, 1200, 675},
      {"above and left of it, larger than the screen",
       {0, -5000, -4000, 2500, 1600},
       0,
       0,
       1920,
       1200},
      {"its top left corner on the screen: kept",
       {0, 1700, 1050, 1200, 675},
       1700,
       1050,
       1200,
       675},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pglobal::FileRecord rec;
    rec.Win = c.saved;
    std::filesystem::create_directories(dir_ + "/config");
    auto bytes = pglobal::EncodeFile(rec);
    ASSERT_FALSE(bytes.err);
    ASSERT_TRUE(WriteBytes(dir_ + "/config/quilmon.conf", bytes.value));

    ASSERT_NO_FATAL_FAILURE(StartTerminal());
    ASSERT_NO_FATAL_FAILURE(FindTerminalWindow());
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_TRUE(WaitUntil([&] { return display_.Place(win_, x, y, w, h); }, 10s)) << Log();
    EXPECT_EQ(x, c.x) << Log();
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    terminal_.Kill();
  }
}

// At Xft.dpi 192 (display factor 2) a first start opens at twice 1200 x 675; the next start in
// the same folder shows the window as the user left it, never doubled again.
TEST_F(EndToEnd, FirstWindowAtFactorTwoIsTwiceTheDefaultAndTheNextStartKeepsIt) {
  ASSERT_NO_FATAL_FAILURE(Prepare("2600x1500x24"));
  ASSERT_TRUE(display_.SetResources("Xft.dpi:\t192\n"));
  const auto opensAt = [&](int wantW, int wantH) {
    ASSERT_NO_FATAL_FAILURE(StartTerminal());
    ASSERT_NO_FATAL_FAILURE(FindTerminalWindow());
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_TRUE(WaitUntil([&] { return display_.Place(win_, x, y, w, h); }, 10s)) << Log();
    EXPECT_EQ(x, 64) << Log();
    EXPECT_EQ(y, 64);
    EXPECT_EQ(w, wantW);
    EXPECT_EQ(h, wantH);
  };
  const auto savedSize = [&](int w, int h) {
    return WaitUntil(
        [&] {
          const auto r = GlobalPrefs(dir_);
          return r && r->Win && r->Win->W == w && r->Win->H == h;
        },
        15s);
  };

  const int64_t now = NowMs();
  ASSERT_NO_FATAL_FAILURE(opensAt(2400, 1350));
  // Closing the menu saves the settings; the window goes with them as it opened. The key is
  // heard once the terminal has its instrument, as the history asked for shows.
  ASSERT_TRUE(WaitForHistory(LeftEdge(now), DayOf(now))) << AskedDays() << Log();
  display_.PointerTo(win_, 60, 80);
  ASSERT_NO_FATAL_FAILURE(CloseMenu());
  EXPECT_TRUE(savedSize(2400, 1350)) << Log();
  ASSERT_NO_FATAL_FAILURE(CloseAndExpectCleanExit(win_));

  ASSERT_NO_FATAL_FAILURE(opensAt(2400, 1350));
  display_.Resize(win_, 1800, 1000);
  EXPECT_TRUE(savedSize(1800, 1000)) << Log();
  ASSERT_NO_FATAL_FAILURE(CloseAndExpectCleanExit(win_));

  ASSERT_NO_FATAL_FAILURE(opensAt(1800, 1000));
  terminal_.Kill();
}

}  // namespace
