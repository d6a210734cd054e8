// The status bar: texts, command identifiers, positions and colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "client/algo/settings/settings.h"
#include "client/app/event.h"
#include "client/app/window.h"
#include "client/terminal/commands.h"
#include "client/terminal/draw_pass.h"
#include "client/terminal/layers.h"
#include "client/terminal/main_views.h"
#include "core/market/stock.h"
#include "draw_fixture.h"
#include "modules/ext/ext.h"

namespace {

using drawtest::DrawTest;
using drawtest::kDay0;
using ext::kDayMs;
using ext::kMinuteMs;

TEST(TimeframeTextTest, WeeksDaysHoursMinutes) {
  const std::pair<int64_t, const char*> cases[] = {
      {15, "15 min"},    {60, "1 hour"},         {90, "1 hour 30 min"},
      {1440, "1 day"},   {1500, "1 day 1 hour"}, {10080, "1 week"},
      {20160, "2 week"}, {40320, "4 week"},      {10080 + 1440 + 61, "1 week 1 day 1 hour 1 min"},
      {0, ""},
  };
  for (const auto& [minutes, want] : cases) {
    EXPECT_EQ(client::TimeframeText(minutes * kMinuteMs), want) << minutes;
  }
  EXPECT_EQ(client::TimeframeText(59'999), "");  // below one minute
}

// One expected element of the bar.
struct Element {
  std::string text;
  std::string id;
  col::Color color, bg;
  bool wide;  // the wide gap before it
};

Element Toggle(std::string text, int command, bool on) {
  return {std::move(text), "Mode|" + std::to_string(command), on ? col::White : col::DarkGray,
          on ? col::PanelLight : col::PanelDark, false};
}

class StatusBarTest : public DrawTest {
 protected:
  void Draw() {
    client::DrawPass pass(in_);
    pass.systemStatus();
  }

  // A fresh world whose window is width x 675 logical pixels and reports its clicks.
  void BuildWindow(double dpx, int width) {
    Build(dpx);
    const int d = static_cast<int>(dpx);
    window_ = app::Window::NewOffscreen("test", width * d, 675 * d, dpx,
                                        [this](const app::WindowEvent& ev) {
                                          if (ev.Type == app::EventObjectClick) {
                                            clicks_.push_back(ev.ObjectID);
                                          }
                                        });
    in_.views = client::AddMainViews(window_);
    // The loading view is gone once the terminal has loaded.
    window_->RemoveView(client::kLoadingViewName);
    clicks_.clear();
  }

  // A left press at a window pixel: the identifiers of the objects it clicked.
  std::vector<std::string> ClickAt(double x, double y) {
    clicks_.clear();
    window_->OnCursorPos(x, y);
    window_->OnMouseButton(/*left*/ 0, /*press*/ 1);
    window_->OnMouseButton(0, /*release*/ 0);
    return clicks_;
  }

  // Checks the buttons and the closing text laid out one after the other from x 10.
  void ExpectRow(const std::vector<Element>& want, const std::string& tail, double dpx) {
    const auto& t = Status().texts();
    ASSERT_EQ(t.size(), want.size() + 1);
    double x = 10;
    for (size_t i = 0; i < want.size(); ++i) {
      SCOPED_TRACE(want[i].text);
      if (i > 0) x += (want[i].wide ? 10.5 : 4) * dpx;
      const double n = static_cast<double>(ext::RuneCount(want[i].text));
      const double width = n * (0.5833333333333334 * 18) * dpx;
      EXPECT_EQ(t[i].Text, want[i].text);
      EXPECT_EQ(t[i].IDName, want[i].id);
      EXPECT_TRUE(t[i].Interactive);
      EXPECT_EQ(t[i].Color, want[i].color);
      EXPECT_EQ(t[i].BgColor, want[i].bg);
      EXPECT_DOUBLE_EQ(t[i].vX1, x);
      EXPECT_EQ(t[i].vY1, 0);
      EXPECT_DOUBLE_EQ(t[i].vX2, x + width);
      EXPECT_EQ(t[i].vY2, 18 * dpx);
      EXPECT_EQ(t[i].Z, client::layer::kStatusBar);
      EXPECT_EQ(t[i].FontSize, 18 * dpx);
      EXPECT_EQ(t[i].Align, algn::AllignLeft);
      EXPECT_EQ(t[i].VAlign, algn::AllignBottom);
      x += width;
    }
    const app::TextObject& last = t.back();
    EXPECT_EQ(last.Text, tail);
    EXPECT_FALSE(last.Interactive);
    EXPECT_EQ(last.IDName, "");
    EXPECT_EQ(last.Color, col::DarkGray);
    EXPECT_EQ(last.BgColor, col::Transparent);
    EXPECT_DOUBLE_EQ(last.vX1, x);  // no gap before it
    EXPECT_EQ(last.FontSize, 18 * dpx);
    EXPECT_EQ(last.VAlign, algn::AllignBottom);
  }

  std::vector<std::string> clicks_;
};

TEST_F(StatusBarTest, TogglesInOrderForDisplayFactorsOneAndTwo) {
  testutil::ScopedTz tz("XYZ-9");
  for (const double dpx : {1.0, 2.0}) {
    for (const bool on : {true, false}) {
      SCOPED_TRACE(testing::Message() << "factor " << dpx << ", first toggles " << on);
      BuildWindow(dpx, 2000);  // room for the whole row at its full size
      p_->SetModeMenu(on);
      p_->SetTimeframe(90 * kMinuteMs);
      p_->SetTimeAuto(on);
      p_->SetPriceAuto(!on);
      p_->SetModeSmart(on);
      p_->SetModeQuote(!on);
      p_->SetModeVolumeFilter(on);
      p_->SetModeRayLine(!on);
      p_->SetForecastOn(on);
      p_->SetForecastOn2(!on);
      pa_.Edit([on](passet::Record& r) {
        // Steps of an hour from 00:30 UTC: the next one after noon is 12:30 UTC.
        r.Forecast.StepMin = 60;
        r.Forecast.TS = kDay0 + 30 * kMinuteMs;
        r.Forecast2.StepMin = 1440;
        r.Forecast2.TS = kDay0 - 2 * kDayMs;
        r.SmartLevelZone.ON = on;
        r.Prediction.On = !on;
        r.WPref.Dma1.On = on;
        r.WPref.Dma1.DepthStr = "1D";
        r.WPref.Dma2.On = !on;
        r.WPref.Dma2.DepthStr = "4H";
        r.WPref.Absorb.On = on;
        r.WPref.Absorb.DepthStr = "10K";
      });
      in_.indicators.smartLevelOn = !on;
      in_.indicators.impulseOn = on;
      in_.status.ExpireTS = kDay0 + 30 * kDayMs;
      Draw();

      const std::vector<Element> want{
          {stock_.DescriptionName(), "MENU|MENU", col::White, on ? col::Accent : col::PanelLight,
           false},
          {"|TF:", "", col::PanelLight, col::Transparent, true},
          {"1 hour 30 min", "", col::LightGray, col::Transparent, false},
          {"|MODE:", "", col::PanelLight, col::Transparent, true},
          Toggle("AT", 0, on),
          Toggle("AP", 1, !on),
          Toggle("SMART", 3, on),
          Toggle("QUOTE", 4, !on),
          Toggle("VF", 5, on),
          Toggle("RAY", 6, !on),
          {"|IND:", "", col::PanelLight, col::Transparent, true},
          Toggle(on ? "FC:21:30 06/05" : "FCast1", 11, on),
          Toggle(on ? "FCast2" : "FC:09:00 07/05", 15, !on),
          Toggle("LEV", 19, !on),
          Toggle("ZONE", 23, on),
          Toggle("PRED", 24, !on),
          Toggle("IMP", 35, on),
          Toggle("DT:1D", 42, on),
          Toggle("DT:4H", 45, !on),
          Toggle("DA:10K", 48, on),
      };
      ExpectRow(want, " |Sub:09:00 05/Jun/24", dpx);
    }
  }
}

TEST_F(StatusBarTest, EpochTimesAndOddInstrumentNames) {
  testutil::ScopedTz tz("XYZ-9");
  struct Case {
    const char* name;
    market::Stock stock;
    std::string description;
  };
  const Case cases[] = {
      {"before the store has an instrument", market::NewStock(""), "  /"},
      {"a type code without a text", market::NewStock("EX_ZZ_AAA_BBB"), "EX  AAA/BBB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BuildWindow(1, 2000);     // room for the expiry
    p_->SetForecastOn(true);  // never tuned: no forecast time
    in_.stock = c.stock;
    in_.status.ExpireTS = 0;
    Draw();
    const auto& t = Status().texts();
    ASSERT_EQ(t.size(), 21u);
    EXPECT_EQ(t[0].Text, c.description);
    EXPECT_EQ(t[11].Text, "FC:--:--");
    EXPECT_EQ(t[20].Text, " |Sub:09:00 01/Jan/70");
  }
}

// The instrument's button is as wide as its text in characters, whatever bytes they take, so
// the toggles after it keep their places.
TEST_F(StatusBarTest, InstrumentButtonIsAsWideAsItsCharacters) {
  struct Case {
    const char* name;
    market::Stock stock;
    size_t characters;
  };
  const Case cases[] = {
      {"latin", {"MOEX", "SH", "GAZP", "RUB"}, 20},
      {"cyrillic, two bytes each", {"MOEX", "SH", "ГАЗП", "РУБ"}, 20},
      {"cjk, three bytes each", {"SSE", "SH", "茅台", "人民币"}, 17},
  };
  for (const double dpx : {1.0, 2.0}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << ", factor " << dpx);
      Build(dpx);
      in_.stock = c.stock;
      Draw();
      const auto& t = Status().texts();
      ASSERT_GE(t.size(), 2u);
      const double end = 10 + static_cast<double>(c.characters) * 10.5 * dpx;
      EXPECT_EQ(t[0].Text, c.stock.DescriptionName());
      EXPECT_DOUBLE_EQ(t[0].vX2, end);
      EXPECT_EQ(t[1].Text, "|TF:");
      EXPECT_DOUBLE_EQ(t[1].vX1, end + 10.5 * dpx);
    }
  }
}

TEST_F(StatusBarTest, ConnectionErrorOrAccessStatusInstead) {
  struct Case {
    const char* name;
    bool error, info;
    std::string text;
    col::Color color;
  };
  const Case cases[] = {
      {"lost connection", true, false, "Server disconected or internet connection lost", col::Red},
      {"access status", false, true, "access denied", col::Yellow},
      {"both: the connection first", true, true, "Server disconected or internet connection lost",
       col::Red},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Build(2);
    in_.status.ErrorConnection = c.error;
    in_.status.ErrorConnectionText = "Server disconected or internet connection lost";
    in_.status.ResponceInfo = c.info;
    in_.status.ResponceInfoText = "access denied";
    Draw();
    const auto& t = Status().texts();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].Text, c.text);
    EXPECT_EQ(t[0].Color, c.color);
    EXPECT_EQ(t[0].vX1, 10);
    EXPECT_EQ(t[0].vY1, 0);
    EXPECT_EQ(t[0].Z, client::layer::kStatusBar);
    EXPECT_EQ(t[0].FontSize, 36);
    EXPECT_FALSE(t[0].Interactive);
    EXPECT_EQ(t[0].Align, algn::AllignLeft);
    EXPECT_EQ(t[0].VAlign, algn::AllignBottom);
    EXPECT_TRUE(Status().rects().empty() && Status().lines().empty());
  }
}

