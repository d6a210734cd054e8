// The menu view by its objects: where each section's buttons stand, what they say, their
// colours and commands.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/app/view.h"
#include "client/terminal/command_table.h"
#include "client/terminal/draw_overlays.h"
#include "client/terminal/layers.h"
#include "client/terminal/menu.h"
#include "draw_fixture.h"
#include "modules/ext/ext.h"
#include "testutil/candles.h"

namespace {

using drawtest::DrawTest;
using testutil::StatCandle;

// Units at display factor 1.
constexpr double W = 10.5, H = 18, S = 19, G = 8, E = 10;
// Left edges of the columns after the instrument section with one base column.
constexpr double kTimeframeX = 3 * G + 22 * W;
// kTimeframeX's 22 * W is a 10-character exchange column plus a 12-character base column, each
// followed by G. At factor 1 that is 24 + 231 = 255, and the 10-character time frame column then
// gives kModesX = 255 + 105 + 8 = 368.
constexpr double kModesX = kTimeframeX + 10 * W + G;
// The modes and indicators columns are each 16 characters wide, so kIndicatorsX = 368 + 168 + 8 =
// 544 and kToolsX = 720.
constexpr double kIndicatorsX = kModesX + 16 * W + G;
constexpr double kToolsX = kIndicatorsX + 16 * W + G;

// The middle field is left at 0 and the statistics candles are moved in; the default empty vector
// gives a base with no statistic.
market::AssetList Entry(const std::string& text, std::vector<market::Candle> stats = {}) {
  return {market::NewStock(text), 0, std::move(stats)};
}

// Bases B00, B01, ... of exchange X.
std::vector<market::AssetList> Bases(int n) {
  std::vector<market::AssetList> out;
  for (int i = 0; i < n; ++i) {
    // Index digits are padded to two, so i = 7 gives X_SP_B07_USD and i = 31 gives X_SP_B31_USD;
    // expected labels such as "B30" rely on this.
    out.push_back(Entry("X_SP_B" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "_USD"));
  }
  return out;
}

// A button as a test expects it: its text (fitted to its width), where it stands, its
// background and command.
passet::RulerDraw Ruler(int64_t id, bool isAuto = false) {
  // Only ID and IsAuto are set. isAuto decides whether the menu offers a delete button, as the
  // rulers-and-lines row expects.
  passet::RulerDraw r;
  r.ID = id;
  r.IsAuto = isAuto;
  return r;
}

// A line carries only an ID; the rows below expect it as "Del L<id>" with command "PLine|<id>".
passet::LineDraw Line(int64_t id) {
  passet::LineDraw l;
  l.ID = id;
  return l;
}

// The text is compared whole, trailing spaces included, since the expected labels are padded to
// their button width. An empty id marks a label that must not be interactive.
struct Button {
  std::string text;
  double x, y;
  col::Color bg;
  std::string id;
};

class MenuTest : public DrawTest {
 protected:
  // Every lookup goes through the menu view in in_.views, so texts drawn to other views are never
  // seen.
  app::View& Menu() { return *in_.views.menu; }

  // Each call installs a fresh shared const list, so a row's setup replaces the previous list
  // rather than adding to it.
  void List(std::vector<market::AssetList> list) {
    in_.stocks = std::make_shared<const std::vector<market::AssetList>>(std::move(list));
  }
  // The active stock may be absent from the list, as in the X_SP_NONE_USD rows, and then every
  // base label keeps PanelMid.
  void Filter(const char* stock) { p_->SetActive(market::NewStock(stock), 0); }

  void Draw() {
    // Objects are cleared first so Find cannot match a label left from an earlier draw. The
    // returned MenuToolRows is dropped here; only the delete-column test checks it.
    Menu().ClearObjects();
    client::DrawMenu(in_, in_.views);
  }

  const app::TextObject* Find(const std::string& text) {
    // Returns the first text in draw order whose label matches exactly, or nullptr; a later
    // duplicate is never looked at.
    for (const app::TextObject& t : Menu().texts()) {
      if (t.Text == text) return &t;
    }
    return nullptr;
  }

