// The menu's indicator column: every row it shows, with its text, identifier, place and colours,
// for the switches, parameters, input fields and tunings it reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/terminal/layers.h"
#include "client/terminal/menu.h"
#include "draw_fixture.h"

namespace {

using drawtest::DrawTest;

// One clickable cell: top y in row steps, x from and to in character widths from the column's
// left edge, its text as drawn, identifier and background. Value cells ("|0") have accent text,
// every other cell white text.
struct Cell {
  // Scaled by the unit S for the top edge. The bottom is that plus the unit H, so a cell is H high
  // and not a full step. At factor 1, where S is 19 (the step RowsFollowTheirState matches on),
  // row 11 starts at y 209.
  double row;
  // Offsets in the unit W from the column's left edge kX * dpx. 0 to 16 spans the whole column; a
  // value row splits it as 0 to 10 for the value, then 10 to 13 and 13 to 16 for its two buttons.
  double from, to;
  std::string text;
  std::string id;
  col::Color bg;
};

// The column starts here (the frame places it after "MODES").
constexpr double kX = 544;

// Draws the indicator column alone into the menu view and checks what it left there; in_, p_, pa_
// and Build come from DrawTest.
class IndicatorColumnTest : public DrawTest {
 protected:
  app::View& Menu() { return *in_.views.menu; }

  // Returns only the interactive texts of one pass. The column's title and the tuning notes are
  // drawn as non-interactive texts, so they are left out and indices count clickable rows only.
  // The left edge and the units both scale with dpx.
  std::vector<app::TextObject> Draw(double dpx = 1) {
    // Clearing first keeps an earlier pass's objects out of this one; the tests that draw twice
    // compare the two passes cell by cell.
    Menu().ClearObjects();
    client::menu::IndicatorColumn(in_, client::menu::UnitsFor(dpx), Menu(), kX * dpx);
    std::vector<app::TextObject> cells;
    for (const app::TextObject& t : Menu().texts()) {
      if (t.Interactive) cells.push_back(t);
    }
    return cells;
  }

  // The cells drawn, in their order, against want.
  void Expect(const std::vector<Cell>& want, double dpx = 1) {
    // Positions are checked against the same UnitsFor(dpx) the draw used, so one table of rows and
    // columns serves every display factor.
    const auto got = Draw(dpx);
    const client::menu::Units u = client::menu::UnitsFor(dpx);
    // Stopping on a count mismatch keeps the loop below from indexing past the end of got.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      const Cell& w = want[i];
      const app::TextObject& g = got[i];
      SCOPED_TRACE("cell " + std::to_string(i) + " '" + w.text + "' " + w.id);
      EXPECT_EQ(g.Text, w.text);
      EXPECT_EQ(g.IDName, w.id);
      EXPECT_EQ(g.BgColor, w.bg);
      // Only value cells carry the accent text colour; every button, toggle and input field is
      // white.
      EXPECT_EQ(g.Color, w.id == "|0" ? col::Accent : col::White);
      // For example, cell {11, 10, 13} at factor 1 must span from kX + 10 W to kX + 13 W, and from
      // 11 S down to 11 S + H.
      EXPECT_DOUBLE_EQ(g.vX1, kX * dpx + w.from * u.W);
      EXPECT_DOUBLE_EQ(g.vX2, kX * dpx + w.to * u.W);
      EXPECT_DOUBLE_EQ(g.vY1, w.row * u.S);
      EXPECT_DOUBLE_EQ(g.vY2, w.row * u.S + u.H);
      // Every cell shares the menu layer, a font size of 18 times dpx, and left, bottom alignment.
      EXPECT_EQ(g.Z, client::layer::kMenu);
      EXPECT_EQ(g.FontSize, 18 * dpx);
      EXPECT_EQ(g.Align, algn::AllignLeft);
      EXPECT_EQ(g.VAlign, algn::AllignBottom);
    }
  }
};