// The widest each label of the row can get: the longest instrument name of the hub's list, both
// forecasts tuned (their next time), the longest time frame the keys give, the moving averages
// and the absorption at wide settings.
struct Labels {
  const char* name;
  market::Stock stock;
  int64_t timeframeMinutes;
  bool both;  // both forecasts on with their next time; the first one always is
  std::string dma1, dma2, absorb;
};
const Labels kLongest[] = {
    {"tuned first forecast, defaults", market::NewStock("INDEXCME_SP_BTC_USD"), 1, false, "1D",
     "1W", "100"},
    {"long name, defaults", market::NewStock("BINANCE_FU_BTC_USDT"), 1, false, "1D", "1W", "100"},
    {"long name, both forecasts tuned", market::NewStock("BINANCE_FU_BTC_USDT"), 60, true, "1D",
     "1W", "100"},
    {"everything at its widest", market::NewStock("BINANCE_FU_BTC_USDT"), 23 * 60, true, "4W6D23H",
     "4W6D23H", "999.99M"},
};

// The smallest font the row takes before it leaves buttons out.
constexpr double kSmallest = 13;

// What the row shows for those labels, in order: text and identifier of each button.
std::vector<std::pair<std::string, std::string>> FullRow(const Labels& l) {
  return {{l.stock.DescriptionName(), "MENU|MENU"},
          {"|TF:", ""},
          {client::TimeframeText(l.timeframeMinutes * kMinuteMs), ""},
          {"|MODE:", ""},
          {"AT", "Mode|0"},
          {"AP", "Mode|1"},
          {"SMART", "Mode|3"},
          {"QUOTE", "Mode|4"},
          {"VF", "Mode|5"},
          {"RAY", "Mode|6"},
          {"|IND:", ""},
          {"FC:21:30 06/05", "Mode|11"},
          {l.both ? "FC:21:30 06/05" : "FCast2", "Mode|15"},
          {"LEV", "Mode|19"},
          {"ZONE", "Mode|23"},
          {"PRED", "Mode|24"},
          {"IMP", "Mode|35"},
          {"DT:" + l.dma1, "Mode|42"},
          {"DT:" + l.dma2, "Mode|45"},
          {"DA:" + l.absorb, "Mode|48"}};
}

