// The menu's numeric fields edited from the keyboard on the real terminal: a click on a field,
// keys and Return change the setting in the instrument's preference file, and only then; Escape,
// closing the menu by a click on the instrument's name and picking another instrument end the
// edit with the value the field had and give the keys back to the hot keys; a confirmed forecast
// step is there at the next start.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "client/passet/passet.h"
#include "client/passet/passet_file.h"
#include "client/pglobal/pglobal_file.h"
#include "e2e_harness.h"
#include "modules/ext/ext.h"
#include "modules/ui/col/col.h"
#include "x_display.h"

namespace {

using namespace e2e;

// The first moving average's settings as the terminal last wrote them.
std::optional<passet::DmaPref> StoredDma1(const std::string& dir) {
  const auto rec = InstrumentPrefs(dir);
  if (!rec || !rec->WPref) return std::nullopt;
  return rec->WPref->Dma1;
}

// The menu's indicator column at the window's display factor: the column follows "ASSETS", the
// empty base column, "TIMEFRAME" and "MODES"; the menu view starts below the 20 D status bar.
struct IndicatorColumn {
  explicit IndicatorColumn(double d) : D(d) {}
  double D;
  double W = 10.5 * D, S = 19 * D, H = 18 * D, G = 8 * D;
  double x = G + 10 * W + G + 12 * W + G + 10 * W + G + 16 * W + G;
  double menuTop = 20 * D;
  int x0() const { return static_cast<int>(x) + 2; }
  int x1() const { return static_cast<int>(x + 16 * W) - 2; }
  std::pair<int, int> band(int row) const {
    return {static_cast<int>(menuTop + row * S) + 2, static_cast<int>(menuTop + row * S + H) - 2};
  }
  int midY(int row) const {
    const auto [y0, y1] = band(row);
    return (y0 + y1) / 2;
  }
};

class InputFields : public EndToEnd {
 protected:
  void Click(int x, int y) {
    display_.PointerTo(win_, x, y);
    std::this_thread::sleep_for(100ms);
    display_.Button(1, true);
    display_.Button(1, false);
  }
  void ClickRow(const IndicatorColumn& c, int row) {
    Click(static_cast<int>(c.x + 8 * c.W), c.midY(row));
  }
  // False also while the window cannot be read yet (just after a start).
  bool RowShows(const IndicatorColumn& c, int row, col::Color color) {
    e2e::Image img;
    if (!display_.Screenshot(win_, img)) return false;
    const auto [y0, y1] = c.band(row);
    const int area = (c.x1() - c.x0()) * (y1 - y0);
    return img.Count(c.x0(), y0, c.x1(), y1, [&](Rgb p) { return Near(p, color, 3); }) > area / 3;
  }
  // Within ten seconds, the file read by `read` holds what `holds` asks.
  template <class Read, class Holds>
  static bool FileHolds(Read read, Holds holds) {
    return WaitUntil(
        [&] {
          const auto r = read();
          return r && holds(*r);
        },
        10s);
  }
  bool GlobalHolds(const std::function<bool(const pglobal::FileRecord&)>& holds) {
    return FileHolds([&] { return GlobalPrefs(dir_); }, holds);
  }
  bool InstrumentHolds(const std::function<bool(const passet::FileRecord&)>& holds) {
    return FileHolds([&] { return InstrumentPrefs(dir_); }, holds);
  }
  // Starts the terminal and waits for its window, once today's history was asked for.
  void StartWithHistory() {
    const int64_t started = NowMs();
    ASSERT_NO_FATAL_FAILURE(StartTerminal());
    ASSERT_TRUE(WaitForHistory(LeftEdge(started), DayOf(started))) << AskedDays() << Log();
    ASSERT_NO_FATAL_FAILURE(FindTerminalWindow(30s));
  }
  // The instrument's first moving average shown at one day and smart levels off, so the column's
  // rows are known: the two forecasts, smart levels, the zone, predictions, impulses, then the
  // average's toggle (row 7) and its depth field (row 8).
  void SeedDma1Field(const std::string& stock) {
    passet::FileRecord rec;
    rec.Stock = market::NewStock(stock);
    rec.WPref = passet::NewDmaPref();
    rec.WPref->Dma1.On = true;
    fs::create_directories(dir_ + "/config");
    const auto bytes = passet::EncodeFile(rec);
    ASSERT_FALSE(bytes.err);
    ASSERT_TRUE(WriteBytes(dir_ + "/config/" + stock + ".conf", bytes.value));
    std::ofstream settings(dir_ + "/quilmon_config_w_1.json");
    settings << "{\n  \"l_level_smart\": false,\n  \"smart_level_tf\": 1,\n"
                "  \"smart_level_tf_mult\": 60000\n}\n";
  }
  static bool MenuOpen(const pglobal::FileRecord& r) { return r.Mode && r.Mode->Menu; }
  static bool PredictionOn(const passet::FileRecord& r) { return r.Prediction && r.Prediction->On; }
};

TEST_F(InputFields, MovingAverageDepthTypedIntoItsMenuField) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  ASSERT_NO_FATAL_FAILURE(SeedDma1Field(kStock));