// Rows of the column with every switch off: the ten toggles and the fee.
std::vector<Cell> AllOff() {
  // With every switch off, only the ten toggles show, each on the mid panel colour, and the fee
  // row comes last. Its minus (Mode|61) lies left of its plus (Mode|60), the reverse of their
  // numbers, as in every value row of the column.
  const col::Color off = col::PanelMid;
  return {
      {1, 0, 16, "Forecast     | F", "Mode|11", off},
      {2, 0, 16, "Forecast2    |^F", "Mode|15", off},
      {3, 0, 16, "SmartLevels  | L", "Mode|19", off},
      {4, 0, 16, "SmartZone Z,X,^Z", "Mode|23", off},
      {5, 0, 16, "Prediction   | P", "Mode|24", off},
      {6, 0, 16, "Impulse      | I", "Mode|35", off},
      {7, 0, 16, "DeltaTime1   |F1", "Mode|42", off},
      {8, 0, 16, "DeltaTime2   |F2", "Mode|45", off},
      {9, 0, 16, "DeltaAmount  |F3", "Mode|48", off},
      {10, 0, 16, "DeltaSearch  |F4", "Mode|52", off},
      {11, 0, 10, "Fee:0.00  ", "|0", col::PanelDark},
      {11, 10, 13, " - ", "Mode|61", col::MutedRed},
      {11, 13, 16, " + ", "Mode|60", col::MutedGreen},
  };
}

TEST_F(IndicatorColumnTest, EverySwitchOffShowsTheTogglesAndTheFee) {
  for (const double dpx : {1.0, 2.0}) {  // every place scales with the display factor
    SCOPED_TRACE(dpx);
    Build(dpx);
    // Set after Build for each factor. With it off, SmartLevels shows no TF row, so SmartZone
    // follows directly on row 4.
    in_.indicators.smartLevelOn = false;
    Expect(AllOff(), dpx);
  }
}