// A window-pixel rectangle.
struct Rect {
  double x1, y1, x2, y2;
};
bool Overlap(const Rect& a, const Rect& b) {
  return a.x1 < b.x2 && b.x1 < a.x2 && a.y1 < b.y2 && b.y1 < a.y2;
}
// A button's box in window pixels.
Rect InWindow(const app::View& v, const app::TextObject& o) {
  const base::Point a = v.viewProjection().ToScreen(o.vX1, o.vY1);
  const base::Point b = v.viewProjection().ToScreen(o.vX2, o.vY2);
  return {std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X), std::max(a.Y, b.Y)};
}
// Where a plain text is drawn, in window pixels: a glyph cell is 7/12 of the font size wide and
// the font size high, placed on its anchor by the alignments.
Rect Drawn(const app::View& v, const app::TextObject& o) {
  const base::Point at = v.viewProjection().ToScreen(o.vX1, o.vY1);
  const double w = static_cast<double>(ext::RuneCount(o.Text)) * 0.5833333333333334 * o.FontSize;
  const double h = o.FontSize;
  const double x = o.Align == algn::AllignRight    ? at.X - w
                   : o.Align == algn::AllignCenter ? at.X - w / 2
                                                   : at.X;
  const double y = o.VAlign == algn::AllignBottom ? at.Y
                   : o.VAlign == algn::AllignTop  ? at.Y - h
                                                  : at.Y - h / 2;
  return {x, y, x + w, y + h};
}

