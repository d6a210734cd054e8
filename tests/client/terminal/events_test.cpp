// Window events, hot keys and clicks on a Client without a window: what each changes in the
// preferences and the client, which files each writes, and when the views are redrawn.
#include <unistd.h>

#include <atomic>
#include <functional>
#include <future>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "analysis_peer.h"
#include "client/passet/passet.h"
#include "client/terminal/commands.h"
#include "client_fixture.h"
#include "testutil/thread_state.h"
#include "testutil/wait.h"
#include "testutil/writer_gate.h"

namespace clienttest {
namespace {

using client::Command;
using client::DrawStateDrawing;
using client::DrawStateIdle;

// kStock is the instrument SetUp loads and whose file InstrumentFile names; kOther is the
// instrument the switch tests move to, and its file is expected to stay unwritten.
const market::Stock kStock = market::NewStock("BINANCE_SP_BTC_USDT");
const market::Stock kOther = market::NewStock("BYBIT_FU_ETH_USDT");
// Tests remove this file with Take before an action and expect Take to find it again afterwards,
// which is how a write of the settings is detected.
constexpr const char* kSettings = "quilmon_config_w_1.json";

// The fixture feeds hand-built window events to one lazily made Client, while prefs_ holds the
// instrument record that the client's rulers, lines, zones and predictions are read from.
class Events : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    // Loads kStock's record before any event, so every test starts on that instrument's rulers,
    // lines and zone.
    prefs_.Load(kStock);
  }

  // Builds the client on first use, so a test can edit prefs_ before the client exists; later
  // calls return the same client.
  client::Client& C() {
    if (!c_) Make("");
    return *c_;
  }

  // Key and Code get the same string, so a handler reading either field sees the key name; Point
  // defaults to the origin.
  static app::WindowEvent Ev(app::Type t, const std::string& view, base::Point at = {},
                             const std::string& key = "") {
    app::WindowEvent ev;
    ev.Type = t;
    ev.ViewName = view;
    ev.Point = at;
    ev.Key = key;
    ev.Code = key;
    return ev;
  }
  void Key(const std::string& key, const std::string& view = client::kChartViewName,
           base::Point at = {}) {
    C().UpdateEvent(Ev(app::EventKeyDown, view, at, key));
  }
  // An auto-repeat of a held key over the chart.
  void Repeat(const std::string& key, base::Point at) {
    app::WindowEvent ev = Ev(app::EventKeyDown, client::kChartViewName, at, key);
    // The Repeat flag marks an auto-repeat; HeldToolKeysActOnThePressOnly expects the tools to
    // ignore these while other keys still act on them.
    ev.Repeat = true;
    C().UpdateEvent(ev);
  }
  void Click(const std::string& id) {
    // Object clicks arrive on the menu view carrying the button's id, such as "PRuler|3" or
    // "Timeframe|60".
    app::WindowEvent ev = Ev(app::EventObjectClick, client::kMenuViewName);
    ev.ObjectID = id;
    C().UpdateEvent(ev);
  }
  // Clicks the id that CommandID gives for the command, as the menu button for it would.
  void Mode(Command cmd) { Click(client::CommandID(cmd)); }
  void Move(double x, double y, const std::string& view = client::kChartViewName) {
    C().UpdateEvent(Ev(app::EventMouseMove, view, {x, y}));
  }
  // Reads and clears the client's redraw flag, so a call before an action drops earlier requests
  // and the next call reports only that action.
  bool Redraw() { return C().IsNetNeedUpdateAndReset(); }

  std::string InstrumentFile() const { return "config/" + kStock.String() + ".conf"; }
  // Removes the file; true when it was there.
  bool Take(const std::string& name) { return TakeFile(name); }
  // Global-preference writes so far, once the debounced save is due.
  uint64_t GlobalWrites() {
    // Steps the fake clock one millisecond past the save delay so a pending debounced save is due,
    // then lets it run; the count is cumulative, so callers compare two readings.
    clock_.AdvanceMs(pglobal::kSaveDelayMs + 1);
    Settle();
    return C().p->FileWrites();
  }

  std::vector<passet::RulerDraw> Rulers() { return prefs_.GetRulersDraw(); }
  std::vector<passet::LineDraw> Lines() { return prefs_.GetLinesDraw(); }
};

// ---- hot keys ------------------------------------------------------------------------------

