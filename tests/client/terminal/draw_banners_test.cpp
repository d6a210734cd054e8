// The texts across the chart's middle at the fitted low: the tunings' progress and notes and the
// series totals of both forecasts and the impulses, checked where the window draws them.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/algo/algo.h"
#include "client/app/atlas.h"
#include "client/app/text.h"
#include "client/terminal/draw_overlays.h"
#include "client/terminal/layers.h"
#include "draw_fixture.h"
#include "modules/ext/ext.h"
#include "modules/runtime/worker_pool.h"
#include "testutil/pool_gate.h"

namespace {

using drawtest::DrawTest;
using ext::kMinuteMs;

// The longest notes a tuning gives, as the engines word them.
const std::string kNote1 =
    "Forecast tuning cannot start: Step 1D and Depth 0 need more than 2D of candles in the "
    "window, it holds 1D 3H";
const std::string kNote2 =
    "Forecast2 tuning found no profitable setting: Step 1D and Depth 0 need more than 2D of "
    "candles in the window, it holds 1D 3H";
const std::string kImpulseNote = "Impulse tuning cannot start: the previous tuning is still ending";

struct Box {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Where the window puts a text of the view: framebuffer pixels, as the text batch places it.
Box Where(const app::View& v, const app::TextObject& t) {
  app::TextObject o = t;
  const base::Point p = v.viewProjection().ToScreen(t.vX1, t.vY1);
  o.X = static_cast<float>(p.X);
  o.Y = static_cast<float>(p.Y);
  const size_t n = ext::RuneCount(t.Text);
  const app::TextPlacement at = app::PlaceText(o, n, app::AtlasForLayout(std::trunc(v.dpx())));
  return {at.x, at.y, at.x + static_cast<double>(n) * at.cellW, at.y + at.cellH};
}

// slack: pixels two boxes may share, for texts that only touch but stand on prices.
bool Overlap(const Box& a, const Box& b, double slack = 0) {
  return a.x0 < b.x1 - slack && b.x0 < a.x1 - slack && a.y0 < b.y1 - slack && b.y0 < a.y1 - slack;
}

// The banners lie inside the chart below its top strip of `top` pixels, the message line's, and
// none covers another (boxes that only touch, within `slack`, do not).
void ExpectInsideAndApart(const app::View& chart, const std::vector<app::TextObject>& banners,
                          double top, double slack) {
  const Box view{static_cast<double>(chart.X), static_cast<double>(chart.Y + top),
                 static_cast<double>(chart.X + chart.Width),
                 static_cast<double>(chart.Y + chart.Height)};
  std::vector<Box> boxes;
  for (const app::TextObject& t : banners) {
    const Box b = Where(chart, t);
    EXPECT_TRUE(b.x0 >= view.x0 && b.x1 <= view.x1 && b.y0 >= view.y0 && b.y1 <= view.y1)
        << "[" << t.Text << "] at " << b.x0 << ".." << b.x1 << " x " << b.y0 << ".." << b.y1
        << " outside " << view.x0 << ".." << view.x1 << " x " << view.y0 << ".." << view.y1;
    for (size_t i = 0; i < boxes.size(); ++i) {
      EXPECT_FALSE(Overlap(b, boxes[i], slack))
          << "[" << t.Text << "] " << b.y0 << ".." << b.y1 << " covers [" << banners[i].Text << "] "
          << boxes[i].y0 << ".." << boxes[i].y1;
    }
    boxes.push_back(b);
  }
}

// Every progress banner, note and series total, whichever engine drew it.
std::vector<app::TextObject> Banners(const app::View& chart) {
  std::vector<app::TextObject> out;
  for (const app::TextObject& t : chart.texts()) {
    if (t.Z == client::layer::kTools &&
        (t.BgColor == col::MutedRed || t.BgColor == col::Olive || t.BgColor == col::Accent)) {
      out.push_back(t);
    }
  }
  return out;
}

std::string Show(const std::vector<app::TextObject>& texts) {
  std::string out;
  for (const auto& t : texts) out += "\n  [" + t.Text + "]";
  return out;
}

// At the default window (and the same window at twice the display factor), whatever the three
// tunings show at once: each text lies whole inside the chart, below its top strip, none covers
// another, and each note reads whole over its lines.
TEST_F(DrawTest, BannersFitTheChartAndKeepApart) {
  struct Case {
    const char* name;
    std::string note1, note2, impulseNote;
    bool series = false;          // every series mode on: totals where no note is
    bool forecastTuning = false;  // engine 1 tunes
    bool impulseTuning = false;
  };
  const Case cases[] = {
      {"three notes over signals", kNote1, kNote2, kImpulseNote},
      {"three notes over series", kNote1, kNote2, kImpulseNote, true},
      {"a note and the other totals", kNote1, "", "", true},
      {"the totals alone", "", "", "", true},
      {"two progress banners and a note", "", kNote2, "", false, true, true},
  };
  std::vector<market::Candle> candles;
  for (int i = 0; i < 900; ++i) {
    const float base = 100 + static_cast<float>((i * 7) % 23) * 0.3f;
    candles.push_back(drawtest::Bar(drawtest::kNow - (900 - i) * kMinuteMs, base, base + 1));
  }
  const std::vector<market::Candle> newestFirst(candles.rbegin(), candles.rend());
  for (const double dpx : {1.0, 2.0}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(testing::Message() << k.name << " at " << dpx);
      Build(dpx);
      Fill(candles);
      auto a = algo::NewAlgo();
      a->Forecast->SetStepDepth(60, 10);
      in_.algo = a.get();
      p_->SetForecastOn(true);
      p_->SetForecastOn2(true);
      p_->SetForecastSeriesMode(k.series);
      p_->SetForecastSeriesMode2(k.series);
      in_.indicators.impulseOn = true;
      in_.indicators.impulseSeriesMode = k.series;
      in_.forecastNotes = {k.note1, k.note2};
      in_.impulse.note = k.impulseNote;
      in_.impulse.working = k.impulseTuning;
      testutil::PoolGate gate;
      if (k.forecastTuning) {
        ASSERT_TRUE(a->Forecast->AutoTuning(newestFirst, 0, runtime::Workers(), runtime::Context{},
                                            nullptr));
      }
      (void)Pass();  // fits the window to the candles
      (void)Pass();

      const app::View& chart = Chart();
      const std::vector<app::TextObject> banners = Banners(chart);
      ASSERT_FALSE(banners.empty());
      ExpectInsideAndApart(chart, banners, 30 * dpx, 0);
      // The notes, in the order the engines draw them, each word once.
      std::string expected;
      for (const std::string& n : {k.note1, k.note2, k.impulseNote}) {
        if (!n.empty()) expected += (expected.empty() ? "" : " ") + n;
      }
      std::string shown;
      for (const app::TextObject& t : banners) {
        if (t.BgColor == col::MutedRed) shown += (shown.empty() ? "" : " ") + t.Text;
      }
      EXPECT_EQ(shown, expected) << Show(banners);
      gate.Open();
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (a->Forecast->IsWorking() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      ASSERT_FALSE(a->Forecast->IsWorking());
    }
  }
}

// A world with both forecasts and the impulses on, each tuning's note given, over 900 candles.
class NotesTest : public DrawTest {
 protected:
  void Load(bool series, int w = 1200, int h = 675) {
    Build(1, w, h);
    std::vector<market::Candle> candles;
    for (int i = 0; i < 900; ++i) {
      const float base = 100 + static_cast<float>((i * 7) % 23) * 0.3f;
      candles.push_back(drawtest::Bar(drawtest::kNow - (900 - i) * kMinuteMs, base, base + 1));
    }
    Fill(candles);
    newestFirst_.assign(candles.rbegin(), candles.rend());
    a_ = algo::NewAlgo();
    in_.algo = a_.get();
    p_->SetForecastOn(true);
    p_->SetForecastOn2(true);
    p_->SetForecastSeriesMode(series);
    p_->SetForecastSeriesMode2(series);
    in_.indicators.impulseOn = true;
    in_.indicators.impulseSeriesMode = series;
    in_.forecastNotes = {kNote1, kNote2};
    in_.impulse.note = kImpulseNote;
    const int64_t now = clock_.MonotonicNs();
    in_.forecastNoteSinceNs = {now, now};
    in_.impulse.noteSinceNs = now;
  }
  // The note lines over the chart after one more pass.
  std::vector<std::string> OnChart() {
    (void)Pass();
    std::vector<std::string> out;
    for (const app::TextObject& t : Banners(Chart())) {
      if (t.BgColor == col::MutedRed) out.push_back(t.Text);
    }
    return out;
  }
  // The notes' text as the menu's indicator column shows it, its lines joined.
  std::string InMenu() {
    app::View& menu = *in_.views.menu;
    menu.ClearObjects();
    (void)client::DrawMenu(in_, in_.views);
    std::string out;
    for (const app::TextObject& t : menu.texts()) {
      if (t.Interactive || t.BgColor != col::MutedRed) continue;
      std::istringstream words(t.Text);
      for (std::string w; words >> w;) out += (out.empty() ? "" : " ") + w;
    }
    return out;
  }