class StatusBarFitTest : public StatusBarTest {
 protected:
  void Seed(const Labels& l) {
    p_->SetModeMenu(false);
    p_->SetTimeframe(l.timeframeMinutes * kMinuteMs);
    p_->SetForecastOn(true);
    p_->SetForecastOn2(l.both);
    in_.stock = l.stock;
    pa_.Edit([&l](passet::Record& r) {
      // Steps of an hour from 00:30 UTC: the next one after noon is 12:30 UTC.
      for (passet::ForecastPref* f : {&r.Forecast, &r.Forecast2}) {
        f->StepMin = 60;
        f->TS = kDay0 + 30 * kMinuteMs;
      }
      r.WPref.Dma1.DepthStr = l.dma1;
      r.WPref.Dma2.DepthStr = l.dma2;
      r.WPref.Absorb.DepthStr = l.absorb;
    });
  }
};

// In the default window every button of the row is there whole, inside the bar, one after the
// other, whatever the labels; the font gets smaller only where the row needs it.
TEST_F(StatusBarFitTest, EveryToggleWholeInTheDefaultWindowWithTheLongestLabels) {
  testutil::ScopedTz tz("XYZ-9");
  for (const double dpx : {1.0, 2.0}) {
    for (const Labels& l : kLongest) {
      SCOPED_TRACE(testing::Message() << l.name << ", factor " << dpx);
      BuildWindow(dpx, 1200);
      Seed(l);
      Draw();
      const auto want = FullRow(l);
      const auto& t = Status().texts();
      ASSERT_GE(t.size(), want.size());
      double prev = 0;
      for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(want[i].first);
        EXPECT_EQ(t[i].Text, want[i].first);
        EXPECT_EQ(t[i].IDName, want[i].second);
        EXPECT_GE(t[i].vX1, prev);
        EXPECT_LE(t[i].vX2, 1200 * dpx - 10);
        EXPECT_NEAR(
            t[i].vX2 - t[i].vX1,
            static_cast<double>(ext::RuneCount(want[i].first)) * 0.5833333333333334 * t[i].FontSize,
            1e-9);
        EXPECT_GE(t[i].FontSize, kSmallest * dpx);
        EXPECT_EQ(t[i].FontSize, t[0].FontSize);
        prev = t[i].vX2;
      }
    }
    // The default instrument's untuned row fits at the bar's own size.
    BuildWindow(dpx, 1200);
    in_.stock = market::NewStock("INDEXCME_SP_BTC_USD");
    p_->SetTimeframe(15 * kMinuteMs);
    pa_.Edit([](passet::Record& r) { r.WPref = settings::NewDmaPref(); });
    Draw();
    ASSERT_GE(Status().texts().size(), 20u);
    EXPECT_EQ(Status().texts()[19].IDName, "Mode|48");
    EXPECT_EQ(Status().texts()[19].FontSize, 18 * dpx);
  }
}