TEST_F(Events, TimeframeKeys) {
  struct Case {
    const char* key;
    const char* view;
    int64_t from, want;
  };
  // "=" from 59 minutes gives 60 and "+" from 60 gives two hours, "-" from one minute stays at one
  // minute and from a day gives 23 hours, "_" from two weeks gives one week. Digits pick fixed
  // timeframes: "0" gives 40,320 minutes, "9" gives 10,080 and "5" gives 240. Over the menu and
  // the loading view the keys leave the timeframe alone.
  const Case cases[] = {
      {"1", client::kChartViewName, ext::kHourMs, ext::kMinuteMs},
      {"0", client::kPriceViewName, ext::kMinuteMs, 40'320 * ext::kMinuteMs},
      {"9", client::kDateViewName, ext::kMinuteMs, 10'080 * ext::kMinuteMs},
      {"5", client::kStatusViewName, ext::kMinuteMs, 240 * ext::kMinuteMs},
      {"=", client::kChartViewName, 59 * ext::kMinuteMs, 60 * ext::kMinuteMs},
      {"+", client::kChartViewName, 60 * ext::kMinuteMs, 2 * ext::kHourMs},
      {"=", client::kChartViewName, 6 * ext::kDayMs, 7 * ext::kDayMs},
      {"-", client::kChartViewName, ext::kMinuteMs, ext::kMinuteMs},
      {"_", client::kChartViewName, 2 * 7 * ext::kDayMs, 7 * ext::kDayMs},
      {"-", client::kChartViewName, ext::kDayMs, 23 * ext::kHourMs},
      {"1", client::kMenuViewName, ext::kHourMs, ext::kHourMs},
      {"=", client::kLoadingViewName, ext::kHourMs, ext::kHourMs},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(std::string(tc.key) + " over " + tc.view);
    // The starting timeframe is set first, then the file and the redraw flag are cleared, so the
    // checks below see only what the key did.
    C().p->SetTimeframe(tc.from);
    (void)Take(kSettings);
    Redraw();
    Key(tc.key, tc.view);
    EXPECT_EQ(C().p->Timeframe(), tc.want);
    // Even the rows that change nothing, over the menu or the loading view, still ask for a redraw
    // and write the settings.
    EXPECT_TRUE(Redraw());
    EXPECT_TRUE(Take(kSettings)) << "the settings file is written on every key";
  }
}

TEST_F(Events, HotKeyRoutingPerView) {
  struct Case {
    const char* key;
    const char* view;
    // read returns the flag the key may flip, and changes says whether the row expects it to flip.
    std::function<bool(client::Client&)> read;
    bool changes;
  };
  auto timeAuto = [](client::Client& c) { return c.p->TimeAuto(); };
  auto menu = [](client::Client& c) { return c.p->ModeMenu(); };
  auto crosshair = [](client::Client& c) { return c.p->ModeCrosshair(); };
  auto smartLevels = [](client::Client& c) { return c.indicators.smartLevelOn; };
  // Predictions are kept in the instrument record, so this row reads prefs_ rather than the
  // client.
  auto predictions = [this](client::Client&) { return prefs_.PredictionOn(); };
  // In these rows lowercase and uppercase letters act alike. "T" toggles auto-fit over the chart
  // and the status view but not over the menu or the loading view. The menu opens or closes from
  // any view by "M", "m", "TAB" or "esc". "CTRL_T" and an unknown name change nothing, yet like
  // the rest they redraw and write the settings.
  const Case cases[] = {
      {"t", client::kChartViewName, timeAuto, true},
      {"T", client::kStatusViewName, timeAuto, true},
      {"T", client::kMenuViewName, timeAuto, false},
      {"T", client::kLoadingViewName, timeAuto, false},
      {"h", client::kPriceViewName, crosshair, true},
      {"l", client::kDateViewName, smartLevels, true},
      {"P", client::kChartViewName, predictions, true},
      {"M", client::kMenuViewName, menu, true},
      {"m", client::kChartViewName, menu, true},
      {"TAB", client::kLoadingViewName, menu, true},
      {"esc", client::kPriceViewName, menu, true},
      {"CTRL_T", client::kChartViewName, timeAuto, false},
      {"NOPE", client::kChartViewName, menu, false},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(std::string(tc.key) + " over " + tc.view);
    // The value is read before the file and the flag are cleared, so the comparison covers only
    // the key's effect.
    const bool before = tc.read(C());
    (void)Take(kSettings);
    Redraw();
    Key(tc.key, tc.view);
    EXPECT_EQ(tc.read(C()) != before, tc.changes);
    EXPECT_TRUE(Redraw());
    EXPECT_TRUE(Take(kSettings));
  }
}

TEST_F(Events, CycleAndSlideKeys) {
  client::Client& c = C();
  // "F" three times from all off: on; with series; off with the series flag kept; then on
  // again with the series off.
  c.p->SetForecastOn(false);
  c.p->SetForecastSeriesMode(false);
  std::vector<std::pair<bool, bool>> seen;
  for (int i = 0; i < 4; ++i) {
    Key("f");
    seen.emplace_back(c.p->ForecastOn(), c.p->ForecastSeriesMode());
  }
  EXPECT_EQ(seen, (std::vector<std::pair<bool, bool>>{
                      {true, false}, {true, true}, {false, true}, {true, false}}));
  // "I" cycles the impulses the same way.
  seen.clear();
  for (int i = 0; i < 4; ++i) {
    // The impulse cycle works from the date view as well as from the chart.
    Key("i", client::kDateViewName);
    seen.emplace_back(c.indicators.impulseOn, c.indicators.impulseSeriesMode);
  }
  EXPECT_EQ(seen, (std::vector<std::pair<bool, bool>>{
                      {true, false}, {true, true}, {false, true}, {true, false}}));

  // "LEFT" and "RIGHT" move the centre by five hundredths of the width and stop following.
  c.p->SetTimeframe(15 * ext::kMinuteMs);
  // At a 15-minute timeframe the default chart is 60 candles wide, 900 minutes, as the assertion
  // checks.
  c.p->ChartToDefault();
  const pglobal::TF tf = c.p->GetTF();
  ASSERT_EQ(tf.TimeRange, 15 * ext::kMinuteMs * 60);
  Key("LEFT");
  // The step divides before it multiplies: 54,000,000 ms / 100 * 5 = 2,700,000 ms, which is 45
  // minutes back.
  EXPECT_EQ(c.p->GetTF().timePoint, tf.timePoint - tf.TimeRange / 100 * 5);
  EXPECT_FALSE(c.p->TimeAuto());
  // Lowercase "right" over the chart and "RIGHT" over the price view both step forward, so from
  // one step left the centre ends one step right of where it started.
  Key("right");
  Key("RIGHT", client::kPriceViewName);
  EXPECT_EQ(c.p->GetTF().timePoint, tf.timePoint + tf.TimeRange / 100 * 5);
  // "SPACE" puts auto-fit back with a width of 60 candles.
  c.p->SetTimeframe(ext::kHourMs);
  // The SPACE reset is sent over the date view and still acts on the chart.
  Key("SPACE", client::kDateViewName);
  EXPECT_TRUE(c.p->TimeAuto());
  EXPECT_TRUE(c.p->PriceAuto());
  // At an hour timeframe the reset width is 60 hours, the same 60 candles as the default.
  EXPECT_EQ(c.p->GetTF().TimeRange, 60 * ext::kHourMs);
}

// ---- mouse ---------------------------------------------------------------------------------

TEST_F(Events, MouseMoveRedrawsOnlyWhenSomethingChanged) {
  struct Case {
    const char* name;
    bool crosshair;
    const char* view;
    double x, y;
    bool redraw;
  };
  // Each row starts from the crosshair stored at (1000 ms, 50).
  const Case cases[] = {
      {"same point, crosshair on", true, client::kChartViewName, 1000.4, 50, false},
      {"new time, crosshair on", true, client::kChartViewName, 2000, 50, true},
      {"new price, crosshair on", true, client::kChartViewName, 1000, 51, true},
      {"new time, crosshair off", false, client::kChartViewName, 2000, 50, false},
      {"new price, crosshair off", false, client::kChartViewName, 1000, 51, true},
      {"over the price view", true, client::kPriceViewName, 2000, 51, false},
      {"over the menu", true, client::kMenuViewName, 2000, 51, false},
  };
  // 1000.4 counts as the same point because the time is truncated to 1000. With the crosshair off,
  // only a change of price redraws. Moves over the price view or the menu never redraw, whatever
  // changed.
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    C().p->SetModeCrosshair(tc.crosshair);
    // Each row restores the crosshair and clears the flag first, so the rows do not depend on one
    // another.
    C().p->SetCrosshair(1000, 50);
    Redraw();
    Move(tc.x, tc.y, tc.view);
    EXPECT_EQ(Redraw(), tc.redraw);
  }
  // A move over the chart stores the time truncated and the price, even with the crosshair off.
  C().p->SetModeCrosshair(false);
  Move(1234.9, 7.5);
  // GetCrosshair returns the on flag, the time and the price, in that order.
  const auto [on, t, price] = C().p->GetCrosshair();
  EXPECT_FALSE(on);
  EXPECT_EQ(t, 1234);
  EXPECT_EQ(price, 7.5);
}

TEST_F(Events, DragMovesTheChartAndSwitchesAutoFitOff) {
  client::Client& c = C();
  c.p->ChartToDefault();
  const pglobal::TF before = c.p->GetTF();
  ASSERT_TRUE(before.TimeAuto && before.PriceAuto);
  // Over the price view the drag leaves the timeframe as it was, although the redraw below is
  // still requested.
  c.UpdateEvent(Ev(app::EventMouseDrag, client::kPriceViewName, {ext::kMinuteMs, 2}));
  EXPECT_EQ(c.p->GetTF(), before) << "a drag over another view moves nothing";
  EXPECT_TRUE(Redraw());
  // The event's point is taken as the drag distance. The 0.7 ms fraction is dropped, so the time
  // centre moves back by exactly kMinuteMs, the price centre moves down by 2, and both auto-fit
  // flags go off.
  c.UpdateEvent(Ev(app::EventMouseDrag, client::kChartViewName, {ext::kMinuteMs + 0.7, 2}));
  const pglobal::TF after = c.p->GetTF();
  EXPECT_FALSE(after.TimeAuto);
  EXPECT_FALSE(after.PriceAuto);
  EXPECT_EQ(after.timePoint, before.timePoint - ext::kMinuteMs);
  EXPECT_EQ(after.pricePoint, before.pricePoint - 2);
  EXPECT_TRUE(Redraw());
}

TEST_F(Events, WheelZoomsTheChartOrThePriceScaleOnly) {
  client::Client& c = C();
  c.p->ChartToDefault();
  const pglobal::TF before = c.p->GetTF();
  // The wheel over the date and status views leaves the timeframe unchanged but still redraws.
  for (const char* view : {client::kDateViewName, client::kStatusViewName}) {
    app::WindowEvent ev = Ev(app::EventScroll, view, {0, 0});
    ev.ScrollWheel = {0, 1};
    c.UpdateEvent(ev);
    EXPECT_EQ(c.p->GetTF(), before) << view;
    EXPECT_TRUE(Redraw());
  }
  // Over the chart, one notch with a positive y at the centre time makes TimeRange wider.
  app::WindowEvent ev =
      Ev(app::EventScroll, client::kChartViewName, {static_cast<double>(before.timePoint), 0});
  ev.ScrollWheel = {0, 1};
  c.UpdateEvent(ev);
  EXPECT_GT(c.p->GetTF().TimeRange, before.TimeRange);
}

// ---- tools ---------------------------------------------------------------------------------

TEST_F(Events, RulerIsDrawnBetweenTwoPressesAndWrittenAtTheSecond) {
  (void)Take(InstrumentFile());
  // The first press adds ruler 1 at (100, 5) in memory only; its target then follows the mouse.
  Key("R", client::kChartViewName, {100, 5});
  ASSERT_EQ(Rulers().size(), 1u);
  EXPECT_FALSE(Take(InstrumentFile())) << "nothing is saved at the first press";
  Redraw();
  Move(200, 6);
  EXPECT_TRUE(Redraw()) << "a move while drawing always redraws";
  EXPECT_EQ(Rulers()[0].Line.Target, (base::Point{200, 6}));
  // The second press fixes the target where it happens and saves the instrument file.
  Key("R", client::kChartViewName, {300, 7});
  EXPECT_TRUE(Take(InstrumentFile()));
  const passet::RulerDraw r = Rulers()[0];
  EXPECT_EQ(r.ID, 1);
  EXPECT_EQ(r.Line.Origin, (base::Point{100, 5}));
  EXPECT_EQ(r.Line.Target, (base::Point{300, 7}));
  EXPECT_FALSE(r.IsAuto);
  // Once the tool is idle, mouse moves no longer touch the finished ruler.
  Move(400, 8);
  EXPECT_EQ(Rulers()[0].Line.Target, (base::Point{300, 7})) << "an idle tool follows nothing";
}

TEST_F(Events, ToolSequences) {
  // Automatic rulers take "number of rulers + 1", which after a deletion repeats the id of
  // the ruler being drawn.
  auto autoRuler = [this] {
    prefs_.Edit([&](passet::Record& r) {
      passet::RulerDraw a;
      // The automatic ruler's id is the list size plus one. With the kept ruler and the one being
      // drawn in the list, that gives 3, the id of the ruler in progress.
      a.ID = static_cast<int64_t>(r.RulersDraw.size()) + 1;
      a.Line = {{7, 1}, {7, 2}};
      a.IsAuto = true;
      r.RulersDraw.push_back(a);
    });
  };
  const base::Point kKept{1, 1}, kDrawn{10, 3};
  struct Case {
    const char* name;
    std::function<void()> meanwhile;  // between the first press and the move
    std::vector<int64_t> wantIDs;     // after the second press
    bool drawnSurvives;
  };
  // After the second press: the automatic case leaves ids 2, 3, 3. Deleting ruler 2 leaves only
  // the drawn 3. Deleting ruler 3, or pressing E, while drawing leaves 2 and ends the drawing.
  const Case cases[] = {
      {"automatic ruler appended with the drawn id", autoRuler, {2, 3, 3}, true},
      {"an earlier ruler deleted", [&] { Click("PRuler|2"); }, {3}, true},
      {"the drawn ruler deleted", [&] { Click("PRuler|3"); }, {2}, false},
      {"the drawn ruler removed by E", [&] { Key("E"); }, {2}, false},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    // One ruler left after ruler 1 was deleted.
    prefs_.Edit([&](passet::Record& r) {
      passet::RulerDraw kept;
      kept.ID = 2;
      kept.Line = {kKept, {2, 2}};
      r.RulersDraw = {kept};
    });
    Key("R", client::kChartViewName, kDrawn);  // id 3
    tc.meanwhile();
    Move(40, 8);
    Key("R", client::kChartViewName, {50, 9});
    std::vector<int64_t> ids;
    for (const auto& r : Rulers()) ids.push_back(r.ID);
    if (!tc.drawnSurvives) {
      // With its ruler gone the tool was idle: the second press started a new ruler.
      ASSERT_FALSE(ids.empty());
      // The ruler started by the second press is dropped from ids and removed with E, so wantIDs
      // covers only what the sequence left behind.
      EXPECT_EQ(Rulers().back().Line.Origin, (base::Point{50, 9}));
      ids.pop_back();
      Key("E");
    }
    EXPECT_EQ(ids, tc.wantIDs);
    // Rulers are told apart by IsAuto and by origin because two of them share id 3 in the first
    // case: the drawn one must end at (50, 9) and the automatic one must keep (7, 2).
    for (const auto& r : Rulers()) {
      if (r.IsAuto) {
        EXPECT_EQ(r.Line.Target, (base::Point{7, 2})) << "an automatic ruler never follows";
      } else if (r.Line.Origin == kDrawn) {
        EXPECT_EQ(r.Line.Target, (base::Point{50, 9}));
      } else if (r.Line.Origin == kKept) {
        EXPECT_EQ(r.Line.Target, (base::Point{2, 2}));
      }
    }
    // Every sequence, including the ones whose ruler was deleted mid-drawing, leaves the ruler
    // tool idle.
    EXPECT_EQ(C().tools.ruler.state, DrawStateIdle);
  }
}

TEST_F(Events, InstrumentSwitchWhileDrawingLeavesTheNewInstrumentAlone) {
  // D and then R at the same point start a line and a ruler, so both tools are drawing when the
  // record is switched.
  Key("D", client::kChartViewName, {10, 3});
  Key("R", client::kChartViewName, {10, 3});
  ASSERT_EQ(Lines().size(), 1u);
  // The switch reloads the record: the other instrument has a line with the same id and origin.
  prefs_.Load(kOther);
  prefs_.Edit([](passet::Record& r) {
    passet::LineDraw l;
    l.ID = 1;
    l.Line = {{10, 3}, {10, 3}};
    r.LinesDraw.push_back(l);
  });
  // The crosshair is already at (99, 99), so the move changes no crosshair value; only a drawing
  // tool could still make it redraw.
  C().p->SetCrosshair(99, 99);
  Redraw();
  Move(99, 99);
  EXPECT_FALSE(Redraw()) << "both tools went idle";
  // The other record's line with id 1 and the same origin is not mistaken for the line that was in
  // progress.
  EXPECT_EQ(Lines()[0].Line.Target, (base::Point{10, 3}));
  EXPECT_EQ(C().tools.line.state, DrawStateIdle);
  EXPECT_EQ(C().tools.ruler.state, DrawStateIdle);
  Key("D", client::kChartViewName, {20, 4});
  EXPECT_EQ(Lines().size(), 2u) << "the next press starts a new line";
  // Ids continue from the loaded record: it holds a line with id 1, so the new line is 2.
  EXPECT_EQ(Lines()[1].ID, 2);

  // Without a move in between, the first press after a switch starts an entry as well.
  Key("D");
  Key("R", client::kChartViewName, {30, 5});
  prefs_.Load(kStock);
  Key("R", client::kChartViewName, {40, 6});
  // The press after the reload begins a new ruler at (40, 6) instead of finishing the one from
  // (30, 5).
  EXPECT_EQ(C().tools.ruler.state, DrawStateDrawing);
  EXPECT_EQ(Rulers().back().Line.Origin, (base::Point{40, 6}));
}

// A key returns before the files it changes are on disk: the background writer writes them,
// and readers see the new contents in the meantime.
TEST_F(Events, KeysLeaveTheFileWritesToTheBackgroundWriter) {
  // The client is built before the files are removed, so any writes made while it is built are not
  // counted.
  C();
  (void)Take(kSettings);
  (void)Take(InstrumentFile());
  {
    // While the gate is in scope both files are expected to be absent; leaving the block lets the
    // writes land, after which Take finds both files.
    testutil::WriterGate gate(Path("gate"));
    Key("RIGHT");
    Key("P");  // prediction lines on: the instrument's file
    EXPECT_NE(access(Path(kSettings).c_str(), F_OK), 0);
    EXPECT_NE(access(Path(InstrumentFile()).c_str(), F_OK), 0);
    EXPECT_NE(ReadFile(kSettings), "<missing>");
    passet::PAsset loaded;
    // A fresh PAsset that loads kStock already sees prediction lines on, before the instrument
    // file exists.
    loaded.Load(kStock);
    EXPECT_TRUE(loaded.PredictionOn());
  }
  EXPECT_TRUE(Take(kSettings));
  EXPECT_TRUE(Take(InstrumentFile()));
}

TEST_F(Events, RemovalKeysAndClicksAlwaysWriteTheInstrument) {
  // Two automatic rulers that both have id 1, and two lines with ids 1 and 2.
  prefs_.Edit([](passet::Record& r) {
    passet::RulerDraw a;
    a.ID = 1;
    a.IsAuto = true;
    r.RulersDraw = {a, a};
    r.LinesDraw = {{1, {}}, {2, {}}};
  });
  struct Case {
    std::function<void()> act;
    size_t rulers, lines;
  };
  const Case cases[] = {
      {[&] { Key("E"); }, 2, 2},  // only automatic rulers: nothing removed
      {[&] { Click("PRuler|7"); }, 2, 2}, {[&] { Click("PLine|7"); }, 2, 2},
      {[&] { Key("c"); }, 2, 1},          {[&] { Click("PLine|1"); }, 2, 0},
      {[&] { Key("C"); }, 2, 0},          {[&] { Click("PRuler|1"); }, 1, 0},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    (void)Take(InstrumentFile());
    cases[i].act();
    EXPECT_EQ(Rulers().size(), cases[i].rulers);
    EXPECT_EQ(Lines().size(), cases[i].lines);
    EXPECT_TRUE(Take(InstrumentFile()));
  }
}

TEST_F(Events, RightReleaseTurnsTheHighlightedPredictionIntoALine) {
  client::Client& c = C();
  // With no prediction highlighted, the release adds no line but still redraws.
  c.UpdateEvent(Ev(app::EventRightUp, client::kChartViewName));
  EXPECT_TRUE(Lines().empty());
  EXPECT_TRUE(Redraw());
  prefs_.Edit([](passet::Record& r) { r.LinesDraw = {{5, {}}}; });
  // selectPredictionLine holds the two points of the highlighted prediction.
  c.chart.selectPredictionLine = {{1, 2}, {3, 4}};
  (void)Take(InstrumentFile());
  c.UpdateEvent(Ev(app::EventRightUp, client::kStatusViewName));
  ASSERT_EQ(Lines().size(), 2u);
  // The new line gets id 6, one past the existing 5, with the highlighted points; a release over
  // the status view counts as well.
  EXPECT_EQ(Lines()[1], (passet::LineDraw{6, {{1, 2}, {3, 4}}}));
  EXPECT_TRUE(Take(InstrumentFile()));
}

// Holding a key sends auto-repeats after its press: the tools act on the press alone.
TEST_F(Events, HeldToolKeysActOnThePressOnly) {
  struct Case {
    const char* key;
    size_t rulers, lines;
    client::DrawState ruler, line;
  };
  // From three rulers and three lines.
  const Case cases[] = {
      {"R", 4, 3, DrawStateDrawing, DrawStateIdle},
      {"D", 3, 4, DrawStateIdle, DrawStateDrawing},
      {"E", 2, 3, DrawStateIdle, DrawStateIdle},
      {"C", 3, 2, DrawStateIdle, DrawStateIdle},
  };
  // R and D each start one entry and leave their tool drawing; E and C each remove one ruler or
  // one line. The five repeats at new points add, remove and finish nothing.
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.key);
    // Both tools are reset by hand because the R and D rows leave a tool drawing.
    C().tools.ruler.state = DrawStateIdle;
    C().tools.line.state = DrawStateIdle;
    prefs_.Edit([](passet::Record& r) {
      r.RulersDraw.clear();
      r.LinesDraw.clear();
      for (int64_t id = 1; id <= 3; ++id) {
        passet::RulerDraw ruler;
        ruler.ID = id;
        ruler.Line = {{1, 1}, {2, 2}};
        r.RulersDraw.push_back(ruler);
        r.LinesDraw.push_back({id, {{1, 1}, {2, 2}}});
      }
    });
    Key(tc.key, client::kChartViewName, {10, 3});
    // The repeats come at (20, 4) to (24, 4), away from the press, so any repeat that acted would
    // show as a moved target or a changed count.
    for (int i = 0; i < 5; ++i) Repeat(tc.key, {20.0 + i, 4});
    EXPECT_EQ(Rulers().size(), tc.rulers);
    EXPECT_EQ(Lines().size(), tc.lines);
    EXPECT_EQ(C().tools.ruler.state, tc.ruler);
    EXPECT_EQ(C().tools.line.state, tc.line);
  }
  // Other keys still repeat: a held "=" keeps stepping.
  C().p->SetTimeframe(ext::kMinuteMs);
  Key("=");
  Repeat("=", {});
  // The press and one repeat each step once: 1 minute to 2 to 3.
  EXPECT_EQ(C().p->Timeframe(), 3 * ext::kMinuteMs);
}

