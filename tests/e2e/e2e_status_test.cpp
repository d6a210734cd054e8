// The status bar in the default window (1200 x 675) on the real terminal: with the longest
// labels its toggles can have, each is there whole, inside the window; the message line (here a
// drawing limit's notice) has a place of its own, and a click there runs no command.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "client/passet/passet.h"
#include "client/passet/passet_file.h"
#include "client/pglobal/pglobal_file.h"
#include "core/market/stock.h"
#include "e2e_harness.h"
#include "modules/ext/ext.h"
#include "modules/ui/col/col.h"
#include "x_display.h"

namespace {

using namespace e2e;

// The hub's instrument with the longest name.
constexpr const char* kLongStock = "BINANCE_FU_BTC_USDT";

// A horizontal stretch [x0, x1) of the bar.
struct Box {
  int x0 = 0, x1 = 0;
};

// The boxes of the bar's row (y 0 .. 18) whose columns show one of the colours: the toggles' and
// the instrument's backgrounds, each a run of such columns between gaps.
std::vector<Box> BoxesOf(const e2e::Image& img, const std::vector<col::Color>& colors) {
  std::vector<Box> out;
  bool in = false;
  for (int x = 0; x <= img.width; ++x) {
    int n = 0;
    for (int y = 0; x < img.width && y < 18; ++y) {
      const Rgb p = img.At(x, y);
      for (const col::Color c : colors) n += Near(p, c, 3) ? 1 : 0;
    }
    const bool box = n >= 3;
    if (box && !in) out.push_back({x, x});
    if (!box && in) out.back().x1 = x;
    in = box;
  }
  return out;
}

class StatusBar : public EndToEnd {};

TEST_F(StatusBar, LongestLabelsWholeAndTheMessageApartInTheDefaultWindow) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  const int64_t started = NowMs();
  {
    pglobal::FileRecord rec;
    rec.TF = pglobal::TF{
        .Timeframe = kMinuteMs, .TimeAuto = true, .PriceAuto = true, .TimeRange = 36 * 3'600'000};
    pglobal::Mode mode;
    mode.Menu = true;  // as a first start has it; StartAndShowChart closes it
    mode.ForecastOn = true;
    mode.ForecastOn2 = true;
    rec.Mode = mode;
    pglobal::Active act;
    act.Stock = market::NewStock(kLongStock);
    rec.Act = act;
    fs::create_directories(dir_ + "/config");
    auto bytes = pglobal::EncodeFile(rec);
    ASSERT_FALSE(bytes.err);
    ASSERT_TRUE(WriteBytes(dir_ + "/config/quilmon.conf", bytes.value));
  }
  {
    // Both forecasts tuned (their toggles show the next calculation time), the moving averages
    // and the absorption at wide settings.
    passet::FileRecord rec;
    rec.Stock = market::NewStock(kLongStock);
    for (passet::ForecastPref* f : {&rec.Forecast, &rec.Forecast2}) {
      f->StepMin = 1440;
      f->StepStr = "1D";
      f->DepthMin = 60;
      f->DepthStr = "1H";
      f->TS = started / kMinuteMs * kMinuteMs - 3 * 3'600'000;
    }
    passet::WeightPref w;
    for (passet::DmaPref* d : {&w.Dma1, &w.Dma2}) {
      d->DepthMin = 4 * 10'080 + 6 * 1440 + 23 * 60;
      d->DepthStr = "4W6D23H";
    }
    w.Absorb.Depth = 999.99e6;
    w.Absorb.DepthStr = "999.99M";
    rec.WPref = w;
    // Rulers up to the limit, weeks before the chart's window, so the ruler key says why it
    // draws no more.
    for (int64_t id = 1; id <= static_cast<int64_t>(passet::kMaxRulers); ++id) {
      passet::RulerDraw r;
      r.ID = id;
      const auto t = static_cast<double>(started - 30 * kDayMs);
      r.Line = {{t, 100}, {t + kMinuteMs, 101}};
      rec.RulersDraw.push_back(r);
    }
    auto bytes = passet::EncodeFile(rec);
    ASSERT_FALSE(bytes.err);
    ASSERT_TRUE(WriteBytes(dir_ + "/config/" + kLongStock + ".conf", bytes.value));
  }
  ASSERT_NO_FATAL_FAILURE(StartAndShowChart(LeftEdge(started), DayOf(started), 300, 300));