// A window narrower than the row leaves out whole what does not fit, from the end of the row on:
// what is shown is the row's beginning, every button whole and inside the bar.
TEST_F(StatusBarFitTest, NarrowerWindowLeavesOutWholeWhatDoesNotFit) {
  testutil::ScopedTz tz("XYZ-9");
  const Labels& l = kLongest[3];
  const auto want = FullRow(l);
  size_t before = want.size() + 1;
  for (const int width : {1100, 900, 700, 500, 300, 100}) {
    SCOPED_TRACE(testing::Message() << width << " pixels");
    BuildWindow(1, width);
    Seed(l);
    Draw();
    const auto& t = Status().texts();
    ASSERT_LE(t.size(), want.size());
    EXPECT_LE(t.size(), before);
    before = t.size();
    for (size_t i = 0; i < t.size(); ++i) {
      SCOPED_TRACE(want[i].first);
      EXPECT_EQ(t[i].Text, want[i].first);
      EXPECT_EQ(t[i].IDName, want[i].second);
      EXPECT_LE(t[i].vX2, width - 10);
      EXPECT_EQ(t[i].FontSize, kSmallest);
    }
  }
  // The expiry closes the row only where it fits whole.
  for (const int width : {1200, 2400}) {
    BuildWindow(1, width);
    Seed(kLongest[0]);
    Draw();
    const auto& t = Status().texts();
    const bool shown = t.size() == want.size() + 1;
    EXPECT_EQ(shown, width == 2400) << width;
    if (shown) {
      EXPECT_LE(t.back().vX1 + 21 * 10.5, width - 10);
    }
  }
}