TEST_F(IndicatorColumnTest, EveryGroupOpenShowsEveryRow) {
  // Every group is open at once; the table below lists rows 1 to 48 in order, each group's extra
  // rows directly under its toggle.
  p_->SetForecastOn(true);
  p_->SetForecastSeriesMode(true);
  p_->SetForecastOn2(true);
  // The first engine's tuning runs and the second's does not. The first shows the olive Tuning...
  // row (Mode|14), the second Auto-Tuning (Mode|17); RowsFollowTheirState shows the second running
  // as Mode|18.
  in_.forecastTuning = {true, false};
  in_.indicators.smartLevelOn = true;
  in_.indicators.smartLevelTf = 4;
  in_.indicators.smartLevelTfMultiplier = ext::kHourMs;
  in_.indicators.impulseOn = true;
  in_.impulse.working = true;
  in_.indicators.seriesFee = 0.05;
  // DMA1's depth field is being typed, so its row reads the typed 2D on the copper colour instead
  // of the stored record.
  in_.inputObjectID = "DMA1_DEPTH";
  in_.inputText = "2D";
  pa_.Edit([](passet::Record& r) {
    // The rows show durations built from the minute values, not the stored strings: 1440 minutes
    // reads 1D and 90 reads 1H30. Forecast2's 80640 reads 8W (8 times 10080), and its strings x
    // and y appear nowhere.
    r.Forecast = {.StepMin = 1440, .DepthMin = 90, .StepStr = "1440", .DepthStr = "90"};
    r.Forecast2 = {.StepMin = 80640, .DepthMin = 0, .StepStr = "x", .DepthStr = "y"};
    r.SmartLevelZone.ON = true;
    r.Prediction.On = true;
    r.Prediction.Deptch = 0;
    r.Prediction.Deviations[0].On = true;
    r.Prediction.Deviations[22].On = true;
    r.Prediction.IntersectionMode = passet::IntersectionShadows;
    r.Prediction.ShowBack = true;
    r.Prediction.FilterCount = 3;
    r.Prediction.FilterDeviation = 10.9f;
    r.Impulse.TFCount = 0;  // never stored: the defaults are shown
    r.WPref.Dma1 = {.On = true, .DepthMin = 1440, .DepthStr = "2D"};
    // 10080 + 61 minutes is one week, one hour and one minute, shown as 1W1H1 with the string z
    // ignored. Absorb's depth 1500 shows as 1.5K.
    r.WPref.Dma2 = {.On = true, .ShowLevels = true, .DepthMin = 10080 + 61, .DepthStr = "z"};
    r.WPref.Absorb = {.On = true, .IsQuote = true, .Depth = 1500, .DepthStr = "q"};
    r.WPref.DeltaSearch = {.On = true, .IsQuote = false, .Min = 5, .Amount = 1000};
  });
  const col::Color on = col::Accent, dark = col::PanelDark, light = col::PanelLight;
  const col::Color red = col::MutedRed, green = col::MutedGreen;
  std::vector<Cell> want = {
      {1, 0, 16, "Forecast     | F", "Mode|11", on},
      {2, 0, 16, "Series mode     ", "Mode|12", light},
      {3, 0, 16, "Tuning...       ", "Mode|14", col::Olive},
      {4, 0, 16, "Step:1D         ", "INPUT|FORECAST_STEP", dark},
      {5, 0, 16, "Depth:1H30      ", "INPUT|FORECAST_DEPTH", dark},
      {6, 0, 16, "Forecast2    |^F", "Mode|15", on},
      {7, 0, 16, "Series mode     ", "Mode|16", dark},
      {8, 0, 16, "Auto-Tuning     ", "Mode|17", dark},
      {9, 0, 16, "Step:8W         ", "INPUT|FORECAST_STEP2", dark},
      {10, 0, 16, "Depth:0         ", "INPUT|FORECAST_DEPTH2", dark},
      {11, 0, 16, "SmartLevels  | L", "Mode|19", on},
      {12, 0, 6, "TF:4  ", "|0", dark},
      {12, 6, 10, "hour", "Mode|22", light},
      {12, 10, 13, " - ", "Mode|21", red},
      {12, 13, 16, " + ", "Mode|20", green},
      {13, 0, 16, "SmartZone Z,X,^Z", "Mode|23", on},
      {14, 0, 16, "Prediction   | P", "Mode|24", on},
  };
  // The 23 levels, five to a grid row below the toggle.
  const char* levels[] = {".5%", "1% ", "2% ", "3% ", "4% ", "5% ", "6% ", "7% ",
                          "8% ", "9% ", "10%", "11%", "12%", "13%", "14%", "15%",
                          "16%", "17%", "18%", "19%", "20%", "25%", "30%"};
  // Five cells to a grid row, each 3 wide on a 3.25 pitch. Level 7 falls on row 15 + 7 / 5 = 16,
  // from 6.5 to 9.5. Only levels 0 and 22, the two switched on, use the light colour.
  for (int i = 0; i < 23; ++i) {
    const double c = (i % 5) * 3.25;
    want.push_back({15.0 + i / 5, c, c + 3, levels[i], "PDev|" + std::to_string(i),
                    i == 0 || i == 22 ? light : dark});
  }
  // The grid took rows 15 to 19 for its 23 levels, so the rest starts on row 20. Deptch 0 reads
  // All, FilterCount 3 reads Conf.:2, and Impulse's unstored TFCount gives TF:1 in minutes.
  const std::vector<Cell> rest = {
      {20, 0, 10, "Deptch:All", "|0", dark},
      {20, 10, 13, " - ", "Mode|26", red},
      {20, 13, 16, " + ", "Mode|25", green},
      {21, 0, 16, "Alert SHADOWS   ", "Mode|27", light},
      {22, 0, 16, "Show BackTrace  ", "Mode|28", light},
      {23, 0, 16, "Filter          ", "Mode|29", dark},
      {24, 0, 10, "Conf.:2   ", "|0", dark},
      {24, 10, 13, " - ", "Mode|32", red},
      {24, 13, 16, " + ", "Mode|31", green},
      {25, 0, 10, "Dev.:%/10 ", "|0", dark},
      {25, 10, 13, " - ", "Mode|34", red},
      {25, 13, 16, " + ", "Mode|33", green},
      {26, 0, 16, "Impulse      | I", "Mode|35", on},
      {27, 0, 6, "TF:1  ", "|0", dark},
      {27, 6, 10, "min ", "Mode|37", light},
      {27, 10, 13, " - ", "Mode|39", red},
      {27, 13, 16, " + ", "Mode|38", green},
      {28, 0, 16, "Series mode     ", "Mode|36", dark},
      {29, 0, 16, "Tuning...       ", "Mode|41", col::Olive},
      {30, 0, 16, "DeltaTime1   |F1", "Mode|42", on},
      {31, 0, 16, "Depth:2D        ", "INPUT|DMA1_DEPTH", col::Copper},
      {32, 0, 16, "Show Levels     ", "Mode|43", dark},
      {33, 0, 16, "Show Crosshair  ", "Mode|44", dark},
      {34, 0, 16, "DeltaTime2   |F2", "Mode|45", on},
      {35, 0, 16, "Depth:1W1H1     ", "INPUT|DMA2_DEPTH", dark},
      {36, 0, 16, "Show Levels     ", "Mode|46", light},
      {37, 0, 16, "Show Crosshair  ", "Mode|47", dark},
      {38, 0, 16, "DeltaAmount  |F3", "Mode|48", on},
      {39, 0, 16, "Amo:1.5K        ", "INPUT|ABSORB_DEPTH", dark},
      {40, 0, 16, "Is quote mode   ", "Mode|49", light},
      {41, 0, 16, "Show Levels     ", "Mode|50", dark},
      {42, 0, 16, "Show Crosshair  ", "Mode|51", dark},
      {43, 0, 16, "DeltaSearch  |F4", "Mode|52", on},
      {44, 0, 16, "Amount: 1.0K    ", "|0", dark},
      {45, 0, 3, " - ", "Mode|56", red},
      {45, 3, 6, " + ", "Mode|55", green},
      {45, 6, 11, " /10 ", "Mode|58", red},
      {45, 11, 16, " *10 ", "Mode|57", green},
      {46, 0, 10, "Min:5     ", "|0", dark},
      {46, 10, 13, " - ", "Mode|54", red},
      {46, 13, 16, " + ", "Mode|53", green},
      {47, 0, 16, "Is quote mode   ", "Mode|59", dark},
      {48, 0, 10, "Fee:0.05  ", "|0", dark},
      {48, 10, 13, " - ", "Mode|61", red},
      {48, 13, 16, " + ", "Mode|60", green},
  };
  want.insert(want.end(), rest.begin(), rest.end());
  Expect(want);
}