// A tool's second press where its first one was ends an entry of no length: none is kept.
TEST_F(Events, ZeroLengthEntriesAreNotKept) {
  struct Case {
    const char* key;
    std::vector<base::Point> moves;  // between the two presses
  };
  const Case cases[] = {
      {"R", {}},
      {"D", {}},
      {"R", {{20, 4}, {10, 3}}},  // away and back
      {"D", {{20, 4}, {10, 3}}},
  };
  // Each case starts from no rulers and one line, then ends the new entry at the exact point where
  // it began, either straight away or after moving away and back.
  for (const Case& tc : cases) {
    SCOPED_TRACE(std::string(tc.key) + " after " + std::to_string(tc.moves.size()) + " moves");
    prefs_.Edit([](passet::Record& r) {
      r.RulersDraw.clear();
      // The line that was already there must survive, which shows that only the entry started here
      // is dropped.
      r.LinesDraw = {{1, {{1, 1}, {2, 2}}}};
    });
    Key(tc.key, client::kChartViewName, {10, 3});
    // The moves end back at (10, 3), so the target is again equal to the origin.
    for (const base::Point& m : tc.moves) Move(m.X, m.Y);
    (void)Take(InstrumentFile());
    // The file was removed after the moves, so the Take below sees only the write made by this
    // second press.
    Key(tc.key, client::kChartViewName, {10, 3});
    EXPECT_TRUE(Rulers().empty());
    EXPECT_EQ(Lines(), (std::vector<passet::LineDraw>{{1, {{1, 1}, {2, 2}}}}));
    EXPECT_EQ(C().tools.ruler.state, DrawStateIdle);
    EXPECT_EQ(C().tools.line.state, DrawStateIdle);
    EXPECT_TRUE(Take(InstrumentFile())) << "the file no longer holds the started entry";
    // Presses at (10, 3) and (11, 3), one unit apart, are enough for the entry to be kept.
    Key(tc.key, client::kChartViewName, {10, 3});
    Key(tc.key, client::kChartViewName, {11, 3});
    EXPECT_EQ(Rulers().size() + Lines().size(), 2u) << "any length is kept";
    // E removes the ruler or C removes the line, so the tool is idle and the lists are clean
    // before the next fill.
    Key(std::string(tc.key) == "R" ? "E" : "C");
  }
}

