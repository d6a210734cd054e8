// The menu's numeric fields: a click starts editing one, keys edit its text in place, "ENTER" or
// a further field click confirms it, bounds the value, stores it for the instrument and hands it
// to its engine.
#include <string>

#include "client/algo/algo.h"
#include "client/app/event.h"
#include "client/app/thread_check.h"
#include "client/passet/passet.h"
#include "client/terminal/client.h"
#include "client/terminal/command_table.h"
#include "client/terminal/input_edit.h"
#include "modules/ext/ext.h"

namespace client {

namespace {

constexpr const char* kForecastStep = "FORECAST_STEP";
constexpr const char* kForecastDepth = "FORECAST_DEPTH";
constexpr const char* kForecastStep2 = "FORECAST_STEP2";
constexpr const char* kForecastDepth2 = "FORECAST_DEPTH2";
constexpr const char* kDma1Depth = "DMA1_DEPTH";
constexpr const char* kDma2Depth = "DMA2_DEPTH";
constexpr const char* kAbsorbDepth = "ABSORB_DEPTH";

bool IsForecastField(const std::string& id) {
  return id == kForecastStep || id == kForecastDepth || id == kForecastStep2 ||
         id == kForecastDepth2;
}

// The text a forecast field edits in place.
std::string& ForecastText(passet::Record& r, const std::string& id) {
  if (id == kForecastStep) return r.Forecast.StepStr;
  if (id == kForecastDepth) return r.Forecast.DepthStr;
  if (id == kForecastStep2) return r.Forecast2.StepStr;
  return r.Forecast2.DepthStr;
}

}  // namespace

void Client::inputObjectClick(app::WindowEvent ev, const std::string& field) {
  app::CheckMainThread("Client::inputObjectClick");
  if (input.inputObjectMode) {
    // A click on any field confirms the one being edited; it never switches fields.
    ev.Key = "ENTER";
    buttonKeyEvent(ev);
    return;
  }
  input.inputObjectMode = true;
  input.inputObjectID = field;
  passet::PAsset& pa = *prefs;
  if (IsForecastField(field)) {
    // Emptied in place, not saved: the typed text reaches the file with the next save.
    pa.Edit([&](passet::Record& r) { ForecastText(r, field).clear(); });
  } else if (field == kDma1Depth || field == kDma2Depth) {
    passet::DmaPref d = field == kDma1Depth ? pa.Dma1() : pa.Dma2();
    d.DepthStr.clear();
    field == kDma1Depth ? pa.SaveDma1(d) : pa.SaveDma2(d);
  } else if (field == kAbsorbDepth) {
    passet::AbsorbPref a = pa.Absorb();
    a.DepthStr.clear();
    pa.SaveAbsorb(a);
  }
}

void Client::buttonKeyEvent(const app::WindowEvent& ev) {
  app::CheckMainThread("Client::buttonKeyEvent");
  const std::string key = UpperKey(ev.Key);
  const std::string& id = input.inputObjectID;
  if (id == kDma1Depth || id == kDma2Depth) {
    keyDma(key);
  } else if (id == kAbsorbDepth) {
    keyAbsorb(key);
  } else if (IsForecastField(id)) {
    keyForecast(key);
  } else if (key == "ENTER") {
    // A field the menu does not have has nothing to confirm; ending here keeps the keyboard
    // from staying with it for good.
    endInput();
  }
}

void Client::keyForecast(const std::string& key) {
  const std::string id = input.inputObjectID;
  const bool second = id == kForecastStep2 || id == kForecastDepth2;
  const bool step = id == kForecastStep || id == kForecastStep2;
  const bool enter = key == "ENTER";
  passet::ForecastPref confirmed;
  // One write lock for the edit and the bounding: a tuning that stores its result, or a save
  // on another task, sees the field before or after, never half of it.
  prefs->Edit([&](passet::Record& r) {
    std::string& text = ForecastText(r, id);
    text = proccessKeyTime(key, text);
    if (!enter) return;
    passet::ForecastPref& f = second ? r.Forecast2 : r.Forecast;
    int64_t minutes = FieldMinutes(text);
    if (step) {
      minutes = BoundForecastStep(minutes);
      if (f.DepthMin > minutes) {
        f.DepthMin = minutes;
        f.DepthStr = ext::FormatFromMinutes(minutes);
      }
      f.StepMin = minutes;
    } else {
      minutes = BoundForecastDepth(minutes, f.StepMin);
      f.DepthMin = minutes;
    }
    text = ext::FormatFromMinutes(minutes);
    confirmed = f;
  });
  if (!enter) return;
  // Not saved here: the new step and depth reach the file with the instrument's next save.
  analysis().forecastEngine(second ? 1 : 0).SetStepDepth(confirmed.StepMin, confirmed.DepthMin);
  endInput();
}

void Client::keyDma(const std::string& key) {
  const bool second = input.inputObjectID == kDma2Depth;
  passet::PAsset& pa = *prefs;
  const auto save = [&](const passet::DmaPref& d) { second ? pa.SaveDma2(d) : pa.SaveDma1(d); };
  passet::DmaPref d = second ? pa.Dma2() : pa.Dma1();
  d.DepthStr = proccessKeyTime(key, d.DepthStr);
  save(d);
  if (key != "ENTER") return;
  const int64_t minutes = FieldMinutes(d.DepthStr);
  d.DepthMin = minutes;
  d.DepthStr = ext::FormatFromMinutes(minutes);
  save(d);
  // Recomputed whether the average is shown or not.
  analysis().weightStore().RecalcDma(second ? 1 : 0, minutes);
  endInput();
}

void Client::keyAbsorb(const std::string& key) {
  passet::PAsset& pa = *prefs;
  passet::AbsorbPref a = pa.Absorb();
  a.DepthStr = proccessKeyAmount(key, a.DepthStr);
  pa.SaveAbsorb(a);
  if (key != "ENTER") return;
  const double amount = FieldAmount(a.DepthStr);
  a.Depth = amount;
  a.DepthStr = ext::FormatFromNumber(amount);
  pa.SaveAbsorb(a);
  analysis().weightStore().RecalcAbsorb(amount);
  endInput();
}

void Client::endInput() {
  input.inputObjectMode = false;
  input.inputObjectID.clear();
}

}  // namespace client