// The title is the menu's first text and the first rect is the background. The title spans the
// column's 16 character widths, 10.5 each at factor 1.
TEST_F(IndicatorColumnTest, TitleIsCentredOverTheColumn) {
  Draw();
  const auto& texts = Menu().texts();
  ASSERT_FALSE(texts.empty());
  const app::TextObject& title = texts.front();
  EXPECT_EQ(title.Text, "INDICATORS");
  EXPECT_FALSE(title.Interactive);
  EXPECT_EQ(title.Align, algn::AllignCenter);
  EXPECT_DOUBLE_EQ(title.vX1, kX);
  EXPECT_DOUBLE_EQ(title.vX2, kX + 16 * 10.5);
  ASSERT_FALSE(Menu().rects().empty());
  EXPECT_EQ(Menu().rects().front().Color, col::Background);
}

// One cell, found by its identifier and row, in states the table above does not show.
TEST_F(IndicatorColumnTest, RowsFollowTheirState) {
  // name labels the trace; set changes the frame input and the record after Build; id and row find
  // the cell; text and bg are what it must show.
  struct Case {
    std::string name;
    std::function<void(client::FrameInput&, passet::PAsset&)> set;
    std::string id;
    std::string text;
    col::Color bg;
    double row;
  };
  const auto forecastOn = [](client::FrameInput& in) { in.p->SetForecastOn(true); };
  const Case cases[] = {
      {"an unknown smart-level unit reads blank",
       [](client::FrameInput& in, passet::PAsset&) { in.indicators.smartLevelTfMultiplier = 123; },
       "Mode|22", "    ", col::PanelLight, 4},
      {"smart levels per week",
       [](client::FrameInput& in, passet::PAsset&) {
         in.indicators.smartLevelTfMultiplier = ext::kWeekMs;
       },
       "Mode|22", "week", col::PanelLight, 4},
      {"the second engine's tuning running stops it",
       [](client::FrameInput& in, passet::PAsset&) {
         // The second engine must be on for its tuning row to exist; while its tuning runs, the
         // row turns olive under Mode|18 instead of Auto-Tuning's Mode|17.
         in.p->SetForecastOn2(true);
         in.forecastTuning = {false, true};
       },
       "Mode|18", "Tuning...       ", col::Olive, 4},
      {"a forecast step being typed",
       [&](client::FrameInput& in, passet::PAsset&) {
         forecastOn(in);
         in.inputObjectID = "FORECAST_STEP";
         in.inputText = "1D2";
       },
       "INPUT|FORECAST_STEP", "Step:1D2        ", col::Copper, 4},
      {"an emptied field shows its label alone",
       [&](client::FrameInput& in, passet::PAsset&) {
         forecastOn(in);
         in.inputObjectID = "FORECAST_DEPTH";
         // Clearing the typed text while the field is active leaves the label and padding with no
         // value, on the copper colour.
         in.inputText.clear();
       },
       "INPUT|FORECAST_DEPTH", "Depth:          ", col::Copper, 5},
      {"after confirming, the stored value",
       [](client::FrameInput&, passet::PAsset& pa) {
         pa.Edit([](passet::Record& r) {
           r.WPref.Dma1 = {.On = true, .DepthMin = 2880, .DepthStr = "2D"};
         });
       },
       "INPUT|DMA1_DEPTH", "Depth:2D        ", col::PanelDark, 9},
      {"impulse periods in hours",
       [](client::FrameInput& in, passet::PAsset& pa) {
         in.indicators.impulseOn = true;
         pa.Edit([](passet::Record& r) { r.Impulse = {.TFCount = 3, .Hour = true}; });
       },
       "Mode|37", "hour", col::PanelLight, 8},
      {"alerts on",
       [](client::FrameInput&, passet::PAsset& pa) {
         pa.Edit([](passet::Record& r) {
           r.Prediction.On = true;
           r.Prediction.IntersectionMode = passet::IntersectionOn;
         });
       },
       "Mode|27", "Alert ON        ", col::PanelLight, 13},
      {"an unknown alert mode reads blank and dark",
       [](client::FrameInput&, passet::PAsset& pa) {
         pa.Edit([](passet::Record& r) {
           r.Prediction.On = true;
           r.Prediction.IntersectionMode = static_cast<passet::PredictionIntersectionType>(7);
         });
       },
       "Mode|27", "Alert           ", col::PanelDark, 13},
      {"a whole number of grid rows leaves one empty",
       [](client::FrameInput&, passet::PAsset& pa) {
         // Prediction sits on row 6 here. Ten levels make 10 / 5 + 1 = 3 grid rows (7 to 9), the
         // last holding no cell, so the depth row's minus lands on row 10. The open-group table's
         // 23 levels make five rows.
         pa.Edit([](passet::Record& r) {
           r.Prediction.On = true;
           r.Prediction.Deviations.resize(10);
         });
       },
       "Mode|26", " - ", col::MutedRed, 6 + 4},
      {"the smallest filter count",
       [](client::FrameInput&, passet::PAsset& pa) {
         // Conf. shows the count less one: 2 reads 1 and 8 reads 7, as 3 read 2 in the open-group
         // table.
         pa.Edit([](passet::Record& r) {
           r.Prediction.On = true;
           r.Prediction.FilterCount = 2;
         });
       },
       "|0", "Conf.:1   ", col::PanelDark, 16},
      {"the largest filter count",
       [](client::FrameInput&, passet::PAsset& pa) {
         pa.Edit([](passet::Record& r) {
           r.Prediction.On = true;
           r.Prediction.FilterCount = 8;
         });
       },
       "|0", "Conf.:7   ", col::PanelDark, 16},
      {"a prediction depth",
       [](client::FrameInput&, passet::PAsset& pa) {
         pa.Edit([](passet::Record& r) {
           r.Prediction.On = true;
           r.Prediction.Deptch = 30;
         });
       },
       "|0", "Deptch:30 ", col::PanelDark, 12},
      {"a fee halfway between two cents rounds to even",
       [](client::FrameInput& in, passet::PAsset&) { in.indicators.seriesFee = 0.125; }, "|0",
       "Fee:0.12  ", col::PanelDark, 12},
  };
  // Taken once, before any case edits the record. Each case puts it back first, so no case's Edit
  // reaches the next.
  const passet::Record fresh = pa_.Snapshot();
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    Build(1);
    pa_.Edit([&](passet::Record& r) { r = fresh; });
    tc.set(in_, pa_);
    const auto cells = Draw();
    const auto it = std::find_if(cells.begin(), cells.end(), [&](const app::TextObject& t) {
      // Both identifier and row are matched, since ids such as |0 recur down the column. At factor
      // 1 a row step is 19, so row 16 means vY1 304.
      return t.IDName == tc.id && t.vY1 == tc.row * 19;
    });
    ASSERT_NE(it, cells.end());
    EXPECT_EQ(it->Text, tc.text);
    EXPECT_EQ(it->BgColor, tc.bg);
    EXPECT_DOUBLE_EQ(it->vY1, tc.row * 19);
  }
}