  // "R" at the limit: the notice comes on the message line.
  ASSERT_TRUE(display_.Key("r"));
  const auto messagePixels = [](const e2e::Image& img, int y0, int y1) {
    return img.Count(0, y0, img.width, y1, [](Rgb p) { return Near(p, col::MutedRed, 3); });
  };
  e2e::Image shot;
  ASSERT_TRUE(WaitUntil(
      [&] {
        shot = Screenshot();
        return messagePixels(shot, 0, kChartY0 + 20) > 300;
      },
      10s))
      << Log();
  shot.SavePpm(dir_ + "/status.ppm");  // for a look at a failure

  // ---- the bar: the instrument and the 15 toggles, each whole, inside the window ----
  const std::vector<size_t> chars{23, 2, 2, 5, 5, 2, 3, 14, 14, 3, 4, 4, 3, 10, 10, 10};
  const std::vector<Box> boxes = BoxesOf(shot, {col::PanelLight, col::PanelDark});
  ASSERT_EQ(boxes.size(), chars.size()) << "the row's buttons, seen in " << dir_;
  const double cell = static_cast<double>(boxes[0].x1 - boxes[0].x0) / 23;
  for (size_t i = 0; i < boxes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(boxes[i].x1 - boxes[i].x0, static_cast<double>(chars[i]) * cell, 2);
    EXPECT_LE(boxes[i].x1, 1200 - 10);
  }
  EXPECT_GE(cell, 13 * 7.0 / 12 - 0.5) << "a legible size";

  // ---- the message: a line of its own under the bar, over the chart's top ----
  EXPECT_EQ(messagePixels(shot, 0, kChartY0), 0);
  int x0 = shot.width, x1 = 0, y0 = shot.height, y1 = 0;
  for (int y = kChartY0; y < kChartY0 + 20; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      if (!Near(shot.At(x, y), col::MutedRed, 3)) continue;
      x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
  }
  EXPECT_LE(x1, kChartX1 - 9);
  EXPECT_GT(x1 - x0, 400) << "the whole text";

  // ---- a click on it runs nothing: the bar looks as before but for AT, which the key after
  // the click turns off ----
  const Box at = boxes[1];
  const auto barOutsideAt = [&](const e2e::Image& img) {
    return Changed(img, shot, 0, 0, at.x0, kChartY0) +
           Changed(img, shot, at.x1, 0, img.width, kChartY0);
  };
  display_.PointerTo(win_, (x0 + x1) / 2, (y0 + y1) / 2);
  std::this_thread::sleep_for(100ms);  // the pointer is there before the press
  display_.Button(1, true);
  display_.Button(1, false);
  ASSERT_TRUE(display_.Key("t"));
  ASSERT_TRUE(WaitUntil(
      [&] {
        const auto r = GlobalPrefs(dir_);
        return r && r->TF && !r->TF->TimeAuto;
      },
      10s))
      << Log();
  int changed = -1;
  EXPECT_TRUE(WaitUntil(
      [&] {
        const e2e::Image img = Screenshot();
        // AT off: its box is dark now.
        if (img.Count(at.x0, 0, at.x1, 18, [](Rgb p) { return Near(p, col::PanelDark, 3); }) < 20) {
          return false;
        }
        changed = barOutsideAt(img);
        return true;
      },
      10s));
  EXPECT_EQ(changed, 0) << "pixels of the bar changed by the click";
  const auto prefs = GlobalPrefs(dir_);
  ASSERT_TRUE(prefs && prefs->Mode);
  EXPECT_TRUE(prefs->Mode->ForecastOn && prefs->Mode->ForecastOn2 && !prefs->Mode->Menu);
  CloseAndExpectCleanExit(win_);
}

}  // namespace