  ASSERT_NO_FATAL_FAILURE(StartWithHistory());
  const uint64_t win = win_;
  const IndicatorColumn c(Screenshot().width / 1200.0);
  ASSERT_TRUE(WaitUntil([&] { return RowShows(c, 7, col::Accent); }, 30s))
      << "the average's toggle is not drawn on\n"
      << Log();
  ASSERT_TRUE(RowShows(c, 8, col::PanelDark));
  auto dma1Is = [&](const std::string& text, int64_t minutes) {
    return [=](const passet::FileRecord& r) {
      return r.WPref && r.WPref->Dma1.DepthStr == text && r.WPref->Dma1.DepthMin == minutes;
    };
  };
  // The prediction toggle pressed twice over the chart, a hot key that writes the instrument's
  // file and leaves the column as it was: once the file shows each press, it also shows every
  // earlier change of the record.
  bool prediction = false;
  auto togglePrediction = [&] {
    prediction = !prediction;
    EXPECT_TRUE(display_.Key("p"));
    return InstrumentHolds(
        [&](const passet::FileRecord& r) { return PredictionOn(r) == prediction; });
  };
  auto saved = [&] { return togglePrediction() && togglePrediction(); };

  // ---- Return confirms: the click turns the field copper, two keys, Return ----
  ClickRow(c, 8);
  EXPECT_TRUE(WaitUntil([&] { return RowShows(c, 8, col::Copper); }, 5s));
  ASSERT_TRUE(display_.Key("2"));
  ASSERT_TRUE(display_.Key("d"));
  ASSERT_TRUE(display_.Key("Return"));
  ASSERT_TRUE(InstrumentHolds(dma1Is("2D", 2880))) << Log();
  EXPECT_TRUE(WaitUntil([&] { return RowShows(c, 8, col::PanelDark); }, 5s));
  EXPECT_TRUE(StoredDma1(dir_)->On);

  // ---- Escape ends the edit with the value the field had, and closes the menu ----
  ClickRow(c, 8);
  EXPECT_TRUE(WaitUntil([&] { return RowShows(c, 8, col::Copper); }, 5s));
  ASSERT_TRUE(display_.Key("5"));
  ASSERT_TRUE(display_.Key("Escape"));
  ASSERT_TRUE(GlobalHolds([](const pglobal::FileRecord& r) { return !MenuOpen(r); })) << Log();
  display_.PointerTo(win, static_cast<int>(600 * c.D), static_cast<int>(600 * c.D));
  ASSERT_TRUE(saved()) << "p is no hot key after Escape\n" << Log();
  EXPECT_TRUE(dma1Is("2D", 2880)(*InstrumentPrefs(dir_))) << Log();

  // ---- closing the menu by the instrument's name ends the edit the same way ----
  ASSERT_TRUE(display_.Key("m"));
  ASSERT_TRUE(GlobalHolds(MenuOpen)) << Log();
  ASSERT_TRUE(WaitUntil([&] { return RowShows(c, 8, col::PanelDark); }, 5s));
  ClickRow(c, 8);
  EXPECT_TRUE(WaitUntil([&] { return RowShows(c, 8, col::Copper); }, 5s));
  ASSERT_TRUE(display_.Key("3"));
  Click(static_cast<int>(20 * c.D), static_cast<int>(10 * c.D));  // the status bar's name
  ASSERT_TRUE(GlobalHolds([](const pglobal::FileRecord& r) { return !MenuOpen(r); })) << Log();
  display_.PointerTo(win, static_cast<int>(600 * c.D), static_cast<int>(600 * c.D));
  ASSERT_TRUE(display_.Key("2"));  // ten minutes
  EXPECT_TRUE(GlobalHolds([](const pglobal::FileRecord& r) {
    return r.TF && r.TF->Timeframe == 10 * ext::kMinuteMs;
  })) << "2 is no hot key after the menu was closed\n"
      << Log();
  ASSERT_TRUE(saved()) << Log();
  EXPECT_TRUE(dma1Is("2D", 2880)(*InstrumentPrefs(dir_))) << Log();

  CloseAndExpectCleanExit(win);
}

