// The price grid of Fibonacci levels and the time axis.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "client/app/window.h"
#include "client/terminal/draw_pass.h"
#include "client/terminal/layers.h"
#include "client/terminal/main_views.h"
#include "draw_fixture.h"
#include "modules/ext/ext.h"

namespace {

using drawtest::Bar;
using drawtest::DrawTest;
using drawtest::kDay0;
using drawtest::kNow;
using ext::kDayMs;
using ext::kHourMs;
using ext::kMinuteMs;

// ---- Fibonacci -----------------------------------------------------------------------------

TEST(FiboLevelsTest, SevenLevelsFromHighToLow) {
  const std::vector<double> want{200, 178.6, 161.8, 150, 138.2, 123.6, 100};
  const std::vector<double> got = client::calcFiboLevels(100, 200);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_DOUBLE_EQ(got[i], want[i]) << i;
  EXPECT_TRUE(client::calcFiboLevels(5, 5).empty());
  EXPECT_TRUE(client::calcFiboLevels(200, 100).empty());
}

TEST_F(DrawTest, FiboLevelsOnChartAndPriceAxis) {
  const char* const percent[] = {"100%", "78.6%", "61.8%", "50%", "38.2%", "23.6%", "0%"};
  for (const bool priceAuto : {true, false}) {
    SCOPED_TRACE(priceAuto);
    Build(1);
    p_->SetTimeAuto(false);
    p_->SetPriceAuto(priceAuto);
    p_->SetPriceRangeFrom(100, 200);
    Fill({Bar(kNow - 2 * kMinuteMs, 100, 150), Bar(kNow - kMinuteMs, 120, 200)});
    const client::ChartFrame f = Pass();
    const std::vector<double> levels = client::calcFiboLevels(100, 200);

    std::vector<app::LineObject> grid;
    for (const auto& l : AtZ(Chart().lines(), client::layer::kGrid)) {
      if (l.vY1 == l.vY2) grid.push_back(l);
    }
    ASSERT_EQ(grid.size(), 7u);
    const auto prices = AtZ(Price().texts(), client::layer::kGrid);
    ASSERT_EQ(prices.size(), 7u);
    const auto labels = AtZ(Chart().texts(), client::layer::kGrid);
    ASSERT_EQ(labels.size(), priceAuto ? 7u : 0u);
    for (size_t i = 0; i < 7; ++i) {
      EXPECT_EQ(grid[i].vY1, levels[i]);
      EXPECT_EQ(grid[i].vX1, static_cast<double>(f.L));
      EXPECT_EQ(grid[i].vX2, static_cast<double>(f.R));
      EXPECT_EQ(grid[i].Color, col::DarkGray);
      EXPECT_EQ(grid[i].Dash, (std::vector<float>{1, 4}));
      EXPECT_EQ(prices[i].Text, ext::PriceToString(levels[i]));
      EXPECT_EQ(prices[i].vX1, 10);
      EXPECT_EQ(prices[i].vY1, levels[i]);
      EXPECT_EQ(prices[i].FontSize, 20);
      EXPECT_EQ(prices[i].Align, algn::AllignLeft);
      if (!priceAuto) continue;
      EXPECT_EQ(labels[i].Text, percent[i]);
      EXPECT_EQ(labels[i].vX1, static_cast<double>(f.R));
      EXPECT_EQ(labels[i].vY1, levels[i]);
      EXPECT_EQ(labels[i].FontSize, 18);
      EXPECT_EQ(labels[i].BgColor, col::Background);
      EXPECT_EQ(labels[i].Align, algn::AllignRight);
    }
  }
}

// In the lowest window the levels lie closer than a price label is high: no two labels of the
// price axis meet, the high's and the low's stay, every level keeps its grid line.
TEST_F(DrawTest, PriceLabelsNeverMeetInALowWindow) {
  for (const int height : {180, 240, 675}) {
    SCOPED_TRACE(height);
    Build(1);
    window_ = app::Window::NewOffscreen("test", 320, height, 1, nullptr);
    in_.views = client::AddMainViews(window_);
    p_->SetTimeAuto(false);
    p_->SetPriceRangeFrom(100, 200);
    Fill({Bar(kNow - 2 * kMinuteMs, 100, 150), Bar(kNow - kMinuteMs, 120, 200)});
    Pass();
    int grid = 0;
    for (const auto& l : AtZ(Chart().lines(), client::layer::kGrid)) grid += l.vY1 == l.vY2;
    EXPECT_EQ(grid, 7);
    const auto labels = AtZ(Price().texts(), client::layer::kGrid);
    ASSERT_GE(labels.size(), 2u);
    EXPECT_EQ(labels.front().Text, ext::PriceToString(200));
    EXPECT_EQ(labels.back().Text, ext::PriceToString(100));
    for (size_t i = 1; i < labels.size(); ++i) {
      const double above = Price().viewProjection().ToScreen(0, labels[i - 1].vY1).Y;
      const double below = Price().viewProjection().ToScreen(0, labels[i].vY1).Y;
      EXPECT_GE(below - above, labels[i].FontSize) << labels[i - 1].Text << " / " << labels[i].Text;
    }
  }
}

// ---- time ticks ----------------------------------------------------------------------------

TEST(RoundModTest, StepOfEachRowAndItsBoundary) {
  struct Case {
    int64_t quarter, step;
  };
  const Case cases[] = {
      {std::numeric_limits<int64_t>::min(), 1'000},
      {0, 1'000},
      {60'000, 1'000},
      {60'001, 300'000},
      {1'500'000, 300'000},
      {1'500'001, 600'000},
      {3'000'000, 600'000},
      {3'000'001, 900'000},
      {4'500'000, 900'000},
      {4'500'001, 1'800'000},
      {9'000'000, 1'800'000},
      {9'000'001, 3'600'000},
      {18'000'000, 3'600'000},
      {18'000'001, 7'200'000},
      {36'000'000, 7'200'000},
      {36'000'001, 14'400'000},
      {72'000'000, 14'400'000},
      {72'000'001, 28'800'000},
      {132'000'000, 28'800'000},
      {132'000'001, 43'200'000},  // not 144,000,000
      {216'000'000, 43'200'000},
      {216'000'001, 86'400'000},
      {432'000'000, 86'400'000},
      {432'000'001, 172'800'000},
      {864'000'000, 172'800'000},
      {864'000'001, 604'800'000},
      {3'024'000'000, 604'800'000},
      // Beyond the table (spans above 140 days): whole days, in milliseconds.
      {3'024'000'001, 86'400'000},
      {std::numeric_limits<int64_t>::max(), 86'400'000},
  };
  for (const Case& c : cases) EXPECT_EQ(client::getRoundMod(c.quarter), c.step) << c.quarter;
}

TEST(TimeStampsTest, FiveTicksMiddleOnesRoundedDown) {
  struct Case {
    const char* name;
    int64_t from, to;
    std::vector<int64_t> want;
  };
  const int64_t odd = kDay0 + 10 * kHourMs + 7 * kMinuteMs + 13'500;  // 10:07:13.5
  const Case cases[] = {
      {"six hours: whole half hours",
       odd,
       odd + 6 * kHourMs,
       {odd, kDay0 + 11 * kHourMs + 30 * kMinuteMs, kDay0 + 13 * kHourMs,
        kDay0 + 14 * kHourMs + 30 * kMinuteMs, odd + 6 * kHourMs}},
      {"four minutes: whole seconds",
       odd,
       odd + 4 * kMinuteMs,
       {odd, odd + kMinuteMs - 500, odd + 2 * kMinuteMs - 500, odd + 3 * kMinuteMs - 500,
        odd + 4 * kMinuteMs}},
      {"two hundred days: whole days",
       odd,
       odd + 200 * kDayMs,
       {odd, kDay0 + 50 * kDayMs, kDay0 + 100 * kDayMs, kDay0 + 150 * kDayMs, odd + 200 * kDayMs}},
      {"an empty span", odd, odd, {odd, odd - 500, odd - 500, odd - 500, odd}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(client::GenerateTimeStampsSuperSimple(c.from, c.to), c.want);
  }
}

TEST_F(DrawTest, TimeAxisInLocalTime) {
  testutil::ScopedTz tz("XYZ-9");
  struct Case {
    const char* name;
    double dpx;
    bool timeAuto;
    std::vector<int64_t> ticks;
    std::vector<std::string> texts;
  };
  // The window runs from 18:00 UTC the day before to 06:00 UTC the day after (36 hours). An
  // empty text: the label is left out, as it would meet the one before it or now's; its grid
  // line stays.
  const Case cases[] = {
      {"right edge, factor 1",
       1,
       false,
       {kDay0 - 6 * kHourMs, kDay0 + 2 * kHourMs, kDay0 + 12 * kHourMs, kDay0 + 20 * kHourMs,
        kDay0 + 30 * kHourMs},
       {"03:00 06/May/24", "11:00 06/May/24", "21:00 06/May/24", "05:00 07/May/24", "15:00:00"}},
      {"now with time auto-centring, factor 2",
       2,
       true,
       {kDay0 - 6 * kHourMs, kDay0 - 2 * kHourMs, kDay0 + 3 * kHourMs, kDay0 + 7 * kHourMs, kNow},
       {"03:00 06/May/24", "", "12:00 06/May/24", "", "21:00:00"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Build(c.dpx);
    p_->SetTimeAuto(c.timeAuto);
    Fill({Bar(kNow - kMinuteMs, 100, 200)});
    const client::ChartFrame f = Pass();

    std::vector<app::LineObject> ticks;
    for (const auto& l : AtZ(Chart().lines(), client::layer::kGrid)) {
      if (l.vX1 == l.vX2) ticks.push_back(l);
    }
    const auto& texts = Date().texts();
    ASSERT_EQ(ticks.size(), 5u);
    std::vector<const app::TextObject*> labels(5, nullptr);
    for (size_t i = 0, k = 0; i < 5; ++i) {
      if (c.texts[i].empty()) continue;
      ASSERT_LT(k, texts.size());
      labels[i] = &texts[k++];
    }
    ASSERT_EQ(texts.size(),
              static_cast<size_t>(std::count_if(c.texts.begin(), c.texts.end(),
                                                [](const std::string& t) { return !t.empty(); })));
    for (size_t i = 0; i < 5; ++i) {
      SCOPED_TRACE(i);
      const bool last = i == 4;
      const col::Color colour = last ? col::White : col::DarkGray;
      EXPECT_EQ(ticks[i].vX1, static_cast<double>(c.ticks[i]));
      EXPECT_EQ(ticks[i].vY1, f.viewBottom);
      EXPECT_EQ(ticks[i].vY2, f.viewTop);
      EXPECT_EQ(ticks[i].Color, colour);
      const float d = static_cast<float>(c.dpx);
      EXPECT_EQ(ticks[i].Dash, (std::vector<float>{(last ? 2 : 1) * d, 4 * d}));
      if (labels[i] == nullptr) continue;
      const app::TextObject& label = *labels[i];
      EXPECT_EQ(label.Text, c.texts[i]);
      EXPECT_EQ(label.vX1, static_cast<double>(c.ticks[i]));
      EXPECT_EQ(label.vY1, Date().Height / 2.0);
      EXPECT_EQ(label.Z, last ? client::layer::kGrid : client::layer::kBackground);
      EXPECT_EQ(label.Color, colour);
      EXPECT_EQ(label.FontSize, 18 * c.dpx);
      EXPECT_EQ(label.Align, algn::AllignLeft);
      EXPECT_EQ(label.VAlign, algn::AllignMiddle);
    }
    // The separator of chart and price axis, at the last tick.
    const auto sep = AtZ(Price().lines(), client::layer::kAxis);
    ASSERT_EQ(sep.size(), 1u);
    EXPECT_EQ(sep[0].vX1, 0);
    EXPECT_EQ(sep[0].vX2, 0);
    EXPECT_EQ(sep[0].vY1, f.viewBottom);
    EXPECT_EQ(sep[0].vY2, f.viewTop);
    EXPECT_EQ(sep[0].Color, col::White);
    const auto d = static_cast<float>(c.dpx);
    EXPECT_EQ(sep[0].Dash, (std::vector<float>{d, 4 * d}));
  }
}

// A date label's box across the axis in window pixels: left-aligned on its tick, one glyph cell
// (7/12 of the font size) per character.
struct Span {
  double x1, x2;
  std::string text;
};
std::vector<Span> DateLabels(const app::View& date) {
  std::vector<Span> out;
  for (const app::TextObject& o : date.texts()) {
    const double x = date.viewProjection().ToScreen(o.vX1, o.vY1).X;
    const double w = static_cast<double>(ext::RuneCount(o.Text)) * 0.5833333333333334 * o.FontSize;
    out.push_back({x, x + w, o.Text});
  }
  return out;
}

// The first start's window follows now at any minute of the day, zoomed in or out, in windows
// from narrow to wide: no two date labels meet, the label of now is always there, and so is
// one more; every tick keeps its grid line.
TEST_F(DrawTest, DateLabelsNeverMeetAndNowIsAlwaysShown) {
  testutil::ScopedTz tz("UTC0");
  const int64_t day = 1'797'206'400'000;  // Monday 2026-12-14 00:00 UTC
  std::vector<int64_t> times{
      // Where the labels ran into each other at the first start's window, 1200 pixels wide.
      day + 3 * kMinuteMs + 31'000,
      day + 2 * kHourMs + 6 * kMinuteMs,
      day + 13 * kHourMs + 55 * kMinuteMs,
  };
  // Every hour of the day at varied minutes; each case is a whole pass, slow under sanitizers.
  for (int64_t m = 0; m < 24 * 60; m += 37) times.push_back(day + m * kMinuteMs + 17'000);
  // Wheel steps on the chart: none (36 hours), in to 18 hours and to 3.6 hours, out to 72 hours.
  const int wheels[] = {0, -5, -9, 10};
  std::vector<std::string> met;
  for (const int width : {1200, 900, 760, 1920}) {
    for (const int wheel : wheels) {
      for (const int64_t now : times) {
        clock_.SetMs(now);
        Build(1);
        window_ = app::Window::NewOffscreen("test", width, 675, 1, nullptr);
        in_.views = client::AddMainViews(window_);
        Fill({Bar(now - 2 * kMinuteMs, 100, 200)});
        if (wheel != 0) p_->ScrollWheelChart(static_cast<double>(now), static_cast<double>(wheel));
        Pass();  // places now three quarters across, as on every pass after a start
        Pass();
        const std::string at = std::to_string(width) + " px, wheel " + std::to_string(wheel) +
                               ", " + ext::TimestampToStringWithFormat(now, "15:04:05");

        int ticks = 0;
        for (const auto& l : AtZ(Chart().lines(), client::layer::kGrid)) ticks += l.vX1 == l.vX2;
        EXPECT_EQ(ticks, 5) << at;
        const std::vector<Span> labels = DateLabels(Date());
        EXPECT_GE(labels.size(), 2u) << at;
        const std::string nowText = ext::TimestampToStringWithFormat(now, "15:04:05");
        bool nowShown = false;
        for (const app::TextObject& o : Date().texts()) {
          nowShown = nowShown || (o.Text == nowText && o.vX1 == static_cast<double>(now) &&
                                  o.Color == col::White);
        }
        EXPECT_TRUE(nowShown) << at;
        for (size_t i = 0; i < labels.size(); ++i) {
          for (size_t j = i + 1; j < labels.size(); ++j) {
            const Span& a = labels[i];
            const Span& b = labels[j];
            if (a.x1 <= b.x2 && b.x1 <= a.x2) met.push_back(at + ": " + a.text + " / " + b.text);
          }
        }
      }
    }
  }
  std::string first;
  for (size_t i = 0; i < met.size() && i < 6; ++i) first += "\n  " + met[i];
  EXPECT_TRUE(met.empty()) << met.size() << " pairs of labels meet, the first:" << first;
}

}  // namespace
