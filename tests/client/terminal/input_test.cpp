// The menu's numeric fields: the two editors with the bounds of what they confirm, and input mode
// on a Client without a window (the click that starts it, keys, confirming, what is saved and
// what the engines are given).
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "client/app/view.h"
#include "client/passet/passet.h"
#include "client/passet/passet_file.h"
#include "client/terminal/command_table.h"
#include "client/terminal/commands.h"
#include "client/terminal/input_edit.h"
#include "client_fixture.h"
#include "modules/ui/col/col.h"
#include "testutil/pool_gate.h"
#include "testutil/wait.h"

namespace clienttest {
namespace {

// ---- editors -------------------------------------------------------------------------------

// Types keys, as the window names them, into an empty text with an editor.
template <class Editor>
std::string Typed(Editor edit, const std::vector<std::string>& keys) {
  std::string text;
  for (const std::string& k : keys) text = edit(client::UpperKey(k), text);
  return text;
}

struct Typing {
  std::vector<std::string> keys;
  std::string want;
};

TEST(InputEditors, TimeTextTakesDigitsAndEachUnitOnce) {
  const Typing cases[] = {
      {{"w", "1", "2", "W"}, "W12"},  // keys are upper-cased; the second W is refused
      {{"1", "d", "2", "h", "3", "D", "H"}, "1D2H3"},
      {{"1", "BACKSPACE", "BACKSPACE"}, ""},  // nothing left to remove
      {{"2", "BACKSPACE", "w", "w"}, "W"},    // a unit is refused only while it is in the text
      {{"5", "ENTER", "ESC", "SPACE", "CTRL_W", "K", "M", "B", ".", ",", "-"}, "5"},
  };
  for (const Typing& tc : cases) {
    EXPECT_EQ(Typed(client::proccessKeyTime, tc.keys), tc.want) << tc.want;
  }
}

TEST(InputEditors, AmountTextTakesDigitsOneSuffixAndOnePoint) {
  const Typing cases[] = {
      {{"1", ".", "5", ",", "K", "M"}, "1.5K"},  // comma after the point, M after K: refused
      {{",", "5"}, ".5"},                        // a comma is typed as the point
      {{"2", "b", "k", "m"}, "2B"},
      {{"7", "W", "D", "H", "ENTER", "TAB"}, "7"},
      {{"1", ".", "BACKSPACE", ".", "BACKSPACE", "BACKSPACE", "BACKSPACE"}, ""},
  };
  for (const Typing& tc : cases) {
    EXPECT_EQ(Typed(client::proccessKeyAmount, tc.keys), tc.want) << tc.want;
  }
}

TEST(InputEditors, ConfirmedTextsGiveZeroUnlessTheyParseIntoTheFieldsType) {
  const std::pair<std::string, int64_t> minutes[] = {
      {"", 0},
      {"W12", 0},  // letters before digits: not a time text
      {"012", 0},  // leading zero
      {"1H30", 90},
      {"2D", 2880},
      {"1W1D1H1", 10080 + 1440 + 61},
      {"9223372036854775807", std::numeric_limits<int64_t>::max()},
      {"9223372036854775808", 0},                 // one past the 64-bit range
      {"915017067148291W", 9223372036854773280},  // the most weeks that fit
      {"915017067148292W", 0},                    // one week more overflows through its unit
      {"915017067148291W3000", 0},                // and so do minutes added to them
      {"9223372036854775807H", 0},
  };
  for (const auto& [text, want] : minutes) {
    EXPECT_EQ(client::FieldMinutes(text), want) << text;
  }
  const std::string huge = "1" + std::string(400, '0');
  const std::pair<std::string, double> amounts[] = {
      {"", 0},         {"1.5K", 1500}, {"2B", 2e9}, {"100", 100},
      {".5", 0},       {"5.", 0},      {huge, 0},   {"1" + std::string(300, '0') + "B", 0},
      {"0.0001", 1e-4}};
  for (const auto& [text, want] : amounts) {
    EXPECT_EQ(client::FieldAmount(text), want) << text;
  }
}

TEST(InputEditors, ForecastStepAndDepthBounds) {
  const std::pair<int64_t, int64_t> steps[] = {{0, 60},
                                               {59, 60},
                                               {60, 60},
                                               {1440, 1440},
                                               {80640, 80640},
                                               {80641, 80640},
                                               {std::numeric_limits<int64_t>::max(), 80640}};
  for (const auto& [in, want] : steps) EXPECT_EQ(client::BoundForecastStep(in), want) << in;
  struct Depth {
    int64_t minutes, step, want;
  };
  const Depth depths[] = {
      {2880, 1440, 1440}, {720, 1440, 720}, {0, 1440, 0}, {5, -3, 0},  // a damaged step
  };
  for (const Depth& d : depths) {
    EXPECT_EQ(client::BoundForecastDepth(d.minutes, d.step), d.want) << d.minutes << " " << d.step;
  }
}

// ---- input mode on the client --------------------------------------------------------------

const market::Stock kStock = market::NewStock("BINANCE_SP_BTC_USDT");
constexpr const char* kSettings = "quilmon_config_w_1.json";

class InputMode : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    prefs_.Load(kStock);
    Make("");
    ShowFields();
  }

