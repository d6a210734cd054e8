/*
 * Builds, once, the table of command rows that ties each command number to its keys, menu text,
 * menu column, status label, on-state reader, help text and action, and answers lookups into it by
 * number and by key. SwitchesOf gathers the global, per-instrument, tool and indicator settings
 * into one Switches value, which the rows' on and statusText readers take in place of the client.
 * Each row's run acts on a Client; rows needing the client's private tools go through KeyActions.
 * The time-frame choices, the mouse help and the time-frame note are read-only data and text for
 * the menu and help.
 */
#include "client/terminal/command_table.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "client/algo/rulers/rulers.h"
#include "client/terminal/client.h"
#include "client/terminal/command_parse.h"
#include "client/terminal/draw_pass.h"
#include "modules/ext/ext.h"

namespace client {

// Starts from the global time frame and mode, copies of the tools and indicators, and the default
// impulse; the per-instrument fields are filled only when an instrument is given, inside its View
// callback.
Switches SwitchesOf(const pglobal::PGlobal& p, const passet::PAsset* pa, const ChartTools& tools,
                    const Indicators& indicators) {
  Switches s;
  s.tf = p.GetTF();
  s.mode = p.GetMode();
  s.tools = tools;
  s.indicators = indicators;
  // Set before the record is read so that a record whose impulse was never stored still shows the
  // defaults that EditImpulse would start from.
  s.impulse = passet::DefaultImpulse();
  // With no active instrument, forecast, zone, prediction, weight and stock keep their
  // default-constructed values and impulse stays at the defaults.
  if (pa == nullptr) return s;
  pa->View([&](const passet::Record& r) {
    s.forecast[0] = r.Forecast;
    s.forecast[1] = r.Forecast2;
    s.zoneOn = r.SmartLevelZone.ON;
    s.prediction = r.Prediction;
    // A TFCount of zero marks impulse settings that were never stored, so the default set above is
    // kept for them.
    if (r.Impulse.TFCount != 0) s.impulse = r.Impulse;
    s.weight = r.WPref;
    s.stock = r.Stock;
  });
  return s;
}

// What the rows run through the client's private tools.
struct KeyActions {
  static void Ruler(Client& c, const Press& k) { c.rulerKey(k.at); }
  static void Line(Client& c, const Press& k) { c.lineKey(k.at); }
  static void RemoveRuler(Client& c, const Press&) { c.removeLastUserRuler(); }
  static void RemoveLine(Client& c, const Press&) { c.removeLastLine(); }
  // The three zone keys share one client call; the letter passed picks the edge: 'Z' the left one,
  // 'X' the right one, and 'C' the band between the visible low and high, as the rows' about texts
  // give.
  static void ZoneLeft(Client& c, const Press& k) { c.zoneKey('Z', k.at); }
  static void ZoneRight(Client& c, const Press& k) { c.zoneKey('X', k.at); }
  static void ZoneFromExtremes(Client& c, const Press& k) { c.zoneKey('C', k.at); }
};

namespace {

// Each entry is minutes, menu text and digit key; a key of ' ' means that frame is reached only
// through the menu or the +/- keys. Ten entries carry the digits '1' to '9' and '0', and the last
// entry, 40320 minutes, is the four weeks checked by the static_assert below.
constexpr TimeframeChoice kTimeframes[] = {
    {1, " 1 min  ", '1'},     {5, " 5 min  ", ' '},     {10, "10 min  ", '2'},
    {15, "15 min  ", '3'},    {30, "30 min  ", ' '},    {60, " 1 hour ", '4'},
    {120, " 2 hour ", ' '},   {240, " 4 hour ", '5'},   {360, " 6 hour ", '6'},
    {480, " 8 hour ", ' '},   {720, "12 hour ", '7'},   {1440, " 1 day  ", '8'},
    {10080, " 1 week ", '9'}, {40320, " 4 week ", '0'},
};

// Gives the digit keys for the one row that sets a time frame by digit, so the key list and
// kTimeframes cannot drift apart.
std::vector<std::string> DigitKeys() {
  std::vector<std::string> keys;
  for (const TimeframeChoice& t : kTimeframes) {
    // Builds a one-character string from the key; entries with ' ' are left out.
    if (t.key != ' ') keys.emplace_back(1, t.key);
  }
  // '1' to '9' rank 1 to 9 and "0" ranks 10, so the order is 1, 2, ..., 9, 0 whatever the order of
  // the entries.
  std::sort(keys.begin(), keys.end(), [](const std::string& a, const std::string& b) {
    // "1" to "9", then "0", as on the keyboard.
    return (a == "0" ? 10 : a[0] - '0') < (b == "0" ? 10 : b[0] - '0');
  });
  return keys;
}

// "=" stops at the longest time frame offered.
static_assert(int64_t{std::end(kTimeframes)[-1].minutes} * ext::kMinuteMs == kLongestTimeframe);

// Finds the entry whose key matches a one-character press; a longer key name or a digit not in the
// table leaves the time frame unchanged.
void DigitTimeframe(Client& c, const Press& k) {
  for (const TimeframeChoice& t : kTimeframes) {
    if (k.key.size() == 1 && k.key[0] == t.key) {
      // Minutes become ms: key '4' gives 60 * kMinuteMs, one hour.
      c.p->SetTimeframe(int64_t{t.minutes} * ext::kMinuteMs);
      return;
    }
  }
}

// Edits the active instrument's record and saves it in one step under the switch lock, so the
// edit reaches the file of the instrument it was made on.
template <class F>
void EditAndSave(Client& c, F edit) {
  // Kept as a named local so the switch lock is held until the function returns, across both the
  // edit and the save; a discarded temporary would be released at the end of this statement.
  const auto switching = c.hub().LockSwitch();
  c.prefs->EditAndSave([&](passet::Record& r) {
    edit(r);
    return true;
  });
}

// A period click on settings never stored starts from the defaults, so detection is not left
// with a zero period.
template <class F>
void EditImpulse(Client& c, F change) {
  // Wraps the impulse change in EditAndSave, so the defaulting and the change are saved together
  // under the switch lock.
  EditAndSave(c, [&](passet::Record& r) {
    if (r.Impulse.TFCount == 0) r.Impulse = passet::DefaultImpulse();
    change(r.Impulse);
  });
}

// Packs smartLevelTf as count and smartLevelTfMultiplier as unit, applies one of the pure steps
// from command_parse, and writes both fields back, so count and unit always change together.
void StepSmartPeriod(Client& c, SmartLevelPeriod (*step)(SmartLevelPeriod)) {
  const SmartLevelPeriod next =
      step({c.indicators.smartLevelTf, c.indicators.smartLevelTfMultiplier});
  c.indicators.smartLevelTf = next.count;
  c.indicators.smartLevelTfMultiplier = next.unit;
}

// Stores the new amount on the instrument and then flags the hub with MarkNewMinute, as every
// delta-search change in this table does.
void SetDeltaAmount(Client& c, double v) {
  c.prefs->SetDeltaSearchVal(v);
  c.hub().MarkNewMinute();
}

void DeltaSearchChanged(Client& c) { c.hub().MarkNewMinute(); }

// Returns the off label when the forecast is off, otherwise "FC:" followed by the next forecast
// time, formatted by ext with the layout string given.
std::string ForecastStatus(bool on, const passet::ForecastPref& f, const char* off) {
  if (!on) return off;
  const int64_t next = f.NextForecasteTime();
  // No anchor yet (never tuned, or a tuning found nothing): no time to show.
  if (next == 0) return "FC:--:--";
  return "FC:" + ext::TimestampToStringWithFormat(next, "15:04 02/01");
}

// Command rows come first, then the key-only rows; the help block lists the key-only rows with
// help text in the order written here. Members left out of a designated initializer take their
// defaults, so a row without keys is reached only by its number and a row without menu text has no
// menu entry of its own.
std::vector<CommandRow> MakeTable() {
  using C = Command;
  using S = const Switches&;
  using P = const Press&;
  return {
      // ---- numbered commands ("Mode|<number>"), by number ----
      {.command = C::TimeAuto,
       .keys = {"T"},
       .menu = "AutoTime     |T ",
       .column = MenuColumn::Modes,
       .status = "AT",
       .on = [](S s) { return s.tf.TimeAuto; },
       .about = "time auto-follow on/off",
       .run = [](Client& c, P) { c.p->SetTimeAuto(!c.p->TimeAuto()); }},
      {.command = C::PriceAuto,
       .keys = {"A"},
       .menu = "AutoPrice    |A ",
       .column = MenuColumn::Modes,
       .status = "AP",
       .on = [](S s) { return s.tf.PriceAuto; },
       .about = "price auto-fit on/off",
       .run = [](Client& c, P) { c.p->SetPriceAuto(!c.p->PriceAuto()); }},
      {.command = C::Crosshair,
       .keys = {"H"},
       .menu = "CrossHair    |H ",
       .column = MenuColumn::Modes,
       .on = [](S s) { return s.mode.CrossHair; },
       .about = "crosshair on/off",
       .run = [](Client& c, P) { c.p->SetModeCrosshair(!c.p->ModeCrosshair()); }},
      {.command = C::SmartCandles,
       .keys = {"S"},
       .menu = "SmartMode    |S ",
       .column = MenuColumn::Modes,
       .status = "SMART",
       .on = [](S s) { return s.mode.SmartCandle; },
       .about = "smart candles on/off",
       .run = [](Client& c, P) { c.p->SetModeSmart(!c.p->ModeSmart()); }},
      {.command = C::Quote,
       .keys = {"Q"},
       .menu = "QuoteMode    |Q ",
       .column = MenuColumn::Modes,
       .status = "QUOTE",
       .on = [](S s) { return s.mode.Quote; },
       .about = "volumes in the quote currency on/off",
       .run = [](Client& c, P) { c.p->SetModeQuote(!c.p->ModeQuote()); }},
      {.command = C::VolumeFilter,
       .keys = {"V"},
       .menu = "VolumeFilter |V ",
       .column = MenuColumn::Modes,
       .status = "VF",
       .on = [](S s) { return s.mode.VolumeFilter; },
       .about = "volume filter on/off",
       .run = [](Client& c, P) { c.p->SetModeVolumeFilter(!c.p->ModeVolumeFilter()); }},
      {.command = C::RayLine,
       .keys = {"CTRL_D"},
       .menu = "Ray LineMode |^D",
       .column = MenuColumn::Modes,
       .status = "RAY",
       .on = [](S s) { return s.mode.RayLine; },
       .about = "drawn lines as rays on/off",
       .run = [](Client& c, P) { c.p->SetModeRayLine(!c.p->ModeRayLine()); }},
      {.command = C::RulerChartAuto,
       .keys = {"CTRL_R"},
       .menu = "RulerAuto    |^R",
       .column = MenuColumn::Modes,
       .on = [](S s) { return s.tools.rullerChartAuto; },
       .about = "automatic rulers on/off",
       .run =
           [](Client& c, P) {
             // Flips the client's flag and then passes the new value to analysis, so both always
             // hold the same state.
             c.tools.rullerChartAuto = !c.tools.rullerChartAuto;
             c.analysis().RulerClusterAuto(c.tools.rullerChartAuto);
           }},
      {.command = C::RulerClusterMode,
       .keys = {"CTRL_E"},
       .menu = "RulerCluster |^E",
       .column = MenuColumn::Modes,
       .on = [](S s) { return s.tools.rulerClusterMode; },
       .about = "ruler clusters on/off",
       .run =
           [](Client& c, P) {
             // The flag is flipped first, then analysis is asked to recalculate the clusters with
             // the new mode.
             c.tools.rulerClusterMode = !c.tools.rulerClusterMode;
             c.analysis().RulerClustersRecalcFlag();
           }},
      {.command = C::ClusterZonesUp,
       .about = "more cluster bands",
       .run =
           [](Client& c, P) {
             // A count from the settings file outside the bands' range steps from where it
             // is held.
             c.tools.clusterZones = ClusterZonesUp(rulers::ClampClusterZones(c.tools.clusterZones));
             // Clamping first means an out-of-range stored count moves one band from its clamped
             // value rather than from the raw one.
             c.analysis().RulerClustersRecalcFlag();
           }},
      {.command = C::ClusterZonesDown,
       .about = "fewer cluster bands",
       .run =
           [](Client& c, P) {
             // Same clamp-then-step as the row above, going one band down.
             c.tools.clusterZones =
                 ClusterZonesDown(rulers::ClampClusterZones(c.tools.clusterZones));
             c.analysis().RulerClustersRecalcFlag();
           }},
      {.command = C::Forecast1,
       .keys = {"F"},
       .menu = "Forecast     | F",
       .column = MenuColumn::Indicators,
       .status = "FCast1",
       .statusText = [](S s) { return ForecastStatus(s.mode.ForecastOn, s.forecast[0], "FCast1"); },
       .on = [](S s) { return s.mode.ForecastOn; },
       .about = "first forecast: off, on, on with series",
       .run = [](Client& c, P) { c.analysis().CycleForecast(0); }},
      {.command = C::Forecast1Series,
       .menu = "Series mode",
       .on = [](S s) { return s.mode.ForecastSeriesMode; },
       .about = "first forecast's series on/off",
       .run = [](Client& c, P) { c.p->SetForecastSeriesMode(!c.p->ForecastSeriesMode()); }},
      {.command = C::Forecast1Tuning,
       .menu = "Auto-Tuning",
       .about = "tune the first forecast over the visible window",
       .run = [](Client& c, P) { c.analysis().StartForecastTuning(0); }},
      {.command = C::Forecast1Stop,
       .menu = "Tuning...",
       .about = "stop the first forecast's tuning",
       .run = [](Client& c, P) { c.analysis().StopForecastTuning(0); }},
      {.command = C::Forecast2,
       .keys = {"CTRL_F"},
       .menu = "Forecast2    |^F",
       .column = MenuColumn::Indicators,
       .status = "FCast2",
       .statusText =
           [](S s) { return ForecastStatus(s.mode.ForecastOn2, s.forecast[1], "FCast2"); },
       .on = [](S s) { return s.mode.ForecastOn2; },
       .about = "second forecast: off, on, on with series",
       .run = [](Client& c, P) { c.analysis().CycleForecast(1); }},
      {.command = C::Forecast2Series,
       .menu = "Series mode",
       .on = [](S s) { return s.mode.ForecastSeriesMode2; },
       .about = "second forecast's series on/off",
       .run = [](Client& c, P) { c.p->SetForecastSeriesMode2(!c.p->ForecastSeriesMode2()); }},
      {.command = C::Forecast2Tuning,
       .menu = "Auto-Tuning",
       .about = "tune the second forecast over the visible window",
       .run = [](Client& c, P) { c.analysis().StartForecastTuning(1); }},
      {.command = C::Forecast2Stop,
       .menu = "Tuning...",
       .about = "stop the second forecast's tuning",
       .run = [](Client& c, P) { c.analysis().StopForecastTuning(1); }},
      {.command = C::SmartLevels,
       .keys = {"L"},
       .menu = "SmartLevels  | L",
       .column = MenuColumn::Indicators,
       .status = "LEV",
       .on = [](S s) { return s.indicators.smartLevelOn; },
       .about = "smart levels on/off",
       .run = [](Client& c, P) { c.indicators.smartLevelOn = !c.indicators.smartLevelOn; }},
      {.command = C::SmartLevelPeriodUp,
       .about = "longer smart-level period",
       .run = [](Client& c, P) { StepSmartPeriod(c, SmartLevelPeriodUp); }},
      {.command = C::SmartLevelPeriodDown,
       .about = "shorter smart-level period",
       .run = [](Client& c, P) { StepSmartPeriod(c, SmartLevelPeriodDown); }},
      {.command = C::SmartLevelUnit,
       .about = "next smart-level period unit",
       .run = [](Client& c, P) { StepSmartPeriod(c, SmartLevelNextUnit); }},
      {.command = C::LevelZone,
       .keys = {"CTRL_Z"},
       .menu = "SmartZone Z,X,^Z",
       .column = MenuColumn::Indicators,
       .status = "ZONE",
       .on = [](S s) { return s.zoneOn; },
       .about = "smart level zone on/off",
       .run =
           [](Client& c, P) {
             // The zone switch lives in the instrument's record, not in the client's indicators,
             // so it goes through EditAndSave and is written to that instrument's file.
             EditAndSave(c, [](passet::Record& r) { r.SmartLevelZone.ON = !r.SmartLevelZone.ON; });
           }},
      {.command = C::Predictions,
       .keys = {"P"},
       .menu = "Prediction   | P",
       .column = MenuColumn::Indicators,
       .status = "PRED",
       .on = [](S s) { return s.prediction.On; },
       .about = "prediction lines on/off",
       .run =
           [](Client& c, P) {
             // Prediction on/off is read and written on the active instrument's record through its
             // own accessors.
             passet::PAsset* pa = c.prefs;
             pa->SetPredictionOn(!pa->PredictionOn());
           }},
      {.command = C::PredictionDepthUp,
       .about = "deeper predictions",
       .run = [](Client& c, P) { c.prefs->SetPredictionDeptchInc(); }},
      {.command = C::PredictionDepthDown,
       .about = "shallower predictions",
       .run = [](Client& c, P) { c.prefs->SetPredictionDeptchDec(); }},
      {.command = C::PredictionIntersectionMode,
       .about = "next intersection alert mode",
       .run = [](Client& c, P) { c.prefs->SwitchPredictionIntersectionMode(); }},
      {.command = C::PredictionShowBack,
       .menu = "Show BackTrace  ",
       .on = [](S s) { return s.prediction.ShowBack; },
       .about = "prediction back trace on/off",
       .run = [](Client& c, P) { c.prefs->SetPredictionShowBackChange(); }},
      {.command = C::PredictionFilter,
       .menu = "Filter          ",
       .on = [](S s) { return s.prediction.FilterOn; },
       .about = "prediction filter on/off",
       .run = [](Client& c, P) { c.prefs->SetPredictionFilterONChange(); }},
      {.command = C::PredictionRealTime,
       .about = "real-time predictions on/off",
       .run = [](Client& c, P) { c.prefs->SetPredictionRealTimeChange(); }},
      {.command = C::PredictionFilterCountUp,
       .about = "more filter confirmations",
       .run = [](Client& c, P) { c.prefs->SetPredictionFilterCountInc(); }},
      {.command = C::PredictionFilterCountDown,
       .about = "fewer filter confirmations",
       .run = [](Client& c, P) { c.prefs->SetPredictionFilterCountDec(); }},
      {.command = C::PredictionFilterDeviationUp,
       .about = "wider filter deviation",
       .run = [](Client& c, P) { c.prefs->SetPredictionFilterDeviationInc(); }},
      {.command = C::PredictionFilterDeviationDown,
       .about = "narrower filter deviation",
       .run = [](Client& c, P) { c.prefs->SetPredictionFilterDeviationDec(); }},
      {.command = C::Impulses,
       .keys = {"I"},
       .menu = "Impulse      | I",
       .column = MenuColumn::Indicators,
       .status = "IMP",
       .on = [](S s) { return s.indicators.impulseOn; },
       .about = "impulses: off, on, on with series",
       .run =
           [](Client& c, P) {
             // Cycles three states: off, then on without series, then on with series, then off.
             // From off, series is reset to false, so switching back on always starts without
             // series.
             Indicators& i = c.indicators;
             // Impulses off: switch them on and clear any series flag left from before.
             if (!i.impulseOn) {
               i.impulseOn = true;
               i.impulseSeriesMode = false;
             } else if (!i.impulseSeriesMode) {
               i.impulseSeriesMode = true;
             } else {
               // On with series: switch off; impulseSeriesMode keeps its true value until the next
               // press from off resets it.
               i.impulseOn = false;
             }
           }},
      {.command = C::ImpulseSeries,
       .menu = "Series mode     ",
       .on = [](S s) { return s.indicators.impulseSeriesMode; },
       .about = "impulse series on/off",
       .run = [](Client& c,
                 P) { c.indicators.impulseSeriesMode = !c.indicators.impulseSeriesMode; }},
      {.command = C::ImpulseHourMode,
       .about = "impulse period in hours or minutes",
       .run = [](Client& c,
                 P) { EditImpulse(c, [](passet::ImpulsePref& i) { i.ChangeImpulseHourMode(); }); }},
      {.command = C::ImpulsePeriodUp,
       .about = "longer impulse period",
       .run =
           [](Client& c, P) {
             // true asks ChangeImpulseTFCount for a longer period, false in the row below for a
             // shorter one.
             EditImpulse(c, [](passet::ImpulsePref& i) { i.ChangeImpulseTFCount(true); });
           }},
      {.command = C::ImpulsePeriodDown,
       .about = "shorter impulse period",
       .run =
           [](Client& c, P) {
             EditImpulse(c, [](passet::ImpulsePref& i) { i.ChangeImpulseTFCount(false); });
           }},
      {.command = C::ImpulseTuning,
       .menu = "Auto-Tuning     ",
       .about = "tune the impulses over the visible window",
       .run = [](Client& c, P) { c.analysis().StartImpulseTuning(); }},
      {.command = C::ImpulseStop,
       .menu = "Tuning...       ",
       .about = "stop the impulse tuning",
       .run = [](Client& c, P) { c.analysis().StopImpulseTuning(); }},
      {.command = C::Dma1,
       .keys = {"F1"},
       .menu = "DeltaTime1   |F1",
       .column = MenuColumn::Indicators,
       .status = "DT:",
       .statusText = [](S s) { return "DT:" + s.weight.Dma1.DepthStr; },
       .on = [](S s) { return s.weight.Dma1.On; },
       .about = "first moving average on/off",
       .run = [](Client& c, P) { c.analysis().ToggleWeightSeries(Analysis::WeightSeries::Dma1); }},
      {.command = C::Dma1Levels,
       .keys = {"CTRL_F1"},
       .menu = "Show Levels     ",
       .on = [](S s) { return s.weight.Dma1.ShowLevels; },
       .about = "first moving average's levels on/off",
       .run = [](Client& c, P) { c.analysis().ToggleWeightLevels(Analysis::WeightSeries::Dma1); }},
      {.command = C::Dma1Crosshair,
       .menu = "Show Crosshair  ",
       .on = [](S s) { return s.weight.Dma1.ShowCrosshair; },
       .about = "first moving average at the crosshair on/off",
       .run = [](Client& c,
                 P) { c.analysis().ToggleWeightCrosshair(Analysis::WeightSeries::Dma1); }},
      {.command = C::Dma2,
       .keys = {"F2"},
       .menu = "DeltaTime2   |F2",
       .column = MenuColumn::Indicators,
       .status = "DT:",
       .statusText = [](S s) { return "DT:" + s.weight.Dma2.DepthStr; },
       .on = [](S s) { return s.weight.Dma2.On; },
       .about = "second moving average on/off",
       .run = [](Client& c, P) { c.analysis().ToggleWeightSeries(Analysis::WeightSeries::Dma2); }},
      {.command = C::Dma2Levels,
       .keys = {"CTRL_F2"},
       .menu = "Show Levels     ",
       .on = [](S s) { return s.weight.Dma2.ShowLevels; },
       .about = "second moving average's levels on/off",
       .run = [](Client& c, P) { c.analysis().ToggleWeightLevels(Analysis::WeightSeries::Dma2); }},
      {.command = C::Dma2Crosshair,
       .menu = "Show Crosshair  ",
       .on = [](S s) { return s.weight.Dma2.ShowCrosshair; },
       .about = "second moving average at the crosshair on/off",
       .run = [](Client& c,
                 P) { c.analysis().ToggleWeightCrosshair(Analysis::WeightSeries::Dma2); }},
      {.command = C::Absorb,
       .keys = {"F3"},
       .menu = "DeltaAmount  |F3",
       .column = MenuColumn::Indicators,
       .status = "DA:",
       .statusText = [](S s) { return "DA:" + s.weight.Absorb.DepthStr; },
       .on = [](S s) { return s.weight.Absorb.On; },
       .about = "absorption on/off",
       .run = [](Client& c,
                 P) { c.analysis().ToggleWeightSeries(Analysis::WeightSeries::Absorb); }},
      {.command = C::AbsorbQuote,
       .menu = "Is quote mode   ",
       .on = [](S s) { return s.weight.Absorb.IsQuote; },
       .about = "absorption in the quote currency on/off",
       .run = [](Client& c, P) { c.analysis().ToggleAbsorbQuote(); }},
      {.command = C::AbsorbLevels,
       .keys = {"CTRL_F3"},
       .menu = "Show Levels     ",
       .on = [](S s) { return s.weight.Absorb.ShowLevels; },
       .about = "absorption levels on/off",
       .run = [](Client& c,
                 P) { c.analysis().ToggleWeightLevels(Analysis::WeightSeries::Absorb); }},
      {.command = C::AbsorbCrosshair,
       .menu = "Show Crosshair  ",
       .on = [](S s) { return s.weight.Absorb.ShowCrosshair; },
       .about = "absorption at the crosshair on/off",
       .run = [](Client& c,
                 P) { c.analysis().ToggleWeightCrosshair(Analysis::WeightSeries::Absorb); }},
      {.command = C::DeltaSearch,
       .keys = {"F4"},
       .menu = "DeltaSearch  |F4",
       .column = MenuColumn::Indicators,
       .on = [](S s) { return s.weight.DeltaSearch.On; },
       .about = "delta search on/off",
       .run =
           [](Client& c, P) {
             // Toggles delta search on the instrument and flags the hub only when the search ends
             // up on.
             passet::PAsset* pa = c.prefs;
             pa->SetDeltaSearchChange();
             if (pa->DeltaSearch()) DeltaSearchChanged(c);
           }},
      {.command = C::DeltaSearchMinutesUp,
       .about = "longer delta-search window",
       .run =
           [](Client& c, P) {
             // Each change of the window marks the hub, as the amount and quote rows below do.
             c.prefs->SetDeltaSearchMinInc();
             DeltaSearchChanged(c);
           }},
      {.command = C::DeltaSearchMinutesDown,
       .about = "shorter delta-search window",
       .run =
           [](Client& c, P) {
             c.prefs->SetDeltaSearchMinDec();
             DeltaSearchChanged(c);
           }},
      {.command = C::DeltaSearchAmountUp,
       .about = "larger delta-search amount",
       .run = [](Client& c, P) { SetDeltaAmount(c, DeltaAmountUp(c.prefs->DeltaSearchVal())); }},
      {.command = C::DeltaSearchAmountDown,
       .about = "smaller delta-search amount",
       .run = [](Client& c, P) { SetDeltaAmount(c, DeltaAmountDown(c.prefs->DeltaSearchVal())); }},
      {.command = C::DeltaSearchAmountTimes10,
       .about = "delta-search amount times ten",
       .run =
           [](Client& c, P) {
             // Multiplies by ten unless the product is not finite: a value near the largest double
             // times ten overflows to infinity, and the value is then kept as it was.
             const double v = c.prefs->DeltaSearchVal();
             SetDeltaAmount(c, std::isfinite(v * 10) ? v * 10 : v);
           }},
      {.command = C::DeltaSearchAmountDiv10,
       .about = "delta-search amount divided by ten",
       .run =
           [](Client& c, P) {
             // Divides by ten with a floor of one: 300 becomes 30, and 5 gives 0.5, which is
             // raised to 1.
             const double v = c.prefs->DeltaSearchVal() / 10;
             SetDeltaAmount(c, v >= 1 ? v : 1);
           }},
      {.command = C::DeltaSearchQuote,
       .menu = "Is quote mode   ",
       .on = [](S s) { return s.weight.DeltaSearch.IsQuote; },
       .about = "delta search in the quote currency on/off",
       .run =
           [](Client& c, P) {
             // Flips whether the amount is counted in the quote currency, then marks the hub so
             // the new unit is used.
             c.prefs->SetDeltaSearchIsQuoteChange();
             DeltaSearchChanged(c);
           }},
      {.command = C::SeriesFeeUp,
       .about = "higher fee per trade",
       .run = [](Client& c, P) { c.indicators.seriesFee = SeriesFeeUp(c.indicators.seriesFee); }},
      {.command = C::SeriesFeeDown,
       .about = "lower fee per trade",
       .run = [](Client& c, P) { c.indicators.seriesFee = SeriesFeeDown(c.indicators.seriesFee); }},

      // ---- what only keys do; the help block lists these in this order ----
      {.keys = {"M", "TAB", "ESC"},
       .scope = KeyScope::Everywhere,
       .help = " MENU Show/Hide       | ESC,TAB,M",
       .about = "open or close the menu",
       .run = [](Client& c, P) { c.p->SetModeMenu(!c.p->ModeMenu()); }},
      {.keys = {"SPACE"},
       .help = " Time&Price Auto      | SPACE    ",
       .about = "time and price auto-fit on, 60 candles wide",
       .run = [](Client& c, P) { c.p->ChartToDefault(); }},
      {.keys = {"R"},
       .repeats = false,
       .help = " Ruler Begin/End      | R        ",
       .about = "start a ruler at the cursor; again: end it there (100 at most)",
       .run = &KeyActions::Ruler},
      {.keys = {"E"},
       .repeats = false,
       .help = " Remove Last Ruler    | E        ",
       .about = "remove the last ruler you drew",
       .run = &KeyActions::RemoveRuler},
      {.keys = {"D"},
       .repeats = false,
       .help = " DrawLine Begin/End   | D        ",
       .about = "start a line at the cursor; again: end it there (1000 at most)",
       .run = &KeyActions::Line},
      {.keys = {"C"},
       .repeats = false,
       .help = " Remove Last Line     | C        ",
       .about = "remove the last line",
       .run = &KeyActions::RemoveLine},
      {.keys = {"=", "+"},
       .help = " Change timeframe     | +,-      ",
       .about = "next longer time frame (by minutes, hours, days, weeks), up to 4 weeks",
       .run =
           [](Client& c, P) {
             // NextTimeframe returns tf itself at four weeks or beyond, so SetTimeframe is called
             // only when the frame really changes.
             const int64_t tf = c.p->Timeframe();
             const int64_t next = NextTimeframe(tf);
             if (next != tf) c.p->SetTimeframe(next);
           }},
      {.keys = {"-", "_"},
       .about = "next shorter time frame, down to 1 minute",
       .run =
           [](Client& c, P) {
             // PrevTimeframe returns tf itself at one minute, so a press there does not call
             // SetTimeframe.
             const int64_t tf = c.p->Timeframe();
             const int64_t prev = PrevTimeframe(tf);
             if (prev != tf) c.p->SetTimeframe(prev);
           }},
      {.keys = {"Z"},
       .help = " SmartLevels Zone     | Z,X      ",
       .about = "smart level zone: its left edge at the cursor",
       .run = &KeyActions::ZoneLeft},
      {.keys = {"X"},
       .about = "smart level zone: its right edge at the cursor",
       .run = &KeyActions::ZoneRight},
      {.keys = {"CTRL_X"},
       .about = "smart level zone between the visible low and high",
       .run = &KeyActions::ZoneFromExtremes},
      {.keys = DigitKeys(),
       .about = "the time frame the menu's TIMEFRAME column names after \"|\"",
       .run = &DigitTimeframe},
      {.keys = {"F5"},
       .about = "next statistics period in the menu",
       .run = [](Client& c, P) { c.p->SetStatNextTime(); }},
      {.keys = {"F6"},
       .about = "next statistics kind in the menu",
       .run = [](Client& c, P) { c.p->SetStatNextType(); }},
      {.keys = {"LEFT"},
       .about = "move the chart back in time (auto-follow off)",
       .run = [](Client& c, P) { c.p->SlideChartLeft(); }},
      {.keys = {"RIGHT"},
       .about = "move the chart forward in time (auto-follow off)",
       .run = [](Client& c, P) { c.p->SlideChartRight(); }},
  };
}

// Built by MakeTable on the first call and kept for the rest of the program; C++ runs the
// initialization of a function-local static only once even when several threads call at the same
// time, and the returned reference stays valid.
const std::vector<CommandRow>& Table() {
  static const std::vector<CommandRow> table = MakeTable();
  return table;
}

// Help text for the mouse only: place, target and effect; the mouse handling itself is done
// elsewhere.
constexpr MouseAction kMouse[] = {
    {"move", "chart", "the crosshair follows; a ruler or line being drawn ends at the cursor"},
    {"drag", "chart", "moves the chart (time and price auto-fit off)"},
    {"wheel", "chart", "zooms time about the cursor"},
    {"wheel", "price axis", "zooms price about the cursor"},
    {"wheel", "menu's RULER or LINES column", "moves through the rows that do not fit"},
    {"right click", "anywhere",
     "the highlighted prediction line becomes a line of your own (remove it with C)"},
    {"click", "status bar, menu", "a toggle or button runs its command, as its key does"},
    {"click", "instrument name in the status bar", "opens or closes the menu"},
};

}  // namespace

// A view over the static table, valid for the program's life.
std::span<const CommandRow> CommandTable() { return Table(); }

// Linear scan over the rows; rows without a command number are skipped, and a number no row
// carries gives nullptr.
const CommandRow* CommandRowOf(uint32_t number) {
  for (const CommandRow& r : Table()) {
    if (r.command && static_cast<uint32_t>(*r.command) == number) return &r;
  }
  return nullptr;
}

// Takes a Command value and returns its row by reference; it relies on the table holding a row
// with that number.
const CommandRow& CommandRowOf(Command c) { return *CommandRowOf(static_cast<uint32_t>(c)); }

// Matches the key name exactly as given, case included; UpperKey below converts a name to
// capitals.
const CommandRow* KeyRow(std::string_view key, bool chartSide) {
  // Over the chart side the chart's keys come first, then those of every view; each key is
  // in one row only.
  for (const KeyScope scope : {KeyScope::Chart, KeyScope::Everywhere}) {
    // Away from the chart side, only rows of scope Everywhere can match.
    if (scope == KeyScope::Chart && !chartSide) continue;
    for (const CommandRow& r : Table()) {
      if (r.scope != scope) continue;
      // The first row in table order whose key list holds the key wins within a scope.
      if (std::find(r.keys.begin(), r.keys.end(), key) != r.keys.end()) return &r;
    }
  }
  return nullptr;
}

// The menu's TIMEFRAME column reads these entries in table order, from 1 minute to 4 weeks.
std::span<const TimeframeChoice> TimeframeChoices() { return kTimeframes; }

// Menu text, a bar, then the digit key: {60, " 1 hour ", '4'} gives " 1 hour |4", and an entry
// without a digit ends in "| ".
std::string TimeframeMenuText(const TimeframeChoice& t) {
  return std::string(t.text) + "|" + t.key;
}

// Explains in prose the automatic coarsening of the time frame when zoomed out, with the candle
// limit and the span it stands for computed from kMaxCandlesInView.
std::string TimeframeKeysNote() {
  // Adding 1000 to the remainder and dropping its first character pads it to three digits: a limit
  // of 12005 gives "12" and "1005", which become "12,005".
  const std::string most = std::to_string(kMaxCandlesInView / 1000) + "," +
                           std::to_string(kMaxCandlesInView % 1000 + 1000).substr(1);
  // The limit as one-minute candles in days with one decimal: 12000 candles times kMinuteMs over
  // kDayMs is 8.33..., shown as "8.3".
  const std::string days =
      ext::FormatFixed(static_cast<double>(kMaxCandlesInView) * ext::kMinuteMs / ext::kDayMs, 1);
  return "Zoomed far out, the time frame goes coarser by itself, during the zoom: once the "
         "chart's window would hold more than " +
         most +
         " candles of the time frame shown, each redraw steps to the next of 1, 5, 10 and 15 "
         "min, 1, 2, 4, 8 and 12 hours, 1 day and 1 week (past a week it doubles) until it "
         "holds no more: 1 min becomes 5 min past about " +
         days +
         " days. Zooming in again keeps the coarser one. The time-frame keys (the digits, `=` "
         "and `-`) and the menu's TIMEFRAME column go by the same rule: zoomed far out, `1` "
         "gives 5 min, 15 min, 1 hour or coarser. Zoom in and press the key again for the finer "
         "one.";
}

// A view over the static mouse help, in the order written above.
std::span<const MouseAction> MouseActions() { return kMouse; }

// Upper-cases a key name byte by byte; the cast to unsigned char keeps bytes above 127 from
// reaching std::toupper as negative values, which is undefined behavior.
std::string UpperKey(std::string_view key) {
  std::string s(key);
  for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return s;
}

}  // namespace client