// The lists are cut to their limits when a file is loaded, so drawing stops there: a start
// beyond the limit draws nothing and says why in the status bar until a tool acts again.
TEST_F(Events, DrawingStopsAtTheListLimits) {
  // fill puts the user rulers first and the automatic ones after them, numbering ids from 1, then
  // adds the lines.
  const auto fill = [this](size_t userRulers, size_t autoRulers, size_t lines) {
    prefs_.Edit([&](passet::Record& r) {
      r.RulersDraw.clear();
      r.LinesDraw.clear();
      for (size_t i = 0; i < userRulers + autoRulers; ++i) {
        passet::RulerDraw ruler;
        ruler.ID = static_cast<int64_t>(i) + 1;
        ruler.Line = {{1, 1}, {2, 2}};
        ruler.IsAuto = i >= userRulers;
        r.RulersDraw.push_back(ruler);
      }
      for (size_t i = 0; i < lines; ++i) {
        r.LinesDraw.push_back({static_cast<int64_t>(i) + 1, {{1, 1}, {2, 2}}});
      }
    });
  };
  struct Case {
    const char* name;
    size_t userRulers, autoRulers, lines;
    std::function<void()> act;
    size_t wantRulers, wantLines;
    bool refused;
  };
  const auto rightRelease = [this] {
    C().chart.selectPredictionLine = {{1, 2}, {3, 4}};
    C().UpdateEvent(Ev(app::EventRightUp, client::kChartViewName));
  };
  // With kMaxRulers user rulers, R is refused. With one fewer user ruler plus two automatic ones,
  // R adds a ruler to reach kMaxRulers + 2, so only user rulers count toward the limit. Lines are
  // refused at kMaxLines and added at kMaxLines - 1, and a right release at the line limit is
  // refused as well.
  const Case cases[] = {
      {"ruler at the limit", passet::kMaxRulers, 0, 0, [&] { Key("R"); }, passet::kMaxRulers, 0,
       true},
      {"automatic rulers do not count", passet::kMaxRulers - 1, 2, 0, [&] { Key("R"); },
       passet::kMaxRulers + 2, 0, false},
      {"line at the limit", 0, 0, passet::kMaxLines, [&] { Key("D"); }, 0, passet::kMaxLines, true},
      {"line below the limit", 0, 0, passet::kMaxLines - 1, [&] { Key("D"); }, 0, passet::kMaxLines,
       false},
      {"prediction line at the limit", 0, 0, passet::kMaxLines, rightRelease, 0, passet::kMaxLines,
       true},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    // A fresh ChartTools clears the tool states and any notice left by the previous row.
    C().tools = client::ChartTools{};
    fill(tc.userRulers, tc.autoRulers, tc.lines);
    tc.act();
    EXPECT_EQ(Rulers().size(), tc.wantRulers);
    EXPECT_EQ(Lines().size(), tc.wantLines);
    // The notice is non-empty exactly when the start was refused, and a refusal leaves both tools
    // idle.
    EXPECT_EQ(!C().tools.notice.empty(), tc.refused) << C().tools.notice;
    if (tc.refused) {
      EXPECT_EQ(C().tools.ruler.state, DrawStateIdle);
      EXPECT_EQ(C().tools.line.state, DrawStateIdle);
    }
  }

  // The notice stays over other keys and goes once a tool acts again.
  C().tools = client::ChartTools{};
  fill(passet::kMaxRulers, 0, 0);
  Key("R");
  EXPECT_EQ(C().tools.notice, "100 rulers at most: delete one to draw another");
  // T is not a tool key, so the notice stays.
  Key("T");
  EXPECT_FALSE(C().tools.notice.empty());
  // E removes a ruler and clears the notice.
  Key("E");
  EXPECT_TRUE(C().tools.notice.empty());
  Key("R", client::kChartViewName, {10, 3});
  EXPECT_EQ(C().tools.ruler.state, DrawStateDrawing);
  // E brought the count to kMaxRulers - 1, and the new ruler brings it back to kMaxRulers.
  EXPECT_EQ(Rulers().size(), passet::kMaxRulers);
  fill(0, 0, passet::kMaxLines);
  Key("D");
  EXPECT_EQ(C().tools.notice, "1000 lines at most: delete one to draw another");
}