  // Every field's row shown, as a click on it needs: the menu open and the indicators with
  // fields on, each forecast with its series so that one more click of its toggle hides it.
  void ShowFields() {
    c_->p->SetModeMenu(true);
    c_->p->SetForecastOn(true);
    c_->p->SetForecastSeriesMode(true);
    c_->p->SetForecastOn2(true);
    c_->p->SetForecastSeriesMode2(true);
    prefs_.Edit([](passet::Record& r) {
      r.WPref.Dma1.On = true;
      r.WPref.Dma2.On = true;
      r.WPref.Absorb.On = true;
    });
  }

  void Key(const std::string& key, const std::string& view = client::kChartViewName) {
    c_->UpdateEvent(KeyDownEvent(key, view));
  }
  void Keys(const std::vector<std::string>& keys) {
    for (const std::string& k : keys) Key(k);
  }
  void Click(const std::string& id) { c_->UpdateEvent(ClickEvent(id, client::kMenuViewName)); }
  bool Editing() const { return c_->input.inputObjectMode; }

  std::string InstrumentFile() const { return "config/" + kStock.String() + ".conf"; }
  // Removes the file; true when it was there.
  bool Take(const std::string& name) { return TakeFile(name); }
  // The instrument's file as it is now; none when it is missing.
  std::optional<passet::FileRecord> Stored() {
    const auto bytes = files::ReadFromFile(Path(InstrumentFile()));
    if (bytes.err) return std::nullopt;
    auto r = passet::DecodeFile(bytes.value);
    EXPECT_FALSE(r.err);
    return r.value;
  }
};

TEST_F(InputMode, MovingAverageDepthIsWrittenOnEnterAndRecomputed) {
  struct Case {
    std::string field;
    passet::DmaPref (passet::PAsset::*get)() const;
    passet::DmaPref passet::WeightPref::*stored;
    weight::Weight::SeriesCopy (weight::Weight::*series)() const;
  };
  const Case cases[] = {
      {"DMA1_DEPTH", &passet::PAsset::Dma1, &passet::WeightPref::Dma1, &weight::Weight::Dma1Series},
      {"DMA2_DEPTH", &passet::PAsset::Dma2, &passet::WeightPref::Dma2, &weight::Weight::Dma2Series},
  };
  c_->analysis().weightStore().SetCandles(Minutes(kDay0, kDay0 + 20 * kMinuteMs));
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.field);
    passet::PAsset& pa = prefs_;
    const std::string before = (pa.*tc.get)().DepthStr;
    (void)Take(InstrumentFile());
    Click("INPUT|" + tc.field);
    EXPECT_TRUE(Editing());
    EXPECT_EQ(c_->input.inputObjectID, tc.field);
    EXPECT_EQ(c_->input.text, "");
    // The keys edit the text being typed; the record and the file keep the value.
    const std::pair<std::string, std::string> steps[] = {
        {"1", "1"}, {"k", "1"}, {"BACKSPACE", ""}, {"3", "3"}};
    for (const auto& [key, text] : steps) {
      Key(key);
      EXPECT_EQ(c_->input.text, text) << key;
      EXPECT_EQ((pa.*tc.get)().DepthStr, before) << key;
      EXPECT_TRUE(Editing());
    }
    EXPECT_FALSE(OnDisk(InstrumentFile()));
    Key("ENTER");
    EXPECT_FALSE(Editing());
    EXPECT_EQ(c_->input.inputObjectID, "");
    EXPECT_EQ((pa.*tc.get)().DepthMin, 3);
    EXPECT_EQ((pa.*tc.get)().DepthStr, "3");
    const auto rec = Stored();
    ASSERT_TRUE(rec && rec->WPref);
    EXPECT_EQ(((*rec->WPref).*tc.stored).DepthMin, 3);
    // Recomputed: a window of three minutes before each value.
    EXPECT_EQ(((c_->analysis().weightStore()).*tc.series)().firstValid, 4);
  }
}