// The tunings' notes under the forecasts' and the impulses' rows take only the room the column
// leaves above the view's bottom: no row they follow is pushed out of reach, their lines lie
// inside the view between the rows, a note the room holds reads whole and a cut one ends with
// "...". A column too long for its window even without notes shows none and stays as it was.
TEST_F(IndicatorColumnTest, NotesKeepEveryRowInsideTheView) {
  const std::string note1 =
      "Forecast tuning found no profitable setting: Step 1D and Depth 0 need more than 2D of "
      "candles in the window, it holds 1D3H1";
  const std::string note2 =
      "Forecast2 tuning found no profitable setting: Step 1D and Depth 0 need more than 2D of "
      "candles in the window, it holds 1D3H1";
  const std::string impulseNote =
      "Impulse tuning cannot start: the previous tuning is still ending";
  struct Size {
    double dpx;
    int w, h;
    bool whole;  // every note has room
  };
  struct Notes {
    const char* name;
    std::string first, second, impulse;
  };
  // The 1200 by 675 window holds every note whole at both factors. The two smaller ones may cut
  // the notes or, when the column alone overflows, show none.
  const Size sizes[] = {
      {1, 1200, 675, true}, {2, 1200, 675, true}, {1, 900, 550, false}, {1, 600, 400, false}};
  const Notes notes[] = {
      {"the first forecast's", note1, "", ""},
      {"both forecasts'", note1, note2, ""},
      {"the impulses'", "", "", impulseNote},
      {"all three", note1, note2, impulseNote},
  };
  // Note lines are the non-interactive texts on the muted red background.
  const auto noteLines = [](const std::vector<app::TextObject>& texts) {
    std::vector<app::TextObject> out;
    for (const app::TextObject& t : texts) {
      if (!t.Interactive && t.BgColor == col::MutedRed) out.push_back(t);
    }
    return out;
  };
  for (const Size& z : sizes) {
    for (const Notes& n : notes) {
      SCOPED_TRACE(testing::Message()
                   << n.name << " notes at " << z.w * z.dpx << "x" << z.h * z.dpx);
      Build(z.dpx, z.w, z.h);
      p_->SetForecastOn(true);
      p_->SetForecastOn2(true);
      in_.indicators.impulseOn = true;
      // Drawn before the notes are set, to give each cell's place without notes.
      const std::vector<app::TextObject> before = Draw(z.dpx);
      // One note for each forecast engine; an empty string leaves that note out.
      in_.forecastNotes = {n.first, n.second};
      in_.impulse.note = n.impulse;
      const std::vector<app::TextObject> cells = Draw(z.dpx);
      const std::vector<app::TextObject> lines = noteLines(Menu().texts());
      const double bottom = Menu().bottom();

      // Notes add lines but never cells: the same clickable rows, with the same ids, in the same
      // order.
      ASSERT_EQ(cells.size(), before.size());
      ASSERT_FALSE(before.empty());
      // The column overflows when its last cell ends below the view even without notes. In that
      // case the notes must not move any cell at all.
      const bool overflows = before.back().vY2 > bottom;
      for (size_t i = 0; i < cells.size(); ++i) {
        const app::TextObject& c = cells[i];
        EXPECT_EQ(c.IDName, before[i].IDName);
        // A cell inside the view before the notes must stay inside after them; a cell already out
        // of reach is not held to this.
        if (before[i].vY2 <= bottom) {
          EXPECT_LE(c.vY2, bottom) << "[" << c.Text << "] " << c.IDName << " at " << c.vY1 << ".."
                                   << c.vY2 << " below the view's bottom";
        }
        if (overflows) {
          EXPECT_DOUBLE_EQ(c.vY1, before[i].vY1) << "[" << c.Text << "]";
        }
        for (const app::TextObject& l : lines) {
          // Half-open intervals: a line that ends exactly where a cell starts does not count as
          // covering it.
          EXPECT_FALSE(l.vY1 < c.vY2 && c.vY1 < l.vY2)
              << "[" << l.Text << "] covers [" << c.Text << "] at " << c.vY1;
        }
      }
      std::string shown;
      for (const app::TextObject& l : lines) {
        EXPECT_LE(l.vY2, bottom) << "[" << l.Text << "] at " << l.vY1 << ".." << l.vY2;
        std::istringstream words(l.Text);
        // Rejoining the words with single spaces makes the text independent of where lines broke
        // and of any padding.
        for (std::string w; words >> w;) shown += (shown.empty() ? "" : " ") + w;
      }
      std::string whole;
      // The full text in the order the notes are expected: first forecast, second forecast,
      // impulses.
      for (const std::string& t : {n.first, n.second, n.impulse}) {
        if (!t.empty()) whole += (whole.empty() ? "" : " ") + t;
      }
      if (z.whole) {
        EXPECT_EQ(shown, whole);
      } else if (overflows) {
        EXPECT_EQ(shown, "");
      } else if (shown != whole) {
        // The notes before the cut whole, the one cut marked at its end, none after it.
        ASSERT_TRUE(shown.ends_with("...")) << shown;
        // Everything before the three dots must begin the whole text. So the notes before the cut
        // read whole, and none after it appears.
        EXPECT_TRUE(whole.starts_with(shown.substr(0, shown.size() - 3))) << shown;
      }
    }
  }
}