// The open menu lies over the chart, the axes and the date strip, which the window finds first
// under the cursor: the wheel over a delete column of the menu moves through its rows, three a
// notch, within the rows that do not fit; elsewhere it zooms as before.
TEST_F(Events, WheelOverTheMenuColumnsMovesTheirRows) {
  client::Client& c = C();
  // The test requires SetupUI to return false before it goes on to use the window.
  ASSERT_FALSE(c.SetupUI());
  c.views.window->RemoveView(client::kLoadingViewName);  // as once loaded
  struct Case {
    const char* name;
    bool menu;
    double x;
    double wheel;
    size_t rulersFirst, linesFirst;
    bool zoom;
  };
  // Rulers from x 100 to 184 over the chart (40 rows, 30 shown), lines from 1100 to 1184 over
  // the price axis (35 rows, 30 shown), each from row 2.
  const Case cases[] = {
      {"down over the lines", true, 1150, -1, 2, 5, false},
      {"down to their last rows", true, 1180, -3, 2, 5, false},
      {"up over the rulers", true, 100, 1, 0, 2, false},
      {"down over the rulers", true, 150, -2, 8, 2, false},
      {"between the columns", true, 600, -1, 2, 2, true},
      {"menu closed", false, 150, -1, 2, 2, true},
  };
  // Worked cases: -1 over the lines gives 2 + 3 = 5, the last first row, because 35 - 30 = 5. -3
  // gives 2 + 9 = 11, held at 5. +1 over the rulers gives 2 - 3, held at 0. -2 gives 2 + 6 = 8,
  // within 40 - 30 = 10. At x 600, or with the menu closed, the rows stay and the chart zooms.
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    c.p->SetModeMenu(tc.menu);
    // The fields are the first row, the x span of the column, the rows shown and the rows in all;
    // they are reset every case.
    c.menuRows.rulers = {2, 100, 184, 30, 40};
    c.menuRows.lines = {2, 1100, 1184, 30, 35};
    const int64_t range = c.p->GetTF().TimeRange;
    // The cursor position tells the window which view, and which column, the wheel is over.
    c.views.window->OnCursorPos(tc.x, 300);
    Redraw();
    // A positive wheel moves toward row 0 and a negative one toward the last rows.
    c.views.window->OnScroll(0, tc.wheel);
    EXPECT_EQ(c.menuRows.rulers.first, tc.rulersFirst);
    EXPECT_EQ(c.menuRows.lines.first, tc.linesFirst);
    EXPECT_EQ(c.p->GetTF().TimeRange != range, tc.zoom);
    EXPECT_TRUE(Redraw());
  }
}