// A forecast step confirmed in its field is written to the instrument's file at once and read
// at the next start: the first change of the instrument's file after the restart keeps it.
TEST_F(InputFields, ForecastStepConfirmedIsThereAtTheNextStart) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  {
    passet::FileRecord rec;
    rec.Forecast = {.StepMin = 2880, .DepthMin = 60, .StepStr = "2880", .DepthStr = "60"};
    ASSERT_NO_FATAL_FAILURE(SeedInstrument(rec));
  }
  ASSERT_NO_FATAL_FAILURE(StartWithHistory());
  const IndicatorColumn c(Screenshot().width / 1200.0);
  auto stepIs = [](int64_t minutes) {
    return [=](const passet::FileRecord& r) {
      return r.Forecast.StepMin == minutes && r.Forecast.DepthMin == 60;
    };
  };

  // The forecast's toggle (row 1) opens its rows: series, tuning, "Step:" (row 4), "Depth:".
  ASSERT_TRUE(WaitUntil([&] { return RowShows(c, 1, col::PanelMid); }, 30s)) << Log();
  ClickRow(c, 1);
  ASSERT_TRUE(GlobalHolds([](const pglobal::FileRecord& r) {
    return r.Mode && r.Mode->ForecastOn;
  })) << Log();
  ASSERT_TRUE(WaitUntil([&] { return RowShows(c, 4, col::PanelDark); }, 5s)) << Log();
  ClickRow(c, 4);
  EXPECT_TRUE(WaitUntil([&] { return RowShows(c, 4, col::Copper); }, 5s));
  ASSERT_TRUE(display_.Key("3"));
  ASSERT_TRUE(display_.Key("d"));
  ASSERT_TRUE(display_.Key("Return"));
  EXPECT_TRUE(InstrumentHolds(stepIs(4320))) << "the confirmed step is not in the file\n" << Log();
  CloseAndExpectCleanExit(win_);

  ASSERT_NO_FATAL_FAILURE(StartTerminal());
  ASSERT_NO_FATAL_FAILURE(FindTerminalWindow(30s));
  ASSERT_TRUE(WaitUntil([&] { return RowShows(c, 4, col::PanelDark); }, 30s)) << Log();
  display_.PointerTo(win_, static_cast<int>(600 * c.D), static_cast<int>(600 * c.D));
  ASSERT_TRUE(display_.Key("m"));  // over the chart now
  ASSERT_TRUE(GlobalHolds([](const pglobal::FileRecord& r) { return r.Mode && !r.Mode->Menu; }))
      << Log();
  ASSERT_TRUE(display_.Key("p"));
  ASSERT_TRUE(InstrumentHolds(PredictionOn)) << Log();
  EXPECT_TRUE(stepIs(4320)(*InstrumentPrefs(dir_))) << "the step was lost at the restart\n"
                                                    << Log();
  CloseAndExpectCleanExit(win_);
}

// A field still edited when another instrument is picked in the menu's list ends its edit there:
// the new instrument's field shows its own value in the colours of a field not edited, the keys
// are hot keys again, and what was typed reaches neither instrument's file.
TEST_F(InputFields, PickingAnotherInstrumentEndsTheEdit) {
  constexpr const char* kOther = "INDEXCME_SP_ETH_USD";
  ASSERT_NO_FATAL_FAILURE(Prepare());
  ASSERT_NO_FATAL_FAILURE(SeedDma1Field(kStock));
  ASSERT_NO_FATAL_FAILURE(SeedDma1Field(kOther));
  ASSERT_NO_FATAL_FAILURE(StartWithHistory());
  const IndicatorColumn c(Screenshot().width / 1200.0);
  ASSERT_TRUE(WaitUntil([&] { return RowShows(c, 8, col::PanelDark); }, 30s)) << Log();

  // The list sorted by name, so that the other instrument's row lies under the four statistics
  // rows of the selected one: the base column after the exchange column.
  const double x = c.G + 10 * c.W + c.G + 6 * c.W;
  Click(static_cast<int>(c.G + 5 * c.W), static_cast<int>(c.menuTop + 2 * c.S + c.H / 2));
  ASSERT_TRUE(GlobalHolds([](const pglobal::FileRecord& r) {
    return r.Stat && r.Stat->Sort == pglobal::StatSortAZ;
  })) << Log();
  ClickRow(c, 8);
  EXPECT_TRUE(WaitUntil([&] { return RowShows(c, 8, col::Copper); }, 5s));
  ASSERT_TRUE(display_.Key("3"));
  ASSERT_TRUE(display_.Key("d"));
  Click(static_cast<int>(x),
        static_cast<int>(c.menuTop + 5 * c.S + c.H + 10 * c.D + c.H / 2));  // the other's row
  ASSERT_TRUE(GlobalHolds([&](const pglobal::FileRecord& r) {
    return r.Act && r.Act->Stock.String() == kOther;
  })) << Log();
  EXPECT_TRUE(WaitUntil([&] { return RowShows(c, 8, col::PanelDark); }, 5s))
      << "the field is still edited after the switch";

  display_.PointerTo(win_, static_cast<int>(600 * c.D), static_cast<int>(600 * c.D));
  ASSERT_TRUE(display_.Key("1"));
  EXPECT_TRUE(GlobalHolds([](const pglobal::FileRecord& r) {
    return r.TF && r.TF->Timeframe == ext::kMinuteMs;
  })) << "1 is no hot key after the switch\n"
      << Log();
  ASSERT_TRUE(display_.Key("Return"));
  // p writes the other instrument's file, after anything Return could have written.
  ASSERT_TRUE(display_.Key("p"));
  ASSERT_TRUE(FileHolds([&] { return InstrumentPrefs(dir_, kOther); }, PredictionOn)) << Log();
  for (const std::string stock : {kStock, kOther}) {
    const auto rec = InstrumentPrefs(dir_, stock);
    ASSERT_TRUE(rec && rec->WPref) << stock;
    EXPECT_EQ(rec->WPref->Dma1.DepthStr, "1D") << stock;
  }
  CloseAndExpectCleanExit(win_);
}

}  // namespace
