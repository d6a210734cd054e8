// The status bar: texts, command identifiers, positions and colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "client/terminal/commands.h"
#include "client/terminal/draw_pass.h"
#include "client/terminal/layers.h"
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
};

TEST_F(StatusBarTest, TogglesInOrderForDisplayFactorsOneAndTwo) {
  testutil::ScopedTz tz("XYZ-9");
  for (const double dpx : {1.0, 2.0}) {
    for (const bool on : {true, false}) {
      SCOPED_TRACE(testing::Message() << "factor " << dpx << ", first toggles " << on);
      Build(dpx);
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
    Build(1);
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

// A tool that drew nothing says why at the bar's right end, after every element of the row.
TEST_F(StatusBarTest, ToolNoticeAtTheRightEnd) {
  for (const double dpx : {1.0, 2.0}) {
    SCOPED_TRACE(dpx);
    Build(dpx);
    Draw();
    const size_t plain = Status().texts().size();
    Status().ClearObjects();
    in_.tools.notice = "100 rulers at most: delete one to draw another";
    Draw();
    const auto& t = Status().texts();
    ASSERT_EQ(t.size(), plain + 1);
    const app::TextObject& n = t.back();
    EXPECT_EQ(n.Text, in_.tools.notice);
    EXPECT_FALSE(n.Interactive);
    EXPECT_EQ(n.Color, col::White);
    EXPECT_EQ(n.BgColor, col::MutedRed);
    EXPECT_DOUBLE_EQ(n.vX1, 1200 * dpx - 10);
    EXPECT_EQ(n.Align, algn::AllignRight);
    EXPECT_EQ(n.VAlign, algn::AllignBottom);
    EXPECT_EQ(n.FontSize, 18 * dpx);
    EXPECT_EQ(n.Z, client::layer::kStatusBar);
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

// The session's message line stands at the bar's right end; the row is drawn as without it. A
// lost connection or an access status shows alone, as before.
TEST_F(StatusBarTest, MessageLineAtTheRightEnd) {
  for (const double dpx : {1.0, 2.0}) {
    SCOPED_TRACE(testing::Message() << "factor " << dpx);
    Build(dpx);
    Draw();
    const std::vector<app::TextObject> plain = Status().texts();
    Build(dpx);
    in_.status.Message = "This machine's clock is 10 min behind the hub's";
    Draw();
    const auto& t = Status().texts();
    ASSERT_EQ(t.size(), plain.size() + 1);
    const auto line = std::find_if(
        t.begin(), t.end(), [&](const app::TextObject& o) { return o.Text == in_.status.Message; });
    ASSERT_NE(line, t.end());
    EXPECT_FALSE(line->Interactive);
    EXPECT_EQ(line->IDName, "");
    EXPECT_EQ(line->Color, col::White);
    EXPECT_EQ(line->BgColor, col::MutedRed);
    EXPECT_DOUBLE_EQ(line->vX1, 1200 * dpx - 10);
    EXPECT_EQ(line->Align, algn::AllignRight);
    EXPECT_EQ(line->VAlign, algn::AllignBottom);
    EXPECT_EQ(line->FontSize, 18 * dpx);
    EXPECT_EQ(line->Z, client::layer::kStatusBar);
    std::vector<std::string> rest, want;
    for (const auto& o : t) {
      if (&o != &*line) rest.push_back(o.Text + "@" + std::to_string(o.vX1));
    }
    for (const auto& o : plain) want.push_back(o.Text + "@" + std::to_string(o.vX1));
    EXPECT_EQ(rest, want);

    // One line: a tool's notice answers the key just pressed and stands in the message's place.
    Build(dpx);
    in_.status.Message = "This machine's clock is 10 min behind the hub's";
    in_.tools.notice = "100 rulers at most: delete one to draw another";
    Draw();
    ASSERT_EQ(Status().texts().size(), plain.size() + 1);
    EXPECT_EQ(Status().texts().back().Text, in_.tools.notice);
    EXPECT_DOUBLE_EQ(Status().texts().back().vX1, 1200 * dpx - 10);

    Build(dpx);
    in_.status.Message = "This machine's clock is 10 min behind the hub's";
    in_.status.ErrorConnection = true;
    in_.status.ErrorConnectionText = "Server disconected or internet connection lost";
    Draw();
    ASSERT_EQ(Status().texts().size(), 1u);
    EXPECT_EQ(Status().texts()[0].Text, in_.status.ErrorConnectionText);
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