TEST_F(Events, ZoneKeys) {
  client::Client& c = C();
  auto zone = [this] { return prefs_.GetSmartLevelZone(); };
  client::AnalysisPeer::Engine(c.analysis())
      .UpdateNewHistory(std::span<const market::Candle>{});  // the instrument has no minutes
  // "X" first on a fresh zone: the right edge, left < right, saved.
  (void)Take(InstrumentFile());
  // 5000.9 is truncated to 5000 for the right edge.
  Key("x", client::kChartViewName, {5000.9, 1});
  EXPECT_TRUE(zone().ON);
  EXPECT_EQ(zone().RightZoneI, 5000);
  EXPECT_TRUE(Take(InstrumentFile()));
  // "Z" right of it: left >= right, kept in memory, not saved.
  Key("Z", client::kChartViewName, {6000, 1});
  EXPECT_EQ(zone().LeftZoneI, 6000);
  EXPECT_FALSE(Take(InstrumentFile()));
  Key("Z", client::kChartViewName, {4000, 1});
  EXPECT_EQ(zone().LeftZoneI, 4000);
  EXPECT_TRUE(Take(InstrumentFile()));
  // CTRL_X from the visible extremes, in either order, one minute past the later.
  c.chart.leftMinMax = {{1000, 1}, {9000, 2}};
  Key("CTRL_X");
  EXPECT_EQ(zone().LeftZoneI, 1000);
  EXPECT_EQ(zone().RightZoneI, 9000 + ext::kMinuteMs);
  // The same result comes with the points reversed: left 1000, right 900,000 plus one minute.
  c.chart.leftMinMax = {{900'000, 1}, {1000, 2}};
  Key("CTRL_X");
  EXPECT_EQ(zone().LeftZoneI, 1000);
  EXPECT_EQ(zone().RightZoneI, 900'000 + ext::kMinuteMs);
  EXPECT_TRUE(Take(InstrumentFile()));
  Key("CTRL_Z");
  EXPECT_FALSE(zone().ON);
  EXPECT_TRUE(Take(InstrumentFile()));
}

// A switch that comes while a zone key, the zone toggle or an impulse period click is being
// handled: the edit reaches the file of the instrument it was made on, and the next instrument
// gets nothing of it. The settings' lock is held until the handler waits on it and the switch
// has started, so the switch comes in the middle of the handling every run.
TEST_F(Events, ZoneAndImpulseEditsReachTheFileOfTheirInstrument) {
  client::Client& c = C();
  struct Case {
    std::string name;
    std::function<void()> act;
    std::function<std::string(const passet::Record&)> read;
  };
  const auto zone = [](const passet::Record& r) {
    const passet::SmartLevelZone& z = r.SmartLevelZone;
    return std::to_string(z.ON) + " " + std::to_string(z.LeftZoneI) + " " +
           std::to_string(z.RightZoneI);
  };
  const auto impulse = [](const passet::Record& r) {
    const passet::ImpulsePref& i = r.Impulse;
    return std::to_string(i.TFCount) + " " + std::to_string(i.Hour);
  };
  const Case cases[] = {
      {"X",
       [&] {
         Key("X", client::kChartViewName, {5000, 1});
       },
       zone},
      {"CTRL_X", [&] { Key("CTRL_X"); }, zone},
      {"CTRL_Z", [&] { Key("CTRL_Z"); }, zone},
      {"the zone toggle", [&] { Mode(Command::LevelZone); }, zone},
      {"a longer impulse period", [&] { Mode(Command::ImpulsePeriodUp); }, impulse},
      {"impulse hours", [&] { Mode(Command::ImpulseHourMode); }, impulse},
  };
  const std::string otherFile = "config/" + kOther.String() + ".conf";
  c.chart.leftMinMax = {{1000, 1}, {9000, 2}};
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Each case switches back to kStock with an empty history, because the case before it ended on
    // kOther.
    c.hub().SetNewAsset(kStock, kDay0);
    client::AnalysisPeer::Engine(c.analysis()).UpdateNewHistory(std::span<const market::Candle>{});
    const std::string before = tc.read(prefs_.Snapshot());
    (void)Take(InstrumentFile());
    (void)Take(otherFile);

    // The main thread's id, which the holder polls until the main thread blocks inside the
    // handler.
    const pid_t self = gettid();
    std::atomic<bool> acting{false};
    std::atomic<pid_t> switcher{0};
    std::promise<void> held;
    std::thread switching;
    // The holder keeps the settings locked by sitting inside prefs_.Edit. It signals held, waits
    // for acting, waits until the main thread blocks, starts the switching thread, and waits until
    // that thread blocks too. Only then does it return and release the lock.
    std::thread holder([&] {
      prefs_.Edit([&](passet::Record&) {
        held.set_value();
        while (!acting.load()) std::this_thread::yield();
        EXPECT_TRUE(testutil::Eventually([&] { return testutil::Blocked(self); }, 10'000));
        switching = std::thread([&] {
          switcher.store(gettid());
          c.hub().SetNewAsset(kOther, kDay0);
        });
        EXPECT_TRUE(testutil::Eventually(
            [&] { return switcher.load() != 0 && testutil::Blocked(switcher.load()); }, 10'000));
      });
    });
    // The main thread waits until the lock is held before it acts, so the handler cannot finish
    // before the switch starts.
    held.get_future().wait();
    acting.store(true);
    // act blocks on the held lock until the holder returns.
    tc.act();
    holder.join();
    // switching is started from inside the holder, so it is joined only after the holder has
    // finished.
    switching.join();

    // A separate PAsset reloads kStock from disk to see what the handler wrote there.
    passet::PAsset mine;
    mine.Load(kStock);
    const std::string made = tc.read(mine.Snapshot());
    EXPECT_NE(made, before) << "the edit did not reach its instrument's file";
    EXPECT_TRUE(prefs_.GetStock().Equal(kOther));
    passet::PAsset fresh;
    fresh.Load(kOther);
    // The live record is now kOther's and must match a fresh load of kOther's file.
    EXPECT_EQ(tc.read(prefs_.Snapshot()), tc.read(fresh.Snapshot()))
        << "the next instrument's record took the edit";
    EXPECT_FALSE(OnDisk(otherFile)) << "the next instrument's file was written";
  }
}

// ---- commands ------------------------------------------------------------------------------

TEST_F(Events, CommandTableSavesWhereItShould) {
  // Where a command's change must land: the global preferences, counted through GlobalWrites; the
  // instrument file; the settings file's contents; or none of these.
  enum Saved { kGlobal, kInstrument, kSettingsFile, kNone };
  struct Case {
    Command cmd;
    Saved saved;
    std::function<std::string(client::Client&)> read;
  };
  auto pa = [this] { return &prefs_; };
  // For kNone commands, neither the instrument file nor the global preferences are written.
  // kSettingsFile rows check only that the settings text changed.
  const Case cases[] = {
      {Command::TimeAuto, kGlobal, [](auto& c) { return std::to_string(c.p->TimeAuto()); }},
      {Command::Quote, kGlobal, [](auto& c) { return std::to_string(c.p->ModeQuote()); }},
      {Command::RayLine, kGlobal, [](auto& c) { return std::to_string(c.p->ModeRayLine()); }},
      {Command::Forecast2Series, kGlobal,
       [](auto& c) { return std::to_string(c.p->ForecastSeriesMode2()); }},
      {Command::RulerChartAuto, kSettingsFile,
       [](auto& c) { return std::to_string(c.tools.rullerChartAuto); }},
      {Command::ClusterZonesUp, kSettingsFile,
       [](auto& c) { return std::to_string(c.tools.clusterZones); }},
      {Command::SmartLevelPeriodUp, kSettingsFile,
       [](auto& c) { return std::to_string(c.indicators.smartLevelTf); }},
      {Command::SmartLevelUnit, kSettingsFile,
       [](auto& c) { return std::to_string(c.indicators.smartLevelTfMultiplier); }},
      {Command::Impulses, kSettingsFile,
       [](auto& c) { return std::to_string(c.indicators.impulseOn); }},
      {Command::SeriesFeeUp, kSettingsFile,
       [](auto& c) { return std::to_string(c.indicators.seriesFee); }},
      {Command::LevelZone, kInstrument,
       [&](auto&) { return std::to_string(pa()->GetSmartLevelZone().ON); }},
      {Command::PredictionFilterCountUp, kInstrument,
       [&](auto&) { return std::to_string(pa()->PredictionFilterCount()); }},
      {Command::PredictionRealTime, kNone,
       [&](auto&) { return std::to_string(pa()->GetPrediction().RealTime); }},
      {Command::ImpulseHourMode, kInstrument,
       [&](auto&) { return std::to_string(pa()->GetImpulse().Hour); }},
      {Command::Dma2Crosshair, kInstrument,
       [&](auto&) { return std::to_string(pa()->Dma2().ShowCrosshair); }},
      {Command::Absorb, kInstrument, [&](auto&) { return std::to_string(pa()->Absorb().On); }},
      {Command::AbsorbQuote, kInstrument,
       [&](auto&) { return std::to_string(pa()->Absorb().IsQuote); }},
      {Command::DeltaSearchAmountTimes10, kInstrument,
       [&](auto&) { return std::to_string(pa()->DeltaSearchVal()); }},
      {Command::DeltaSearchMinutesUp, kInstrument,
       [&](auto&) { return std::to_string(pa()->DeltaSearchMin()); }},
      {Command::ImpulseStop, kNone,
       [](auto& c) { return std::to_string(c.analysis().ImpulseTuningState().stop); }},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(static_cast<int>(tc.cmd));
    client::Client& c = C();
    // Reading the baseline count first flushes any pending saves, so the second reading counts
    // only this command's writes.
    const uint64_t globalBefore = GlobalWrites();
    const std::string before = tc.read(c);
    const std::string settingsBefore = ReadFile(kSettings);
    (void)Take(InstrumentFile());
    Mode(tc.cmd);
    // Every command in the table must change the value its row reads.
    EXPECT_NE(tc.read(c), before);
    EXPECT_EQ(Take(InstrumentFile()), tc.saved == kInstrument);
    EXPECT_EQ(GlobalWrites() != globalBefore, tc.saved == kGlobal);
    if (tc.saved == kSettingsFile) {
      EXPECT_NE(ReadFile(kSettings), settingsBefore);
    }
  }
}

TEST_F(Events, CommandsThatRaiseTheMinuteRecompute) {
  for (const Command cmd : {Command::DeltaSearchMinutesDown, Command::DeltaSearchAmountUp,
                            Command::DeltaSearchAmountDown, Command::DeltaSearchAmountDiv10,
                            Command::DeltaSearchQuote}) {
    (void)C().hub().TakeNewMinute();
    // TakeNewMinute cleared the flag first, so NewMinute reports only what this command raised.
    Mode(cmd);
    EXPECT_TRUE(C().hub().NewMinute()) << static_cast<int>(cmd);
  }
  // Switching delta search off does not ask for it.
  ASSERT_FALSE(prefs_.DeltaSearch());
  // The first click switches delta search on. The flag is then cleared, and the second click
  // switches it off, which must not raise the flag.
  Mode(Command::DeltaSearch);
  (void)C().hub().TakeNewMinute();
  Mode(Command::DeltaSearch);
  EXPECT_FALSE(C().hub().NewMinute());
  // 54 keeps one minute at 1 and 56 one at 1.
  prefs_.Edit([](passet::Record& r) {
    r.WPref.DeltaSearch.Min = 1;
    r.WPref.DeltaSearch.Amount = 1;
  });
  // With Min and Amount both at 1, the down steps leave them at 1.
  Mode(Command::DeltaSearchMinutesDown);
  Mode(Command::DeltaSearchAmountDown);
  EXPECT_EQ(prefs_.DeltaSearchMin(), 1);
  EXPECT_EQ(prefs_.DeltaSearchVal(), 1);
}

TEST_F(Events, ImpulsePeriodClicksStartFromTheDefaults) {
  // A freshly loaded instrument stores no impulse settings (all zero).
  ASSERT_EQ(prefs_.Snapshot().Impulse.TFCount, 0);
  // From the all-zero stored values, the up step yields the default impulse with TFCount set to 2.
  Mode(Command::ImpulsePeriodUp);
  const passet::ImpulsePref got = prefs_.Snapshot().Impulse;
  passet::ImpulsePref want = passet::DefaultImpulse();
  want.TFCount = 2;
  EXPECT_EQ(got, want);
  prefs_.Load(kOther);
  // The down step on the freshly loaded kOther yields TFCount 1 and keeps the default VC, so both
  // directions start from the defaults.
  Mode(Command::ImpulsePeriodDown);
  EXPECT_EQ(prefs_.Snapshot().Impulse.TFCount, 1);
  EXPECT_EQ(prefs_.Snapshot().Impulse.VC, passet::DefaultImpulse().VC);
}

TEST_F(Events, GuardsChangeNothingButStillWriteTheSettings) {
  client::Client& c = C();
  c.p->SetStatSort(pglobal::StatSortLiquid);
  c.p->SetTimeframe(ext::kHourMs);
  // The ids include values out of range or not plain digits, wrong separator counts, empty
  // prefixes or values, lowercase SORT and STAT values (the uppercase forms act in
  // PrefixesThatTakeEffect), unknown prefixes and instruments, and a bare "MENU" (whereas
  // "MENU|MENU" acts).
  const std::vector<std::string> ids = {
      "Mode|62",
      "Mode|4294967295",
      "Mode|4294967296",
      "Mode|-1",
      "Mode|+1",
      "a|b|c",
      "|0",
      "Mode|",
      "Mode",
      "SORT|az",
      "STAT|time",
      "PDev|23",
      "PDev|4294967295",
      "Timeframe|0",
      "Timeframe|x",
      "PLine|-1",
      "Nope|1",
      "Base|NOPE_SP_X_Y",
      "INPUT|",  // a field click without a field
      "MENU",
  };
  for (const std::string& id : ids) {
    SCOPED_TRACE(id);
    // All of the timeframe, mode, statistics, active instrument, instrument record and config are
    // snapshotted, so any change from the click shows up.
    const pglobal::TF tf = c.p->GetTF();
    const pglobal::Mode mode = c.p->GetMode();
    const pglobal::Stat stat = c.p->GetStat();
    const pglobal::Active act = c.p->GetAct();
    const passet::Record rec = prefs_.Snapshot();
    const client::config cfg = c.makeConfig();
    (void)Take(kSettings);
    Redraw();
    Click(id);
    EXPECT_EQ(c.p->GetTF(), tf);
    EXPECT_EQ(c.p->GetMode(), mode);
    EXPECT_EQ(c.p->GetStat(), stat);
    EXPECT_EQ(c.p->GetAct(), act);
    EXPECT_EQ(prefs_.Snapshot(), rec);
    EXPECT_EQ(c.makeConfig(), cfg);
    EXPECT_TRUE(Take(kSettings));
    EXPECT_TRUE(Redraw());
  }
  // Other event types reaching the command layer write the settings too.
  (void)Take(kSettings);
  // A left-down that carries a command id is passed straight to buttonEvent; it leaves the
  // crosshair mode as it was but still writes the settings.
  app::WindowEvent ev = Ev(app::EventLeftDown, client::kMenuViewName);
  ev.ObjectID = "Mode|2";
  const bool crosshair = c.p->ModeCrosshair();
  c.buttonEvent(ev);
  EXPECT_EQ(c.p->ModeCrosshair(), crosshair);
  EXPECT_TRUE(Take(kSettings));
}

TEST_F(Events, PrefixesThatTakeEffect) {
  client::Client& c = C();
  struct Case {
    const char* id;
    std::function<bool(client::Client&)> check;
  };
  // "Timeframe|" takes minutes, so 60 gives an hour and 4294967295 is accepted here. "Mode|0011"
  // acts despite the leading zeros. "X_FU_Y_Z" gives exchange X, type FU and quote Z.
  const Case cases[] = {
      {"SORT|AZ", [](auto& cl) { return cl.p->StatSort() == pglobal::StatSortAZ; }},
      {"SORT|DELTAM", [](auto& cl) { return cl.p->StatSort() == pglobal::StatSortDeltaM; }},
      {"STAT|TYPE", [](auto& cl) { return cl.p->StatType() == pglobal::StatTypeQuoteMin; }},
      {"Timeframe|60", [](auto& cl) { return cl.p->Timeframe() == ext::kHourMs; }},
      {"Timeframe|4294967295",
       [](auto& cl) { return cl.p->Timeframe() == 4294967295LL * ext::kMinuteMs; }},
      {"MENU|MENU", [](auto& cl) { return !cl.p->ModeMenu(); }},
      {"Mode|0011", [](auto& cl) { return cl.p->ForecastOn(); }},
      {"Type|X_FU_Y_Z", [](auto& cl) { return cl.p->Filter().T == "FU"; }},
      {"Quote|X_FU_Y_Z", [](auto& cl) { return cl.p->Filter().Q == "Z"; }},
      {"Exchange|X_FU_Y_Z", [](auto& cl) { return cl.p->Filter().E == "X"; }},
  };
  // The menu is opened first so that "MENU|MENU" can be seen to close it.
  c.p->SetModeMenu(true);
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.id);
    Click(tc.id);
    EXPECT_TRUE(tc.check(c));
  }
  const bool last = prefs_.PredictionDeviations().back().On;
  // "PDev|22" flips the On flag of the last prediction deviation.
  Click("PDev|22");
  EXPECT_NE(prefs_.PredictionDeviations().back().On, last);
}

TEST_F(Events, PickingAnInstrument) {
  client::Client& c = Make();
  // The hub is told it is connected before the list arrives.
  c.hub().hubMessageHandler(netapi::MessageConnect);
  assethub::PacketHub list;
  list.P = assethub::PacketHubList;
  // The two entries start 9 and 5 days before kDay0; the switch is expected to take kOther's start
  // time from its entry.
  list.L = {Entry(kStock.String(), kDay0 - 9 * ext::kDayMs),
            Entry(kOther.String(), kDay0 - 5 * ext::kDayMs)};
  Feed(list);
  Settle();
  ASSERT_EQ(c.p->Active(), kStock);
  // A ruler is left drawing so the test can check that the switch drops it.
  Key("R", client::kChartViewName, {1, 1});
  // The tuning is marked running and its generation is saved, so the switch's cancel can be seen.
  client::AnalysisPeer::ImpulseTuning(c.analysis()).working.store(true);
  const uint64_t generation = c.analysis().ImpulseTuningState().generation;
  // Auto-fit is turned off so the test can check that the switch turns it back on.
  c.p->SetTimeAuto(false);
  c.p->SetPriceAuto(false);
  // The wire is cleared so the counts below see only packets sent after the clicks.
  wire_->Clear();

  // A name not in the list sends nothing and keeps the active instrument.
  Click("Base|NOPE_SP_X_Y");
  Settle();
  EXPECT_EQ(c.p->Active(), kStock);
  EXPECT_EQ(wire_->Count(), 0u);

  Click("Base|" + kOther.String());
  Settle();
  EXPECT_EQ(c.p->Active(), kOther);
  // The start time comes from kOther's entry in the hub list.
  EXPECT_EQ(c.p->StartDataTS(), kDay0 - 5 * ext::kDayMs);
  EXPECT_TRUE(c.p->TimeAuto());
  EXPECT_TRUE(c.p->PriceAuto());
  const auto history = wire_->OfKind(assethub::PacketClientHistory);
  ASSERT_FALSE(history.empty());
  EXPECT_EQ(history[0].S, kOther);
  EXPECT_EQ(history[0].T, kDay0) << "today 00:00 UTC";
  // The running tuning belongs to the instrument left behind: cancelled, not stopped.
  EXPECT_FALSE(c.analysis().ImpulseTuningState().working);
  EXPECT_FALSE(c.analysis().ImpulseTuningState().stop);
  EXPECT_NE(c.analysis().ImpulseTuningState().generation, generation);
  EXPECT_EQ(c.tools.ruler.state, DrawStateIdle);
}

// Fields from the hub may hold the separators of the joined name and of the command: the
// menu's buttons still pick exactly the listed instrument they show.
TEST_F(Events, PickingInstrumentsWhoseFieldsHoldSeparators) {
  client::Client& c = Make();
  c.hub().hubMessageHandler(netapi::MessageConnect);
  // Underscores inside the exchange and base fields, so the joined name has more '_' than
  // separators.
  const market::Stock underscores{"BINANCE_US", "SP", "1000_SHIB", "USDT"};
  // What "BINANCE_US_SP_1000_SHIB_USDT" splits into at every '_'.
  const market::Stock split{"BINANCE", "US", "SP", "1000"};
  // '|' inside the exchange and base fields, so the click id holds more '|' than the command
  // separator.
  const market::Stock bar{"X|Y", "FU", "A|B", "USD"};
  assethub::PacketHub list;
  list.P = assethub::PacketHubList;
  // split is listed before underscores, and its joined name is the start of underscores' joined
  // name, so a click on underscores must not land on split.
  for (const market::Stock& s : {kStock, split, underscores, bar}) {
    market::AssetList e;
    e.Stock = s;
    e.StartDataTS = kDay0 - 3 * ext::kDayMs;
    list.L.push_back(e);
  }
  Feed(list);
  Settle();
  ASSERT_EQ(c.p->Active(), kStock);

  // All four fields of the active instrument are compared, not just its joined name.
  for (const market::Stock& s : {underscores, bar, split}) {
    SCOPED_TRACE(s.String());
    Click("Base|" + s.String());
    Settle();
    const market::Stock a = c.p->Active();
    EXPECT_EQ((std::vector<std::string>{a.E, a.T, a.B, a.Q}),
              (std::vector<std::string>{s.E, s.T, s.B, s.Q}));
  }

  struct Case {
    const char* prefix;
    market::Stock item;
    std::function<std::string(const market::Stock&)> field;
  };
  // Each filter click must set the whole listed field, such as exchange "BINANCE_US" or exchange
  // "X|Y", rather than a piece cut at a separator.
  const Case cases[] = {
      {"Exchange|", underscores, [](const market::Stock& f) { return f.E; }},
      {"Exchange|", bar, [](const market::Stock& f) { return f.E; }},
      {"Type|", bar, [](const market::Stock& f) { return f.T; }},
      {"Quote|", underscores, [](const market::Stock& f) { return f.Q; }},
      {"Quote|", bar, [](const market::Stock& f) { return f.Q; }},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.prefix + tc.item.String());
    c.p->SetFilterE("");
    c.p->SetFilterT("");
    c.p->SetFilterQ("");
    Click(tc.prefix + tc.item.String());
    EXPECT_EQ(tc.field(c.p->Filter()), tc.field(tc.item));
  }
}

}  // namespace
}  // namespace clienttest