TEST_F(InputMode, AbsorptionThresholdTakesAnAmount) {
  Click("INPUT|ABSORB_DEPTH");
  EXPECT_EQ(c_->input.text, "");
  Keys({"1", ".", "5", ",", "K", "M"});
  EXPECT_EQ(c_->input.text, "1.5K");
  EXPECT_EQ(prefs_.Absorb().DepthStr, "100");
  (void)Take(InstrumentFile());
  Key("ENTER");
  EXPECT_FALSE(Editing());
  EXPECT_EQ(prefs_.Absorb().Depth, 1500);
  EXPECT_EQ(prefs_.Absorb().DepthStr, "1.5K");
  const auto rec = Stored();
  ASSERT_TRUE(rec && rec->WPref);
  EXPECT_EQ(rec->WPref->Absorb.Depth, 1500);

  // An empty text keeps the value; a text that does not parse confirms as 0.
  Click("INPUT|ABSORB_DEPTH");
  Key("ENTER");
  EXPECT_EQ(prefs_.Absorb().Depth, 1500);
  EXPECT_EQ(prefs_.Absorb().DepthStr, "1.5K");
  Click("INPUT|ABSORB_DEPTH");
  Keys({"K", "ENTER"});
  EXPECT_EQ(prefs_.Absorb().Depth, 0);
  EXPECT_EQ(prefs_.Absorb().DepthStr, "0");
}

TEST_F(InputMode, ForecastFieldsBoundTheirValuesAndSetTheEngine) {
  struct Case {
    std::string name;
    std::string field;
    passet::ForecastPref before;
    std::vector<std::string> keys;
    passet::ForecastPref want;  // TS and Reverse stay as before
  };
  const passet::ForecastPref day{
      .StepMin = 1440, .DepthMin = 720, .StepStr = "1440", .DepthStr = "720"};
  auto pref = [](int64_t step, int64_t depth, std::string stepText, std::string depthText) {
    return passet::ForecastPref{.StepMin = step,
                                .DepthMin = depth,
                                .StepStr = std::move(stepText),
                                .DepthStr = std::move(depthText)};
  };
  const Case cases[] = {
      {"a step above eight weeks", "FORECAST_STEP", day, {"9", "w"}, pref(80640, 720, "8W", "720")},
      {"a step below an hour lowers the depth",
       "FORECAST_STEP",
       day,
       {"1", "0"},
       pref(60, 60, "1H", "1H")},
      {"an empty step keeps the value", "FORECAST_STEP", day, {}, day},
      {"a step that does not parse", "FORECAST_STEP", day, {"w", "1"}, pref(60, 60, "1H", "1H")},
      {"a step below the depth",
       "FORECAST_STEP",
       pref(1440, 720, "1440", "720"),
       {"6", "h"},
       pref(360, 360, "6H", "6H")},
      {"a step above the depth keeps it",
       "FORECAST_STEP",
       day,
       {"2", "d"},
       pref(2880, 720, "2D", "720")},
      {"a depth above the step", "FORECAST_DEPTH", day, {"2", "d"}, pref(1440, 1440, "1440", "1D")},
      {"an empty depth keeps the value", "FORECAST_DEPTH", day, {}, day},
      {"a depth of nought", "FORECAST_DEPTH", day, {"0"}, pref(1440, 0, "1440", "0")},
      {"a depth in hours and minutes",
       "FORECAST_DEPTH",
       day,
       {"1", "h", "3", "0"},
       pref(1440, 90, "1440", "1H30")},
      {"the second engine's step",
       "FORECAST_STEP2",
       day,
       {"1", "d", "1", "h"},
       pref(1500, 720, "1D1H", "720")},
      {"the second engine's depth",
       "FORECAST_DEPTH2",
       day,
       {"3", "h"},
       pref(1440, 180, "1440", "3H")},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    const bool second = tc.field.back() == '2';
    passet::PAsset& pa = prefs_;
    passet::ForecastPref before = tc.before;
    before.TS = 123 * kMinuteMs;
    before.Reverse = 0.75;
    const passet::ForecastPref other = pref(10080, 30, "a", "b");
    pa.SetForecast(second ? other : before);
    pa.SetForecast2(second ? before : other);
    (void)Take(InstrumentFile());

    Click("INPUT|" + tc.field);
    Keys(tc.keys);
    // The text grows as typed, beside the record.
    std::string typed;
    for (const std::string& k : tc.keys)
      typed = client::proccessKeyTime(client::UpperKey(k), typed);
    EXPECT_EQ(c_->input.text, typed);
    EXPECT_EQ(second ? pa.GetForecast2() : pa.GetForecast(), before);
    EXPECT_TRUE(Editing());
    Key("ENTER");
    EXPECT_FALSE(Editing());

    passet::ForecastPref want = tc.want;
    want.TS = before.TS;
    want.Reverse = before.Reverse;
    EXPECT_EQ(second ? pa.GetForecast2() : pa.GetForecast(), want);
    EXPECT_EQ(second ? pa.GetForecast() : pa.GetForecast2(), other);
    const forecast::Forecast& engine =
        second ? c_->analysis().forecastEngine(1) : c_->analysis().forecastEngine(0);
    if (!tc.keys.empty()) {
      EXPECT_EQ(engine.StepMin(), want.StepMin);
      EXPECT_EQ(engine.MaxDepthMin(), want.DepthMin + 1);
    }
    const auto rec = Stored();
    if (tc.keys.empty()) {
      EXPECT_FALSE(rec.has_value()) << "an empty text wrote the file";
    } else {
      ASSERT_TRUE(rec);
      EXPECT_EQ(second ? rec->Forecast2 : rec->Forecast, want);
    }
  }
}

