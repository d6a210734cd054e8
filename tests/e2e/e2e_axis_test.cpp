// The date axis in the real window: its labels stand apart, each readable on its own, and the
// label of now is always there. Run at 13:55 UTC (scripts/e2e-clock.sh), the first start's
// window puts two ticks closer than a label is wide.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e_harness.h"

namespace {

using namespace e2e;

// Columns of the date axis row with ink in them, as runs: where a gap narrower than a blank
// joins two runs, they are one word.
struct Word {
  int x1, x2;  // [x1, x2)
  bool white;  // has pixels of now's label
};

std::vector<Word> Words(const e2e::Image& img, int x0, int x1, int y0, int y1) {
  constexpr int kJoin = 10;  // wider than the space between glyphs, narrower than a blank
  std::vector<Word> runs;
  for (int x = x0; x < x1; ++x) {
    bool ink = false, white = false;
    for (int y = y0; y < y1; ++y) {
      const Rgb p = img.At(x, y);
      ink = ink || p.r > 40 || p.g > 40 || p.b > 40;
      white = white || (p.r > 200 && p.g > 200 && p.b > 200);
    }
    if (!ink) continue;
    if (!runs.empty() && x - runs.back().x2 < kJoin) {
      runs.back().x2 = x + 1;
      runs.back().white = runs.back().white || white;
    } else {
      runs.push_back({x, x + 1, white});
    }
  }
  return runs;
}

class DateAxis : public EndToEnd {
 protected:
  // A first start in a w x h window (the default one has no settings file yet).
  void Check(int w, int h) {
    if (w != 1200 || h != 675) {
      pglobal::FileRecord rec;
      rec.Win = {0, 64, 64, w, h};
      fs::create_directories(dir_ + "/config");
      auto bytes = pglobal::EncodeFile(rec);
      ASSERT_FALSE(bytes.err);
      ASSERT_TRUE(WriteBytes(dir_ + "/config/quilmon.conf", bytes.value));
    }
    ASSERT_NO_FATAL_FAILURE(Prepare());
    const int64_t started = NowMs();
    ASSERT_NO_FATAL_FAILURE(StartAndShowChart(LeftEdge(started), DayOf(started), 30, 40));

    // The date axis is the bottom strip, 20 pixels high, under the chart, whose right end is
    // the price axis' 108 pixels from the window's.
    const e2e::Image img = Screenshot();
    ASSERT_EQ(img.width, w);
    ASSERT_EQ(img.height, h);
    if (const char* shots = std::getenv("QUILMON_E2E_SHOTS")) {
      img.SavePpm(std::string(shots) + "/axis-" + std::to_string(w) + "x" + std::to_string(h) +
                  ".ppm");
    }
    const std::vector<Word> words = Words(img, 0, w - 108, h - 20, h);
    std::string seen;
    for (const Word& r : words) {
      seen += " [" + std::to_string(r.x1) + "," + std::to_string(r.x2) + ")";
    }
    // A label is a time and a date ("16:00 13/Dec/26"), now's a time alone: no word wider
    // than the date's nine characters at 18 pixels (10.5 each), unless two labels ran into
    // each other.
    int white = 0;
    for (const Word& r : words) {
      EXPECT_LE(r.x2 - r.x1, 95) << "labels run into each other at " << r.x1 << ":" << seen;
      white += r.white;
    }
    EXPECT_GE(words.size(), 3u) << seen;
    EXPECT_EQ(white, 1) << "now's label:" << seen;
  }
};

TEST_F(DateAxis, LabelsStandApartAndNowIsShownInTheDefaultWindow) { Check(1200, 675); }

TEST_F(DateAxis, LabelsStandApartAndNowIsShownInASmallerWindow) { Check(900, 550); }

}  // namespace