// The message drawn in the main window: the view it is in and its text object.
struct Drawing {
  const app::View* view = nullptr;
  const app::TextObject* text = nullptr;
};

// The session's message and a tool's notice stand on a line of their own under the bar, at the
// chart's top right: they cover no toggle, and a click on them runs no command.
TEST_F(StatusBarFitTest, MessageLineCoversNoToggleAndAClickOnItRunsNothing) {
  testutil::ScopedTz tz("XYZ-9");
  const std::string clock = "This machine's clock is 10 min behind the hub's";
  const std::string notice = "100 rulers at most: delete one to draw another";
  const auto find = [&](const std::string& text) {
    for (const auto& v : window_->Views()) {
      for (const app::TextObject& o : v->texts()) {
        if (o.Text == text) return Drawing{v.get(), &o};
      }
    }
    return Drawing{};
  };
  for (const double dpx : {1.0, 2.0}) {
    for (const Labels& l : {kLongest[0], kLongest[3]}) {
      SCOPED_TRACE(testing::Message() << l.name << ", factor " << dpx);
      BuildWindow(dpx, 1200);
      Seed(l);
      in_.status.Message = clock;
      Draw();
      const Drawing m = find(clock);
      ASSERT_NE(m.text, nullptr);
      const Rect box = Drawn(*m.view, *m.text);
      for (const app::TextObject& o : Status().texts()) {
        if (o.Interactive) {
          EXPECT_FALSE(Overlap(box, InWindow(Status(), o))) << o.Text;
        }
      }
      EXPECT_EQ(ClickAt((box.x1 + box.x2) / 2, (box.y1 + box.y2) / 2), std::vector<std::string>{});
      EXPECT_EQ(ClickAt(box.x2 - 2, box.y1 + 2), std::vector<std::string>{});
      // Just under the bar, its right end 10 pixels in from the chart's.
      EXPECT_EQ(m.view, &Chart());
      EXPECT_NEAR(box.x2, (1200 - 108) * dpx - 10, 1e-6);
      EXPECT_NEAR(box.y1, 20 * dpx, 1e-6);
      EXPECT_FALSE(m.text->Interactive);
      EXPECT_EQ(m.text->Color, col::White);
      EXPECT_EQ(m.text->BgColor, col::MutedRed);
      EXPECT_EQ(m.text->FontSize, 18 * dpx);
      EXPECT_EQ(m.text->Z, client::layer::kTools);
      const std::vector<app::TextObject> bar = Status().texts();

      // The bar is drawn as without a message.
      BuildWindow(dpx, 1200);
      Seed(l);
      Draw();
      std::vector<std::string> plain, shown;
      for (const auto& o : Status().texts()) plain.push_back(o.Text + "@" + std::to_string(o.vX1));
      for (const auto& o : bar) shown.push_back(o.Text + "@" + std::to_string(o.vX1));
      EXPECT_EQ(shown, plain);
      EXPECT_TRUE(Chart().texts().empty());

      // One line: a tool's notice answers the key just pressed and stands in the message's place.
      BuildWindow(dpx, 1200);
      Seed(l);
      in_.status.Message = clock;
      in_.tools.notice = notice;
      Draw();
      EXPECT_EQ(find(clock).text, nullptr);
      const Drawing n = find(notice);
      ASSERT_NE(n.text, nullptr);
      EXPECT_EQ(n.view, &Chart());
      EXPECT_NEAR(Drawn(*n.view, *n.text).x2, (1200 - 108) * dpx - 10, 1e-6);
    }
  }
  // The open menu covers the chart's top: no line over or between its columns until it closes.
  BuildWindow(1, 1200);
  Seed(kLongest[0]);
  in_.status.Message = clock;
  p_->SetModeMenu(true);
  Draw();
  EXPECT_EQ(find(clock).text, nullptr);
  Status().ClearObjects();
  p_->SetModeMenu(false);
  Draw();
  EXPECT_NE(find(clock).text, nullptr);

  // A lost connection shows alone, as before.
  BuildWindow(1, 1200);
  in_.status.Message = clock;
  in_.status.ErrorConnection = true;
  in_.status.ErrorConnectionText = "Server disconected or internet connection lost";
  Draw();
  ASSERT_EQ(Status().texts().size(), 1u);
  EXPECT_EQ(Status().texts()[0].Text, in_.status.ErrorConnectionText);
  EXPECT_EQ(find(clock).text, nullptr);
}

