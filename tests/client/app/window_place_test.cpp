// Where a window saved on some screen opens on the screens there are now.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "client/app/window.h"

namespace app {
namespace {

// A saved place is kept when the part of it on one screen area is at least 100 by 100, or when the
// whole window fits on that area. In the cases shown otherwise, the window moves to the offset
// from the first area's corner and keeps its size where that fits; "99 across" leaves 99 x 100 on
// the primary and so moves.
TEST(WindowPlaceTest, SavedPlaceKeptWhileAUsablePartIsOnAScreen) {
  // A primary 1920 x 1200 screen (a task bar takes its lowest 40) and a 1280 x 1024 one right
  // of it, lower down.
  const std::vector<ScreenRect> two = {{0, 0, 1920, 1160}, {1920, 200, 1280, 1024}};
  // The first entry of areas is taken as the primary: "primary not at the origin" lands at 1920 +
  // 64 = 1984.
  struct Case {
    const char* name;
    std::vector<ScreenRect> areas;
    ScreenRect saved, want;
  };
  // Where the size does not fit, it is cut to the area: 2500 x 1600 becomes 1400 x 900 at the
  // corner. When the width fits but not from the offset, x moves left instead: 1380 wide in 1400
  // gives x = 1400 - 1380 = 20 while y stays 64. With no areas, the saved place is returned
  // unchanged.
  const Case cases[] = {
      {"inside the primary", two, {64, 64, 1200, 675}, {64, 64, 1200, 675}},
      {"on the second", two, {2000, 300, 800, 600}, {2000, 300, 800, 600}},
      {"across both", two, {1500, 400, 800, 600}, {1500, 400, 800, 600}},
      {"100 x 100 on the primary's lower right",
       two,
       {1820, 1060, 1200, 675},
       {1820, 1060, 1200, 675}},
      {"100 x 100 on the primary's upper left",
       two,
       {-1100, -575, 1200, 675},
       {-1100, -575, 1200, 675}},
      {"99 across", {two[0]}, {1821, 1060, 1200, 675}, {64, 64, 1200, 675}},
      {"99 down", {two[0]}, {1820, 1061, 1200, 675}, {64, 64, 1200, 675}},
      {"beyond the right edge", two, {3000, 2500, 1200, 675}, {64, 64, 1200, 675}},
      {"the unplugged second screen's place",
       {{0, 0, 1920, 1160}},
       {2000, 300, 800, 600},
       {64, 64, 800, 600}},
      {"in the gap above the second screen", two, {1950, 0, 800, 150}, {64, 64, 800, 150}},
      {"larger than the primary", {{0, 0, 1400, 900}}, {3000, 2500, 2500, 1600}, {0, 0, 1400, 900}},
      {"wider than the room right of the offset",
       {{0, 0, 1400, 900}},
       {-5000, 0, 1380, 600},
       {20, 64, 1380, 600}},
      {"primary not at the origin",
       {{1920, 0, 1280, 1024}, {0, 0, 1920, 1200}},
       {5000, 5000, 800, 600},
       {1984, 64, 800, 600}},
      {"a small window shown whole only",
       {{0, 0, 1920, 1200}},
       {1900, 10, 50, 50},
       {64, 64, 50, 50}},
      {"a small window inside", {{0, 0, 1920, 1200}}, {1800, 10, 50, 50}, {1800, 10, 50, 50}},
      {"at the ends of int", two, {INT_MAX, INT_MIN, 1200, 675}, {64, 64, 1200, 675}},
      {"no screens known", {}, {3000, 2500, 1200, 675}, {3000, 2500, 1200, 675}},
  };
  for (const Case& c : cases) {
    // The two 64s are the x and y offset used when the saved place is dropped. The case name
    // labels any failing check.
    EXPECT_EQ(PlaceOnScreen(c.saved, c.areas, 64, 64), c.want) << c.name;
  }
}

}  // namespace
}  // namespace app