// A tuning stores its result on its own thread while the menu is drawn: every pass shows the
// step and depth of one stored result, never the step of one and the depth of the other.
TEST_F(IndicatorColumnTest, ForecastRowsShowOneStoredResultWhileATuningStores) {
  p_->SetForecastOn(true);
  // a reads Step:1H and Depth:30, and b reads Step:1D and Depth:12H (720 minutes). Any other pair
  // on the two rows is a mix of the two.
  const passet::ForecastPref a{.StepMin = 60, .DepthMin = 30, .StepStr = "60", .DepthStr = "30"};
  const passet::ForecastPref b{
      .StepMin = 1440, .DepthMin = 720, .StepStr = "1440", .DepthStr = "720"};
  pa_.SetForecast(a);
  std::atomic<bool> done{false}, storing{false};
  // Alternates the two results until done is set, so draws overlap stores for the whole counted
  // loop.
  std::thread tuning([&] {
    for (int i = 0; !done.load(); ++i) {
      pa_.SetForecast(i % 2 == 0 ? b : a);
      // Set only after a store, so counted passes begin once the thread has stored at least once.
      storing = true;
    }
  });
  // The passes counted run while the tuning stores, however late its thread starts.
  int mixed = 0, seenA = 0, seenB = 0;
  for (int passes = 0; passes < 2000;) {
    if (storing) ++passes;
    const auto cells = Draw();
    // Cells 3 and 4 are the Step and Depth rows, after the Forecast toggle, its series row and its
    // tuning row.
    const std::string shown = cells.at(3).Text + cells.at(4).Text;
    if (shown == "Step:1H         Depth:30        ") {
      ++seenA;
    } else if (shown == "Step:1D         Depth:12H       ") {
      ++seenB;
    } else {
      ++mixed;
    }
  }
  // Stopped and joined before the checks, so the thread no longer writes pa_ when the counts are
  // read.
  done.store(true);
  tuning.join();
  EXPECT_EQ(mixed, 0);
  // At least one pass must read a whole result, so rows whose text matched neither pair cannot
  // pass as zero mixes.
  EXPECT_GT(seenA + seenB, 0);
}

}  // namespace