  std::shared_ptr<algo::Algo> a_;
  std::vector<market::Candle> newestFirst_;
};

// A note is there to read when it comes, then leaves the candles by itself: the series totals
// take their places back, and the menu's forecast and impulse rows still say it.
TEST_F(NotesTest, NotesLeaveTheChartAndStayInTheMenu) {
  Load(true);
  (void)Pass();  // fits the window to the candles
  EXPECT_FALSE(OnChart().empty());
  clock_.AdvanceMs(client::kNoteOnChartMs - 1);
  EXPECT_FALSE(OnChart().empty()) << "a note needs a few seconds to be read";
  clock_.AdvanceMs(1);
  EXPECT_TRUE(OnChart().empty()) << Show(Banners(Chart()));
  size_t totals = 0;
  for (const app::TextObject& t : Banners(Chart())) totals += t.BgColor == col::Accent ? 1u : 0u;
  EXPECT_EQ(totals, 3u) << Show(Banners(Chart()));
  EXPECT_EQ(InMenu(), kNote1 + " " + kNote2 + " " + kImpulseNote);
  // The same words again from a new tuning: read again.
  in_.forecastNoteSinceNs[1] = clock_.MonotonicNs();
  EXPECT_EQ(OnChart().size(), 2u) << Show(Banners(Chart()));
}

// Whatever the tunings show, at every window size down to the smallest the terminal allows:
// each text lies inside the chart, below its top strip, and none covers another.
TEST_F(NotesTest, BannersStayInsideTheChartAtEverySize) {
  struct Size {
    int w, h;
  };
  for (const Size z : {Size{1200, 675}, Size{900, 550}, Size{600, 400}, Size{320, 180}}) {
    for (const bool tuning : {false, true}) {
      SCOPED_TRACE(testing::Message() << z.w << "x" << z.h << (tuning ? " tuning" : " notes"));
      Load(true, z.w, z.h);
      in_.impulse.working = tuning;
      testutil::PoolGate gate;
      if (tuning) {
        a_->Forecast->SetStepDepth(60, 10);
        a_->Forecast2->SetStepDepth(60, 10);
        for (forecast::Forecast* f : {a_->Forecast.get(), a_->Forecast2.get()}) {
          ASSERT_TRUE(
              f->AutoTuning(newestFirst_, 0, runtime::Workers(), runtime::Context{}, nullptr));
        }
      }
      (void)Pass();
      (void)Pass();
      const app::View& chart = Chart();
      const std::vector<app::TextObject> banners = Banners(chart);
      ASSERT_FALSE(banners.empty());
      ExpectInsideAndApart(chart, banners, 30, 0.01);
      gate.Open();
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while ((a_->Forecast->IsWorking() || a_->Forecast2->IsWorking()) &&
             std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      ASSERT_FALSE(a_->Forecast->IsWorking() || a_->Forecast2->IsWorking());
    }
  }
}

}  // namespace