  // White separator lines of the instrument rows, by their bottom edge.
  std::vector<double> Separators() {
    std::vector<double> out;
    for (const app::RectObject& r : Menu().rects()) {
      // A separator is a white rectangle exactly one unit high. Bottom edges are kept in draw
      // order, so a row's expected list must follow that order.
      if (r.Color == col::White && r.vY2 - r.vY1 == 1) out.push_back(r.vY2);
    }
    return out;
  }
};

// One arrangement of the instrument list, preferences and tools, and what the menu shows.
struct Row {
  const char* name;
  // setup runs after the loop has reset the fixture, the preference record and the list, so it
  // only states what differs from that start.
  std::function<void()> setup;
  std::vector<Button> shown;
  std::vector<std::string> absent;           // texts or identifiers
  // std::nullopt skips the check, while an empty vector asserts that no separator is drawn.
  std::optional<std::vector<double>> lines;  // separator bottoms, when the row checks them
};

TEST_F(MenuTest, Sections) {
  // With one type and one quote, the base column starts right after the exchange column: 16 + 105
  // = 121.
  const double baseX = 2 * G + 10 * W;
  // 209 + 20 = 229; above it are the sort and statistics buttons and the EXCHANGE header at 10 * S
  // + 2 * E.
  const double exY = 11 * S + 2 * E;  // first exchange row
  // One automatic ruler (3), one deletable ruler (5) and one line (7).
  const auto rulersAndLines = [this] {
    pa_.Edit([](passet::Record& r) {
      r.RulersDraw.push_back(Ruler(3, true));
      r.RulersDraw.push_back(Ruler(5));
      r.LinesDraw.push_back(Line(7));
    });
  };
  const std::vector<Row> rows = {
      {"exchanges by group, a gap before INDEXALL and MOEX, the filter's selected",
       [this] {
         // The list order is shuffled on purpose. The expected rows are OTHER at 229, INDEXALL at
         // 229 + 19 + 10 = 258, INDEXCME at 277 and MOEX at 229 + 57 + 20 = 306, so each gap adds
         // one E.
         List({Entry("MOEX_SH_SBER_RUB"), Entry("INDEXCME_SP_BTC_USD"), Entry("INDEXALL_SP_X_USD"),
               Entry("OTHER_SP_A_USD")});
         // Only the filter's exchange gets the Accent background.
         Filter("INDEXCME_SP_BTC_USD");
       },
       {{"OTHER     ", G, exY, col::PanelMid, "Exchange|OTHER_SP_A_USD"},
        {"INDEXALL  ", G, exY + S + E, col::PanelMid, "Exchange|INDEXALL_SP_X_USD"},
        {"INDEXCME  ", G, exY + 2 * S + E, col::Accent, "Exchange|INDEXCME_SP_BTC_USD"},
        {"MOEX      ", G, exY + 3 * S + 2 * E, col::PanelMid, "Exchange|MOEX_SH_SBER_RUB"},
        // The rows reach below the time frames: help starts under the last exchange.
        {"HELP", G, exY + 4 * S + 3 * E, col::Transparent, ""}},
       {},
       std::nullopt},
      {"two exchanges: help under the time frames",
       [this] {
         // Two exchange rows end at 229 + 38 = 267, above the fourteen time frames that end at 15
         // * S = 285. HELP therefore sits at 285 + E = 295.
         List({Entry("A_SP_A_USD"), Entry("B_SP_A_USD")});
         Filter("A_SP_A_USD");
       },
       {{"HELP", G, 15 * S + E, col::Transparent, ""}},
       {},
       std::nullopt},
      {"three exchanges: help under them",
       [this] {
         // Three exchange rows end at 229 + 57 = 286, now below the time frames, so HELP moves to
         // 286 + E = 296, written as 14 * S + 3 * E.
         List({Entry("A_SP_A_USD"), Entry("B_SP_A_USD"), Entry("C_SP_A_USD")});
         Filter("A_SP_A_USD");
       },
       {{"HELP", G, 14 * S + 3 * E, col::Transparent, ""}},
       {},
       std::nullopt},
      {"types and quotes of the filter's exchange in their own columns",
       [this] {
         // Two types and two quotes add a type column (121, 7 characters) and a quote column
         // (202.5, 4 characters) before the bases (252.5, 12 characters), pushing the time frames
         // to 386.5. SOL's row at 5 * S + H + E leaves room under the selected BTC, as the quote
         // flow row does after its statistics rows.
         List({Entry("X_SP_BTC_USDT"), Entry("X_FU_BTC_USDT"), Entry("X_SP_ETH_USDC"),
               Entry("X_SP_SOL_USDT")});
         // The filter picks SPOT and USDT, which is why those buttons are Accent. ETH, quoted only
         // in USDC, is listed as absent.
         Filter("X_SP_BTC_USDT");
       },
       {{"FUTURE ", 2 * G + 10 * W, S, col::PanelMid, "Type|X_FU_BTC_USDT"},
        {"SPOT   ", 2 * G + 10 * W, 2 * S, col::Accent, "Type|X_SP_BTC_USDT"},
        {"USDC", 3 * G + 17 * W, S, col::PanelMid, "Quote|X_SP_ETH_USDC"},
        {"USDT", 3 * G + 17 * W, 2 * S, col::Accent, "Quote|X_SP_BTC_USDT"},
        // Filtered by quote: ETH trades only against USDC.
        {"SOL         ", 4 * G + 21 * W, 5 * S + H + E, col::PanelMid, "Base|X_SP_SOL_USDT"},
        {" 1 min  |1", 5 * G + 33 * W, S, col::Accent, "Timeframe|1"}},
       {"ETH         "},
       std::nullopt},
      {"one type and one quote: the bases follow the exchange column",
       [this] {
         // With a single type and a single quote neither column is drawn; the absent list checks
         // that their labels stay out.
         List({Entry("X_SP_BTC_USD"), Entry("X_SP_ETH_USD")});
         Filter("X_SP_ETH_USD");
         p_->SetStatSort(pglobal::StatSortPercent);
       },
       {{"BTC         ", baseX, S, col::PanelMid, "Base|X_SP_BTC_USD"}},
       {"SPOT   ", "USD "},
       std::nullopt},
      {"no instruments: an empty base column keeps its width",
       [this] { List({}); },
       {{"TIMEFRAME", kTimeframeX, 0, col::Transparent, ""},
        {"HELP", G, 15 * S + E, col::Transparent, ""}},
       {},
       std::nullopt},
      {"31 bases fill one column",
       [this] {
         // Bases at rows S to 31 * S fill the whole first column at display factor 1.
         List(Bases(31));
         Filter("X_SP_NONE_USD");
       },
       {{"B30         ", baseX, 31 * S, col::PanelMid, "Base|X_SP_B30_USD"},
        {"TIMEFRAME", kTimeframeX, 0, col::Transparent, ""}},
       {},
       std::nullopt},
      {"the 32nd base starts a second column",
       [this] {
         // The 32nd base starts again at row S in a column 12 * W + G further right, and the time
         // frames shift by the same amount.
         List(Bases(32));
         Filter("X_SP_NONE_USD");
       },
       {{"B31         ", baseX + 12 * W + G, S, col::PanelMid, "Base|X_SP_B31_USD"},
        {"TIMEFRAME", kTimeframeX + 12 * W + G, 0, col::Transparent, ""}},
       {},
       std::nullopt},
      {"the selected 31st base keeps its statistics rows in its column",
       [this] {
         std::vector<market::AssetList> list = Bases(32);
         // Only B30 gets statistics. The expected labels pair StatCandle(100, 102.5f) with 2.50%,
         // (100, 99) with -1.00%, and a zero first value with 0.00% on PanelMid.
         list[30].StateCandles = {StatCandle(100, 102.5f), StatCandle(100, 99),
                                  StatCandle(100, 100), StatCandle(0, 100)};
         List(std::move(list));
         // Selecting B30 puts its four window rows, indented by W, at 32 * S to 35 * S in the
         // first column, while B31 still starts the second column at S. HELP then falls at 35 * S
         // + H + 2 * E.
         Filter("X_SP_B30_USD");
       },
       {{"B30    2.50%", baseX, 31 * S, col::Accent, "Base|X_SP_B30_USD"},
        {"15m  2.50%", baseX + W, 32 * S, col::MutedGreen, "Base|X_SP_B30_USD"},
        {"1h  -1.00%", baseX + W, 33 * S, col::MutedRed, "Base|X_SP_B30_USD"},
        {"4h   0.00%", baseX + W, 34 * S, col::PanelMid, "Base|X_SP_B30_USD"},
        {"day  0.00%", baseX + W, 35 * S, col::PanelMid, "Base|X_SP_B30_USD"},
        {"B31         ", baseX + 12 * W + G, S, col::PanelMid, "Base|X_SP_B31_USD"},
        // The statistics rows end the assets below the time frames.
        {"HELP", G, 35 * S + H + 2 * E, col::Transparent, ""}},
       {},
       std::nullopt},
      {"quote flow: only alerts are coloured; the next base after the statistics rows",
       [this] {
         // Each base gets one five-value candle. The expected labels show -200K for A and 200K for
         // B, yet B's own row keeps PanelMid and only A's 15m window row is coloured.
         List({Entry("X_SP_A_USD", {StatCandle(10, 9, 10, 0, 300000)}),
               Entry("X_SP_B_USD", {StatCandle(10, 9, 10, 300000, 0)})});
         Filter("X_SP_A_USD");
         // Moves the statistic type one step from PERCENT, which the sort-and-statistics row shows
         // as the start.
         p_->SetStatNextType();
       },
       {{"A      -200K", baseX, S, col::Accent, "Base|X_SP_A_USD"},
        {"15m  -200K", baseX + W, 2 * S, col::MutedRed, "Base|X_SP_A_USD"},
        {"1h        ", baseX + W, 3 * S, col::PanelMid, "Base|X_SP_A_USD"},
        {"B       200K", baseX, 5 * S + H + E, col::PanelMid, "Base|X_SP_B_USD"}},
       {},
       std::nullopt},
      {"a long name with its statistic is cut to the button's twelve characters",
       [this] {
         // Name and statistic together exceed twelve characters, so the expected label keeps the
         // ten name characters and ends in " ." in place of the percentage.
         List({Entry("X_SP_BTCDOMUSDT_USD", {StatCandle(100, 102.5f)})});
         Filter("X_SP_NONE_USD");
       },
       {{"BTCDOMUSDT .", baseX, S, col::MutedGreen, "Base|X_SP_BTCDOMUSDT_USD"}},
       {},
       std::nullopt},
      {"a name in Cyrillic is filled to six characters, not six bytes",
       [this] {
         // Both names have four characters, but the Cyrillic one takes eight bytes in UTF-8.
         // Padding by characters gives both labels the same "   2.50%" tail, and the Latin name is
         // expected first.
         List({Entry("X_SH_ГАЗП_RUB", {StatCandle(100, 102.5f)}),
               Entry("X_SH_GAZP_RUB", {StatCandle(100, 102.5f)})});
         Filter("X_SH_NONE_RUB");
       },
       {{"GAZP   2.50%", baseX, S, col::MutedGreen, "Base|X_SH_GAZP_RUB"},
        {"ГАЗП   2.50%", baseX, 2 * S, col::MutedGreen, "Base|X_SH_ГАЗП_RUB"}},
       {},
       std::nullopt},
      {"MOEX in name order: a line where the first letter changes",
       [this] {
         // In name order the bases run AA, AB, GA, GB, so one line has its bottom at 3 * S, the
         // top of GA's row where the first letter changes.
         List({Entry("MOEX_SH_GB_RUB"), Entry("MOEX_SH_AA_RUB"), Entry("MOEX_SH_GA_RUB"),
               Entry("MOEX_SH_AB_RUB")});
         Filter("MOEX_SH_NONE_RUB");
       },
       {},
       {},
       std::vector<double>{3 * S}},
      {"MOEX: the first base gets a line when it does not start with A",
       [this] {
         // BB at S gets a line because it does not start with A, and CC at 2 * S gets one for the
         // change from B.
         List({Entry("MOEX_SH_BB_RUB"), Entry("MOEX_SH_CC_RUB")});
         Filter("MOEX_SH_NONE_RUB");
       },
       {},
       {},
       std::vector<double>{S, 2 * S}},
      {"MOEX sorted by percent: no lines",
       [this] {
         List({Entry("MOEX_SH_BB_RUB"), Entry("MOEX_SH_CC_RUB")});
         Filter("MOEX_SH_NONE_RUB");
         // This is the same list as the row above; only the sort differs, and it removes both
         // lines.
         p_->SetStatSort(pglobal::StatSortPercent);
       },
       {},
       {},
       std::vector<double>{}},
      {"another exchange: no lines",
       [this] {
         // These are the same names on exchange X; lines are expected only for MOEX.
         List({Entry("X_SH_BB_RUB"), Entry("X_SH_CC_RUB")});
         Filter("X_SH_NONE_RUB");
       },
       {},
       {},
       std::vector<double>{}},
      {"sort and statistics buttons",
       [this] {
         // The statistics buttons start at 15 Min and Quote:100K, as the next row shows, and each
         // Next call moves one step, to 1 Hour and Quote:50K. The chosen sort, Liquid, is
         // PanelLight and the others are PanelDark.
         List({});
         p_->SetStatSort(pglobal::StatSortLiquid);
         p_->SetStatNextTime();
         p_->SetStatNextFilter();
       },
       {{"ABC..     ", G, 2 * S, col::PanelDark, "SORT|AZ"},
        {"Percent   ", G, 3 * S, col::PanelDark, "SORT|PERCENT"},
        {"Liquid    ", G, 4 * S, col::PanelLight, "SORT|LIQUID"},
        {"Quote/Min ", G, 5 * S, col::PanelDark, "SORT|DELTAM"},
        {"1 Hour    ", G, 7 * S + E, col::PanelLight, "STAT|TIME"},
        {"PERCENT   ", G, 8 * S + E, col::PanelLight, "STAT|TYPE"},
        {"Quote:50K ", G, 9 * S + E, col::PanelLight, "STAT|FILTER"},
        {"EXCHANGE", G, 10 * S + 2 * E, col::Transparent, ""}},
       {},
       std::nullopt},
      {"the default alert threshold",
       [this] { List({}); },
       {{"Quote:100K", G, 9 * S + E, col::PanelLight, "STAT|FILTER"},
        {"15 Min    ", G, 7 * S + E, col::PanelLight, "STAT|TIME"}},
       {},
       std::nullopt},
      {"time frames: the current one selected",
       [this] { p_->SetTimeframe(15 * ext::kMinuteMs); },
       {{" 1 min  |1", kTimeframeX, S, col::PanelMid, "Timeframe|1"},
        {"15 min  |3", kTimeframeX, 4 * S, col::Accent, "Timeframe|15"},
        {" 4 week |0", kTimeframeX, 14 * S, col::PanelMid, "Timeframe|40320"}},
       {},
       std::nullopt},
      {"modes: toggles, no zone row while the ruler clusters are off",
       [this] {
         // Ray line on shows Accent, and AutoTime off shows PanelMid. Mode|9 and Mode|10 are the
         // zone row's plus and minus, expected absent while rulerClusterMode is off.
         p_->SetModeRayLine(true);
         p_->SetTimeAuto(false);
       },
       {{"AutoTime     |T ", kModesX, S, col::PanelMid, "Mode|0"},
        {"Ray LineMode |^D", kModesX, 7 * S, col::Accent, "Mode|6"},
        {"RulerCluster |^E", kModesX, 9 * S, col::PanelMid, "Mode|8"}},
       {"Mode|10", "Mode|9"},
       std::nullopt},
      {"modes: the zone row with Fibonacci bands",
       [this] {
         // A zone count of 0 is labelled as Fibonacci bands.
         in_.tools.rulerClusterMode = true;
         in_.tools.clusterZones = 0;
       },
       {{"RulerCluster |^E", kModesX, 9 * S, col::Accent, "Mode|8"},
        {"Zone:Fibo ", kModesX, 10 * S, col::PanelDark, "|0"},
        {" - ", kModesX + 10 * W, 10 * S, col::MutedRed, "Mode|10"},
        {" + ", kModesX + 13 * W, 10 * S, col::MutedGreen, "Mode|9"}},
       {},
       std::nullopt},
      {"modes: the zone row with a band count",
       [this] {
         in_.tools.rulerClusterMode = true;
         // 15.7 is shown as " 15", cut rather than rounded.
         in_.tools.clusterZones = 15.7;
       },
       {{"Zone: 15  ", kModesX, 10 * S, col::PanelDark, "|0"}},
       {},
       std::nullopt},
      {"rulers and lines: automatic rulers cannot be deleted",
       rulersAndLines,
       {{"RULER", kToolsX, 0, col::Transparent, ""},
        {"Auto R3 ", kToolsX, S, col::PanelLight, "|0"},
        {"Del R5  ", kToolsX, 2 * S, col::MutedRed, "PRuler|5"},
        {"LINES", kToolsX + 8 * W + G, 0, col::Transparent, ""},
        {"Del L7  ", kToolsX + 8 * W + G, S, col::MutedRed, "PLine|7"}},
       {},
       std::nullopt},
      {"lines without rulers follow the indicators",
       [this] {
         // With no rulers the lines take the tools column's left edge, and the RULER header is
         // expected absent.
         pa_.Edit([](passet::Record& r) {
           r.LinesDraw.push_back(Line(1));
           r.LinesDraw.push_back(Line(2));
         });
       },
       {{"Del L1  ", kToolsX, S, col::MutedRed, "PLine|1"},
        {"Del L2  ", kToolsX, 2 * S, col::MutedRed, "PLine|2"}},
       {"RULER"},
       std::nullopt},
  };

  // Each row is drawn from a fresh start: Build(1) at display factor 1, an empty preference record
  // and an empty list, so a row's setup never leaks into the next.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Build(1);
    pa_.Edit([](passet::Record& r) { r = passet::Record{}; });
    List({});
    row.setup();
    Draw();
    for (const Button& b : row.shown) {
      const app::TextObject* t = Find(b.text);
      if (t == nullptr) {
        ADD_FAILURE() << "no \"" << b.text << "\"";
        continue;
      }
      // Every menu label sits on the menu layer.
      EXPECT_EQ(t->Z, client::layer::kMenu) << b.text;
      EXPECT_DOUBLE_EQ(t->vX1, b.x) << b.text;
      EXPECT_DOUBLE_EQ(t->vY1, b.y) << b.text;
      EXPECT_EQ(t->BgColor, b.bg) << b.text;
      EXPECT_EQ(t->IDName, b.id) << b.text;
      // A label is interactive exactly when it carries a command; HELP and TIMEFRAME carry "".
      EXPECT_EQ(t->Interactive, !b.id.empty()) << b.text;
    }
    for (const std::string& gone : row.absent) {
      for (const app::TextObject& t : Menu().texts()) {
        // An absent entry fails if it matches any label's text or any command.
        EXPECT_TRUE(t.Text != gone && t.IDName != gone) << gone;
      }
    }
    if (row.lines) {
      // Separators are compared as a whole, order included.
      EXPECT_EQ(Separators(), *row.lines);
    }
  }
}