// A step confirmed while the engine tunes: the running tuning keeps the grid it started with and
// stores settings of that grid; the engine's next runs take the new step.
TEST_F(InputMode, StepConfirmedDuringATuningReachesTheNextRun) {
  const std::vector<market::Candle> flat = Minutes(kDay0, kDay0 + 400 * kMinuteMs);
  c_->hub().SetNewAsset(kStock, kDay0 - 30 * kDayMs);
  ASSERT_TRUE(c_->asset->Update(kStock, flat));
  c_->chart.autoFindLeftTime = flat.front().OpenTs;
  c_->chart.autoFindRightTime = flat.back().OpenTs;
  forecast::Forecast& engine = c_->analysis().forecastEngine(0);
  prefs_.SetForecast({.StepMin = 60, .DepthMin = 30, .StepStr = "60", .DepthStr = "30"});
  engine.SetStepDepth(60, 30);
  {
    testutil::PoolGate gate;
    ASSERT_TRUE(c_->analysis().StartForecastTuning(0));
    Click("INPUT|FORECAST_STEP");
    Keys({"2", "h", "ENTER"});
    EXPECT_EQ(engine.StepMin(), 120);
    EXPECT_EQ(engine.MaxDepthMin(), 31);
    EXPECT_TRUE(engine.IsWorking());
  }
  ASSERT_TRUE(testutil::Eventually([&] { return !engine.IsWorking(); }, 30'000));
  const passet::ForecastPref stored = prefs_.GetForecast();
  EXPECT_EQ(stored.StepMin, 60) << "the tuning's own grid";
  EXPECT_EQ(stored.StepStr, "60");
  EXPECT_EQ(engine.StepMin(), 120);
}

TEST_F(InputMode, HotKeysAreInertWhileAFieldIsEdited) {
  c_->p->SetTimeframe(ext::kHourMs);
  const int64_t tf = c_->p->Timeframe();
  const bool menu = c_->p->ModeMenu();
  const bool forecast = c_->p->ForecastOn();
  Click("INPUT|FORECAST_STEP");
  (void)Take(kSettings);
  (void)c_->IsNetNeedUpdateAndReset();
  for (const char* key : {"1", "m", "F", "SPACE"}) {
    Key(key);
    EXPECT_TRUE(c_->IsNetNeedUpdateAndReset()) << key << ": every key redraws";
  }
  EXPECT_EQ(c_->p->Timeframe(), tf);
  EXPECT_EQ(c_->p->ModeMenu(), menu);
  EXPECT_EQ(c_->p->ForecastOn(), forecast);
  EXPECT_FALSE(Take(kSettings)) << "the field's keys do not write the settings file";
  EXPECT_EQ(c_->input.text, "1");

  Key("ENTER");
  EXPECT_FALSE(Take(kSettings));
  Key("1");  // a hot key again
  EXPECT_EQ(c_->p->Timeframe(), kMinuteMs);
  EXPECT_TRUE(Take(kSettings));
}

TEST_F(InputMode, AFurtherFieldClickConfirmsTheEditedField) {
  Click("INPUT|DMA1_DEPTH");
  Keys({"2", "d"});
  // Other clicks run their commands and leave the field being edited.
  Click(client::CommandID(client::Command::Predictions));
  EXPECT_TRUE(prefs_.PredictionOn());
  EXPECT_TRUE(Editing());

  Click("INPUT|ABSORB_DEPTH");
  EXPECT_FALSE(Editing());
  EXPECT_EQ(prefs_.Dma1().DepthMin, 2880);
  EXPECT_EQ(prefs_.Dma1().DepthStr, "2D");
  EXPECT_EQ(prefs_.Absorb().DepthStr, "100") << "the clicked field is left alone";

  Click("INPUT|ABSORB_DEPTH");  // now it starts editing that one
  EXPECT_TRUE(Editing());
  EXPECT_EQ(c_->input.inputObjectID, "ABSORB_DEPTH");
  EXPECT_EQ(c_->input.text, "");
}

// A field still edited when another instrument becomes the active one, picked in the menu's list
// or switched to by the hub (a reconnect whose saved instrument is no longer listed): the edit
// ends as closing the menu ends it. The menu shows the new instrument's value, the keys are hot
// keys again, and nothing typed reaches either instrument's record, file, series or engines.
TEST_F(InputMode, ASwitchOfTheInstrumentEndsTheEdit) {
  const market::Stock other = market::NewStock("BYBIT_FU_ETH_USDT");
  const std::string otherFile = "config/" + other.String() + ".conf";
  ASSERT_FALSE(c_->SetupUI());
  c_->hub().hubMessageHandler(netapi::MessageConnect);
  assethub::PacketHub list;
  list.P = assethub::PacketHubList;
  list.L = {Entry(kStock.String(), kDay0 - 30 * kDayMs),
            Entry(other.String(), kDay0 - 30 * kDayMs)};
  Feed(list);
  Settle();
  // Both instruments with every field's row shown; the other one's values small and its own,
  // so that a stray edit shows in its record and its series.
  const auto seed = [&](const market::Stock& s, bool small) {
    passet::PAsset pa;
    pa.Load(s);
    pa.Edit([&](passet::Record& r) {
      r.WPref.Dma1 = {.On = true, .DepthMin = small ? 5 : 1440, .DepthStr = small ? "5" : "1D"};
      r.WPref.Dma2 = {.On = true, .DepthMin = small ? 6 : 1440, .DepthStr = small ? "6" : "1D"};
      r.WPref.Absorb.On = true;
      r.WPref.Absorb.Depth = small ? 7 : 100;
      r.WPref.Absorb.DepthStr = small ? "7" : "100";
      r.Forecast = r.Forecast2 = {.StepMin = small ? 2880 : 1440,
                                  .DepthMin = small ? 30 : 60,
                                  .StepStr = small ? "2D" : "1D",
                                  .DepthStr = small ? "30" : "1H"};
    });
    pa.Save();
  };
  struct Field {
    std::string id;
    std::string shown;  // the row on the other instrument
  };
  const Field fields[] = {
      {"FORECAST_STEP", "Step:2D"}, {"FORECAST_DEPTH2", "Depth:30"}, {"DMA1_DEPTH", "Depth:5"},
      {"DMA2_DEPTH", "Depth:6"},    {"ABSORB_DEPTH", "Amo:7"},
  };
  struct Way {
    std::string name;
    std::function<void()> to;
  };
  const Way ways[] = {
      {"the menu's list", [&] { Click("Base|" + other.String()); }},
      {"the hub", [&] { c_->hub().SetNewAsset(other, kDay0 - 30 * kDayMs); }},
  };
  const std::vector<market::Candle> minutes = Minutes(kDay0, kDay0 + 100 * kMinuteMs);
  weight::Weight& w = c_->analysis().weightStore();
  const auto series = [&] {
    return std::vector<int64_t>{w.Dma1Series().firstValid, w.Dma2Series().firstValid,
                                w.AbsorbSeries().firstValid};
  };
  const auto engines = [&] {
    std::vector<int64_t> out;
    for (int e : {0, 1}) {
      out.push_back(c_->analysis().forecastEngine(e).StepMin());
      out.push_back(c_->analysis().forecastEngine(e).MaxDepthMin());
    }
    return out;
  };
  for (const Field& f : fields) {
    for (const Way& way : ways) {
      SCOPED_TRACE(f.id + ", " + way.name);
      seed(kStock, false);
      seed(other, true);
      c_->hub().SetNewAsset(kStock, kDay0 - 30 * kDayMs);
      Settle();
      c_->p->SetTimeframe(ext::kHourMs);
      Click("INPUT|" + f.id);
      Keys({"3", "d"});
      ASSERT_TRUE(Editing());
      way.to();
      Settle();
      ASSERT_EQ(prefs_.GetStock(), other);

      // The menu draws the new instrument's value, in the colours of a field not edited.
      c_->updateDraw();
      const app::TextObject* row = nullptr;
      for (const app::TextObject& t : c_->views.menu->texts()) {
        if (t.IDName == "INPUT|" + f.id) row = &t;
      }
      ASSERT_NE(row, nullptr);
      EXPECT_EQ(row->Text, ext::AppendSpaceTo(f.shown, 16));
      EXPECT_EQ(row->BgColor, col::PanelDark);

      w.SetCandles(minutes);
      const passet::Record loaded = prefs_.Snapshot();
      const std::vector<int64_t> seriesBefore = series();
      const std::vector<int64_t> enginesBefore = engines();
      (void)Take(otherFile);
      (void)Take(InstrumentFile());
      Key("3");  // fifteen minutes
      EXPECT_FALSE(Editing());
      EXPECT_EQ(c_->p->Timeframe(), 15 * kMinuteMs) << "3 is no hot key after the switch";
      Key("ENTER");
      EXPECT_TRUE(prefs_.Snapshot() == loaded) << "the new instrument's record changed";
      EXPECT_FALSE(OnDisk(otherFile)) << "the new instrument's file was written";
      EXPECT_FALSE(OnDisk(InstrumentFile())) << "the file of the one left was written";
      EXPECT_EQ(series(), seriesBefore);
      EXPECT_EQ(engines(), enginesBefore);
    }
  }
}

// A field whose row is hidden while it is edited, by its indicator's toggle in the menu or in
// the status bar: the edit ends as closing the menu ends it. The keys are hot keys again (1 is
// one minute, T the time auto-follow) and a later ENTER saves nothing. The hot keys of those
// toggles are the field's own keys while it is edited (see HotKeysAreInertWhileAFieldIsEdited).
TEST_F(InputMode, HidingAFieldsRowEndsItsEdit) {
  using Value = std::function<std::string(const passet::Record&)>;
  const auto forecast = [](bool second) -> Value {
    return [second](const passet::Record& r) {
      const passet::ForecastPref& f = second ? r.Forecast2 : r.Forecast;
      return std::to_string(f.StepMin) + "/" + std::to_string(f.DepthMin);
    };
  };
  struct Field {
    std::string id;
    client::Command indicator;
    Value value;
  };
  const Field fields[] = {
      {"FORECAST_STEP", client::Command::Forecast1, forecast(false)},
      {"FORECAST_DEPTH", client::Command::Forecast1, forecast(false)},
      {"FORECAST_STEP2", client::Command::Forecast2, forecast(true)},
      {"DMA1_DEPTH", client::Command::Dma1,
       [](const passet::Record& r) { return r.WPref.Dma1.DepthStr; }},
      {"DMA2_DEPTH", client::Command::Dma2,
       [](const passet::Record& r) { return r.WPref.Dma2.DepthStr; }},
      {"ABSORB_DEPTH", client::Command::Absorb,
       [](const passet::Record& r) { return r.WPref.Absorb.DepthStr; }},
  };
  for (const Field& f : fields) {
    for (const std::string view : {client::kMenuViewName, client::kStatusViewName}) {
      SCOPED_TRACE(f.id + " hidden from the " + view);
      ShowFields();
      c_->p->SetTimeframe(ext::kHourMs);
      const bool timeAuto = c_->p->TimeAuto();
      const std::string before = f.value(prefs_.Snapshot());
      Click("INPUT|" + f.id);
      Key("2");
      c_->UpdateEvent(ClickEvent(client::CommandID(f.indicator), view));
      ASSERT_FALSE(client::CommandRowOf(f.indicator)
                       .on(client::SwitchesOf(*c_->p, &prefs_, c_->tools, c_->indicators)))
          << "the row is still shown";
      EXPECT_FALSE(Editing());
      Key("1");
      EXPECT_EQ(c_->p->Timeframe(), kMinuteMs) << "1 is no hot key";
      Key("t");
      EXPECT_NE(c_->p->TimeAuto(), timeAuto) << "T is no hot key";
      Key("ENTER");
      EXPECT_EQ(f.value(prefs_.Snapshot()), before);
    }
  }
}

// The text typed stops where the field's row would run out of its sixteen characters, after
// its label; what it holds then is confirmed whole.
TEST_F(InputMode, TypedTextStopsAtTheFieldsEnd) {
  struct Case {
    std::string field;
    std::string full;  // the text after twenty ones, a BACKSPACE and the unit key
    std::string unit;
    std::function<std::string()> confirmed;
  };
  const Case cases[] = {
      {"FORECAST_STEP", "1111111111H", "h",
       [&] { return std::to_string(prefs_.GetForecast().StepMin); }},  // "Step:"
      {"DMA2_DEPTH", "111111111W", "w",
       [&] { return std::to_string(prefs_.Dma2().DepthMin); }},  // "Depth:"
      {"ABSORB_DEPTH", "11111111111K", "k",
       [&] { return ext::FormatFixed(prefs_.Absorb().Depth, 0); }},  // "Amo:"
  };
  const std::string wants[] = {"80640", std::to_string(111111111LL * 10080), "11111111111000"};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& tc = cases[i];
    SCOPED_TRACE(tc.field);
    Click("INPUT|" + tc.field);
    for (int k = 0; k < 20; ++k) Key("1");
    EXPECT_EQ(c_->input.text, std::string(tc.full.size(), '1'));
    Key(tc.unit);
    EXPECT_EQ(c_->input.text.size(), tc.full.size()) << "the unit was typed past the end";
    Keys({"BACKSPACE", tc.unit});
    EXPECT_EQ(c_->input.text, tc.full);
    Key("ENTER");
    EXPECT_EQ(tc.confirmed(), wants[i]);
  }
}

// Every way out of a field, on fields of both editors and of both forecast engines: what the
// record and the instrument's file hold after it. Opening and typing write nothing; ENTER and a
// click on another field confirm; an empty ENTER keeps the value; Esc, Tab and closing the menu
// by its click end the edit with the value the field had. After each the keys are hot keys.
TEST_F(InputMode, WaysOutOfAFieldConfirmOrKeepTheValue) {
  using Value = std::function<std::string(const passet::ForecastPref&, const passet::ForecastPref&,
                                          const passet::WeightPref&)>;
  struct Field {
    std::string id;
    std::vector<std::string> keys;
    Value value;
    std::string before, typed;  // the value before, and after the typed keys are confirmed
  };
  const Field fields[] = {
      {"DMA1_DEPTH",
       {"3", "h"},
       [](auto&, auto&, const passet::WeightPref& w) {
         return std::to_string(w.Dma1.DepthMin) + " " + w.Dma1.DepthStr;
       },
       "1440 1D",
       "180 3H"},
      {"ABSORB_DEPTH",
       {"2", "k"},
       [](auto&, auto&, const passet::WeightPref& w) {
         return ext::FormatFromNumber(w.Absorb.Depth) + " " + w.Absorb.DepthStr;
       },
       "100 100",
       "2K 2K"},
      {"FORECAST_STEP",
       {"3", "d"},
       [](const passet::ForecastPref& f, auto&, auto&) {
         return std::to_string(f.StepMin) + "/" + std::to_string(f.DepthMin);
       },
       "1440/60",
       "4320/60"},
      {"FORECAST_DEPTH2",
       {"2", "h"},
       [](auto&, const passet::ForecastPref& f, auto&) {
         return std::to_string(f.StepMin) + "/" + std::to_string(f.DepthMin);
       },
       "1440/60",
       "1440/120"},
  };
  struct Way {
    std::string name;
    bool types;  // the field's keys are typed before
    std::function<void(const Field&)> out;
    bool confirms;
    bool menuOpen;  // after it
  };
  const Way ways[] = {
      {"ENTER", true, [&](const Field&) { Key("ENTER"); }, true, true},
      {"an empty ENTER", false, [&](const Field&) { Key("ENTER"); }, false, true},
      {"Esc", true, [&](const Field&) { Key("ESC"); }, false, false},
      {"Tab", true, [&](const Field&) { Key("TAB"); }, false, false},
      {"the instrument's name", true, [&](const Field&) { Click("MENU|MENU"); }, false, false},
      {"another field", true,
       [&](const Field& f) {
         Click(f.id == "DMA1_DEPTH" ? "INPUT|DMA2_DEPTH" : "INPUT|DMA1_DEPTH");
       },
       true, true},
  };
  const passet::ForecastPref seeded{
      .StepMin = 1440, .DepthMin = 60, .TS = kDay0, .StepStr = "1440", .DepthStr = "60"};
  for (const Field& f : fields) {
    for (const Way& w : ways) {
      SCOPED_TRACE(f.id + ", " + w.name);
      prefs_.SetForecast(seeded);
      prefs_.SetForecast2(seeded);
      prefs_.SaveDma1(passet::NewDmaPref().Dma1);
      prefs_.SaveAbsorb(passet::NewDmaPref().Absorb);
      ShowFields();
      c_->p->SetTimeframe(ext::kHourMs);
      (void)Take(InstrumentFile());
      const auto inMemory = [&] {
        const passet::Record r = prefs_.Snapshot();
        return f.value(r.Forecast, r.Forecast2, r.WPref);
      };
      ASSERT_EQ(inMemory(), f.before);

      Click("INPUT|" + f.id);
      if (w.types) Keys(f.keys);
      EXPECT_EQ(inMemory(), f.before) << "the record changed before a confirmation";
      EXPECT_FALSE(OnDisk(InstrumentFile())) << "the file was written before a confirmation";
      ASSERT_TRUE(Editing());
      w.out(f);
      EXPECT_FALSE(Editing());
      EXPECT_EQ(c_->p->ModeMenu(), w.menuOpen);
      const std::string want = w.confirms ? f.typed : f.before;
      EXPECT_EQ(inMemory(), want);
      if (w.confirms) {
        const auto rec = Stored();
        ASSERT_TRUE(rec && rec->WPref);
        EXPECT_EQ(f.value(rec->Forecast, rec->Forecast2, *rec->WPref), want);
      } else {
        EXPECT_FALSE(OnDisk(InstrumentFile())) << "a way out that keeps the value wrote the file";
      }
      Key("2");  // a hot key again: ten minutes
      EXPECT_EQ(c_->p->Timeframe(), 10 * kMinuteMs);
      EXPECT_FALSE(Editing());
    }
  }
}

// A confirmed forecast step and depth are saved with the instrument: the instrument's file holds
// them at once, a switch away and back shows them and gives them to the engines, and the next
// start reads them.
TEST_F(InputMode, ConfirmedForecastSurvivesASwitchAndARestart) {
  const market::Stock other = market::NewStock("BYBIT_FU_ETH_USDT");
  c_->hub().SetNewAsset(kStock, kDay0 - 30 * kDayMs);
  prefs_.SetForecast({.StepMin = 2880, .DepthMin = 60, .StepStr = "2880", .DepthStr = "60"});
  prefs_.SetForecast2({.StepMin = 1440, .DepthMin = 0, .StepStr = "1440", .DepthStr = "0"});
  Click("INPUT|FORECAST_STEP");
  Keys({"3", "d", "ENTER"});
  Click("INPUT|FORECAST_DEPTH2");
  Keys({"5", "h", "ENTER"});
  const auto check = [](const passet::ForecastPref& f1, const passet::ForecastPref& f2) {
    EXPECT_EQ(f1.StepMin, 4320);
    EXPECT_EQ(f1.DepthMin, 60);
    EXPECT_EQ(ext::FormatFromMinutes(f1.StepMin), "3D");
    EXPECT_EQ(f2.StepMin, 1440);
    EXPECT_EQ(f2.DepthMin, 300);
  };
  {
    SCOPED_TRACE("the file");
    const auto rec = Stored();
    ASSERT_TRUE(rec);
    check(rec->Forecast, rec->Forecast2);
  }
  c_->hub().SetNewAsset(other, kDay0 - 30 * kDayMs);
  c_->hub().SetNewAsset(kStock, kDay0 - 30 * kDayMs);
  {
    SCOPED_TRACE("a switch away and back");
    check(prefs_.GetForecast(), prefs_.GetForecast2());
    EXPECT_EQ(c_->analysis().forecastEngine(0).StepMin(), 4320);
    EXPECT_EQ(c_->analysis().forecastEngine(1).MaxDepthMin(), 301);
  }
  {
    SCOPED_TRACE("the next start");
    passet::PAsset next;
    next.Load(kStock);
    check(next.GetForecast(), next.GetForecast2());
  }
}

// A click on a field the menu does not have starts no edit: there is no row to type into, and
// the keys stay hot keys.
TEST_F(InputMode, AFieldTheMenuDoesNotHaveTakesNoKeys) {
  c_->p->SetTimeframe(ext::kHourMs);
  const passet::Record before = prefs_.Snapshot();
  Click("INPUT|NOPE");
  EXPECT_FALSE(Editing());
  Keys({"5", "1"});
  EXPECT_EQ(c_->p->Timeframe(), kMinuteMs);
  Key("ENTER");
  EXPECT_EQ(prefs_.Snapshot(), before);
}

}  // namespace
}  // namespace clienttest