// The message line at every width the window may take, down to its smallest: the message is
// read whole, line under line, every line inside the chart and ending 10 pixels in from its
// right end; a word longer than a line is broken, not lost.
TEST_F(StatusBarFitTest, MessageLineIsWholeAtAnyWindowWidth) {
  testutil::ScopedTz tz("XYZ-9");
  const std::string messages[] = {
      "This machine's clock is 8 min ahead of the hub's",
      "100 rulers at most: delete one to draw another",
      "no history for BINANCE_FU_BTC_USDT_PERPETUAL_SWAP yet",
  };
  // Its characters but the spaces, in order: what every way of laying it out keeps.
  const auto letters = [](const std::string& text) {
    std::string out;
    for (char ch : text) {
      if (ch != ' ') out += ch;
    }
    return out;
  };
  for (const double dpx : {1.0, 2.0}) {
    for (const int width : {1200, 900, 600, app::kMinWindowWidth}) {
      for (const std::string& message : messages) {
        SCOPED_TRACE(testing::Message() << message << ", " << width << " wide, factor " << dpx);
        BuildWindow(dpx, width);
        Seed(kLongest[0]);
        in_.status.Message = message;
        Draw();
        const auto& lines = Chart().texts();
        ASSERT_FALSE(lines.empty());
        std::string read;
        double top = 20 * dpx;
        for (const app::TextObject& o : lines) {
          SCOPED_TRACE(o.Text);
          read += o.Text;
          const Rect box = Drawn(Chart(), o);
          EXPECT_GE(box.x1, Chart().X);
          EXPECT_NEAR(box.x2, Chart().X + Chart().Width - 10, 1e-6);
          EXPECT_NEAR(box.y1, top, 1e-6);
          EXPECT_LE(box.y2, Chart().Y + Chart().Height);
          EXPECT_EQ(o.FontSize, 18 * dpx);
          EXPECT_EQ(o.BgColor, col::MutedRed);
          top = box.y2;
        }
        EXPECT_EQ(letters(read), letters(message));
        // Where it fits, one line as it is.
        if (static_cast<double>(ext::RuneCount(message)) * 0.5833333333333334 * 18 * dpx + 20 <=
            Chart().Width) {
          ASSERT_EQ(lines.size(), 1u);
          EXPECT_EQ(lines[0].Text, message);
        }
      }
    }
  }
}

}  // namespace

namespace {

TEST(CommandTableTest, IdentifiersCarryTheFixedNumbers) {
  EXPECT_EQ(client::CommandID(client::Command::TimeAuto), "Mode|0");
  EXPECT_EQ(client::CommandID(client::Command::DeltaSearchQuote), "Mode|59");
  EXPECT_EQ(client::CommandID(client::kLastCommand), "Mode|61");
}

// Overlays rely on this order to lie in front of or behind one another.
TEST(LayerTest, BackToFront) {
  namespace layer = client::layer;
  const float order[] = {layer::kBackground,     layer::kGrid,       layer::kAxis,
                         layer::kVolumes,        layer::kCandles,    layer::kIntersections,
                         layer::kSeriesPercents, layer::kIndicators, layer::kCrosshair,
                         layer::kLastPrice,      layer::kTools,      layer::kMenu};
  for (size_t i = 1; i < std::size(order); ++i) EXPECT_LT(order[i - 1], order[i]) << i;
  EXPECT_GE(order[0], -10);
  EXPECT_LE(order[std::size(order) - 1], 10);
}

}  // namespace