// The access expiry, which the status bar leaves out where its row does not fit, is always at the
// end of the help block once a reply has told it.
TEST_F(MenuTest, AccessExpiryClosesTheHelpBlock) {
  std::string lastHelp;
  // The expiry is expected right below whichever help text is last in the command table, so that
  // text is found by keeping the last non-null help.
  for (const client::CommandRow& c : client::CommandTable()) {
    if (c.help != nullptr) lastHelp = c.help;
  }
  // A fixed millisecond timestamp. The expected label is built from it with
  // TimestampToStringWithFormat, so the test does not spell out the formatted date.
  const int64_t expiry = 1799999940000;
  const std::string text =
      " Access until: " + ext::TimestampToStringWithFormat(expiry, "15:04 02/Jan/06");
  // Zero means no reply has told an expiry, and no label may appear. Otherwise the label sits one
  // text height H below the last help line, at the same x, and is not clickable.
  for (const int64_t told : {int64_t{0}, expiry}) {
    SCOPED_TRACE(told);
    Build(1);
    List({Entry("A_SP_A_USD"), Entry("B_SP_A_USD")});
    Filter("A_SP_A_USD");
    in_.status.ExpireTS = told;
    Draw();
    const app::TextObject* help = Find(lastHelp);
    ASSERT_NE(help, nullptr);
    const app::TextObject* shown = Find(text);
    if (told == 0) {
      EXPECT_EQ(shown, nullptr);
      continue;
    }
    ASSERT_NE(shown, nullptr) << "the expiry is not in the menu";
    EXPECT_DOUBLE_EQ(shown->vX1, help->vX1);
    EXPECT_DOUBLE_EQ(shown->vY1, help->vY1 + H);
    EXPECT_FALSE(shown->Interactive);
  }
}

// A delete column shows the rows that fit in the view (33 at display factor 1), from its first
// row; a first row beyond the last screenful is taken back to it. The pass returns what it
// showed, for the wheel.
TEST_F(MenuTest, DeleteColumnsShowWhatFitsFromTheirFirstRow) {
  // rulers and lines count the items, whose IDs run from 1. rulersFirst and linesFirst are 0-based
  // first rows written to in_.menuRows before the draw.
  struct Case {
    const char* name;
    size_t rulers, lines;
    size_t rulersFirst, linesFirst;
    std::vector<Button> shown;
    std::vector<std::string> absent;
    client::MenuRows wantRulers, wantLines;
  };
  // The lines column begins after the 8-character ruler column and a gap.
  const double kLinesX = kToolsX + 8 * W + G;
  // With 60 lines and 33 rows that fit, the last screenful starts at 60 - 33 = 27: first 27 shows
  // L28 to L60, and first 50 is taken back to 27. Forty rulers from first 5 show R6 to R38. Three
  // lines with first 2 all fit, so their first returns to 0. With no rulers the wanted ruler rows
  // stay all zero.
  const Case cases[] = {
      {"a long list from its start",
       0,
       60,
       0,
       0,
       {{"Del L1  ", kToolsX, S, col::MutedRed, "PLine|1"},
        {"Del L33 ", kToolsX, 33 * S, col::MutedRed, "PLine|33"}},
       {"PLine|34", "PLine|60"},
       {},
       {0, kToolsX, kToolsX + 8 * W, 33, 60}},
      {"moved on to its end",
       0,
       60,
       0,
       27,
       {{"Del L28 ", kToolsX, S, col::MutedRed, "PLine|28"},
        {"Del L60 ", kToolsX, 33 * S, col::MutedRed, "PLine|60"}},
       {"PLine|27"},
       {},
       {27, kToolsX, kToolsX + 8 * W, 33, 60}},
      {"moved beyond its end",
       0,
       60,
       0,
       50,
       {{"Del L28 ", kToolsX, S, col::MutedRed, "PLine|28"}},
       {"PLine|27"},
       {},
       {27, kToolsX, kToolsX + 8 * W, 33, 60}},
      {"rulers and lines each by their own first row",
       40,
       3,
       5,
       2,
       {{"Del R6  ", kToolsX, S, col::MutedRed, "PRuler|6"},
        {"Del R38 ", kToolsX, 33 * S, col::MutedRed, "PRuler|38"},
        {"Del L1  ", kLinesX, S, col::MutedRed, "PLine|1"},
        {"Del L3  ", kLinesX, 3 * S, col::MutedRed, "PLine|3"}},
       {"PRuler|5", "PRuler|39"},
       {5, kToolsX, kToolsX + 8 * W, 33, 40},
       {0, kLinesX, kLinesX + 8 * W, 3, 3}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    // The record is rebuilt for each case. No Build call runs here, so menuRows is set explicitly
    // each time.
    pa_.Edit([&](passet::Record& r) {
      r = passet::Record{};
      for (size_t i = 1; i <= tc.rulers; ++i) r.RulersDraw.push_back(Ruler(int64_t(i)));
      for (size_t i = 1; i <= tc.lines; ++i) r.LinesDraw.push_back(Line(int64_t(i)));
    });
    List({});
    in_.menuRows.rulers.first = tc.rulersFirst;
    in_.menuRows.lines.first = tc.linesFirst;
    // Clears the view and calls DrawMenu directly, instead of Draw(), because the returned rows
    // are checked.
    Menu().ClearObjects();
    const client::MenuToolRows got = client::DrawMenu(in_, in_.views);
    for (const Button& b : tc.shown) {
      const app::TextObject* t = Find(b.text);
      if (t == nullptr) {
        ADD_FAILURE() << "no \"" << b.text << "\"";
        continue;
      }
      EXPECT_DOUBLE_EQ(t->vX1, b.x) << b.text;
      EXPECT_DOUBLE_EQ(t->vY1, b.y) << b.text;
      EXPECT_EQ(t->IDName, b.id) << b.text;
    }
    for (const std::string& gone : tc.absent) {
      for (const app::TextObject& t : Menu().texts()) EXPECT_NE(t.IDName, gone);
    }
    for (const app::TextObject& t : Menu().texts()) {
      // Every label must end within the view's bottom, which limits a column to 33 rows at factor
      // 1.
      EXPECT_LE(t.vY2, Menu().bottom()) << t.Text << " below the view";
    }
    // Compares the five MenuRows fields one by one; the failure messages print first, x1 and
    // shown.
    const auto same = [](const client::MenuRows& a, const client::MenuRows& b) {
      return a.first == b.first && a.x1 == b.x1 && a.x2 == b.x2 && a.shown == b.shown &&
             a.total == b.total;
    };
    EXPECT_TRUE(same(got.rulers, tc.wantRulers))
        << got.rulers.first << " " << got.rulers.x1 << " " << got.rulers.shown;
    EXPECT_TRUE(same(got.lines, tc.wantLines))
        << got.lines.first << " " << got.lines.x1 << " " << got.lines.shown;
  }
}

// A preference file may hold a window the buttons cannot name: the rows show no statistic, the
// selected one's four window rows still do, and sorting by it keeps hub order.
TEST_F(MenuTest, UnknownStatisticsWindow) {
  // B is listed before A. With percent sort and an unknown window, B is expected to stay in row S.
  const std::vector<market::AssetList> list = {
      Entry("X_SP_B_USD", {StatCandle(100, 101), StatCandle(100, 101)}),
      Entry("X_SP_A_USD", {StatCandle(100, 99), StatCandle(100, 98)}),
  };
  // The Stat holds percent sort, window StatTime(5), percent type and a 100000 threshold.
  // AssetsSection is drawn on its own, without the rest of the menu.
  client::menu::AssetsInput in{list, market::NewStock("X_SP_A_USD"),
                               pglobal::Stat{pglobal::StatSortPercent, pglobal::StatTime(5),
                                             pglobal::StatTypePercent, 100000}};
  // Units are for display factor 1, and cols is built from the same units and passed in.
  const client::menu::Units u = client::menu::UnitsFor(1);
  client::menu::Columns cols(u);
  (void)client::menu::AssetsSection(in, u, Menu(), cols);
  const double baseX = 2 * G + 10 * W;
  // The unknown window leaves STAT|TIME blank and the base labels without a statistic. A's second
  // candle (100, 98) still shows -2.00% on its 1h row at 4 * S, below its 15m row at 3 * S.
  const std::vector<Button> want = {
      {"          ", G, 7 * S + E, col::PanelLight, "STAT|TIME"},
      {"B           ", baseX, S, col::PanelMid, "Base|X_SP_B_USD"},
      {"A           ", baseX, 2 * S, col::Accent, "Base|X_SP_A_USD"},
      {"1h  -2.00%", baseX + W, 4 * S, col::MutedRed, "Base|X_SP_A_USD"},
  };
  for (const Button& b : want) {
    const app::TextObject* t = Find(b.text);
    ASSERT_NE(t, nullptr) << b.text;
    EXPECT_DOUBLE_EQ(t->vX1, b.x) << b.text;
    EXPECT_DOUBLE_EQ(t->vY1, b.y) << b.text;
    EXPECT_EQ(t->BgColor, b.bg) << b.text;
    EXPECT_EQ(t->IDName, b.id) << b.text;
  }
}

// At display factor 2 every unit doubles: the same menu with every coordinate and font size
// twice as large.
TEST_F(MenuTest, DisplayFactorScalesEveryObject) {
  // Both draws use the same arrangement: the 15-minute time frame, 40 bases across two columns, a
  // selected base with statistics, a MOEX exchange, a future type, ruler clusters on, and one
  // ruler and one line.
  const auto arrange = [this] {
    p_->SetTimeframe(15 * ext::kMinuteMs);
    std::vector<market::AssetList> list = Bases(40);
    list[3].StateCandles = {StatCandle(100, 101), StatCandle(100, 99), StatCandle(1, 1),
                            StatCandle(1, 2)};
    list.push_back(Entry("MOEX_SH_SBER_RUB"));
    list.push_back(Entry("X_FU_B01_USD"));
    List(std::move(list));
    Filter("X_SP_B03_USD");
    in_.tools.rulerClusterMode = true;
    pa_.Edit([](passet::Record& r) {
      r.RulersDraw = {Ruler(1)};
      r.LinesDraw = {Line(2)};
    });
  };
  arrange();
  Draw();
  // The factor-1 objects are copied into vectors, since the factor-2 draw below clears and refills
  // the menu view.
  const std::vector<app::TextObject> texts1 = Menu().texts();
  const std::vector<app::RectObject> rects1 = Menu().rects();
  // More than 50 labels ensures the comparison covers most sections rather than a near-empty menu.
  ASSERT_GT(texts1.size(), 50u);

  // Rebuilds at display factor 2, and arrange runs again so this draw sees the same input.
  Build(2);
  arrange();
  Draw();
  const std::vector<app::TextObject>& texts2 = Menu().texts();
  const std::vector<app::RectObject>& rects2 = Menu().rects();
  // Equal counts let the objects be paired by draw order.
  ASSERT_EQ(texts2.size(), texts1.size());
  ASSERT_EQ(rects2.size(), rects1.size());
  for (size_t i = 0; i < texts1.size(); ++i) {
    const app::TextObject &a = texts1[i], &b = texts2[i];
    EXPECT_EQ(b.Text, a.Text);
    EXPECT_EQ(b.IDName, a.IDName);
    // Positions must double exactly, while texts and commands stay the same.
    EXPECT_DOUBLE_EQ(b.vX1, 2 * a.vX1) << a.Text;
    EXPECT_DOUBLE_EQ(b.vY1, 2 * a.vY1) << a.Text;
    EXPECT_DOUBLE_EQ(b.vX2, 2 * a.vX2) << a.Text;
    EXPECT_DOUBLE_EQ(b.vY2, 2 * a.vY2) << a.Text;
    // Font sizes double as well.
    EXPECT_DOUBLE_EQ(b.FontSize, 2 * a.FontSize) << a.Text;
  }
  for (size_t i = 0; i < rects1.size(); ++i) {
    // Every rectangle's corners double too.
    EXPECT_DOUBLE_EQ(rects2[i].vX1, 2 * rects1[i].vX1) << i;
    EXPECT_DOUBLE_EQ(rects2[i].vY1, 2 * rects1[i].vY1) << i;
    EXPECT_DOUBLE_EQ(rects2[i].vX2, 2 * rects1[i].vX2) << i;
    EXPECT_DOUBLE_EQ(rects2[i].vY2, 2 * rects1[i].vY2) << i;
  }
}

}  // namespace
