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
  // Emptied where it is read, so that a switch cannot put this instrument's field into the
  // next one's record. A forecast text is not saved: it reaches the file with the next save.
  const bool dma = field == kDma1Depth || field == kDma2Depth;
  pa.EditAndSave([&](passet::Record& r) {
    input.stock = r.Stock;
    if (IsForecastField(field)) {
      ForecastText(r, field).clear();
      return false;
    }
    if (dma) {
      (field == kDma1Depth ? r.WPref.Dma1 : r.WPref.Dma2).DepthStr.clear();
      return true;
    }
    if (field == kAbsorbDepth) {
      r.WPref.Absorb.DepthStr.clear();
      return true;
    }
    return false;
  });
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
  // Held until the engine has the new values: a switch sets the engine from the next
  // instrument's preferences, never between this field's edit and its engine call.
  const auto switching = hub().LockSwitch();
  passet::ForecastPref confirmed;
  // One write lock for the edit and the bounding: a tuning that stores its result, or a save
  // on another task, sees the field before or after, never half of it.
  const bool same = prefs->Edit([&](passet::Record& r) {
    if (!r.Stock.Equal(input.stock)) return false;  // opened on another instrument
    std::string& text = ForecastText(r, id);
    text = proccessKeyTime(key, text);
    if (!enter) return true;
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
    return true;
  });
  if (!enter) return;
  // Not saved here: the new step and depth reach the file with the instrument's next save.
  if (same) {
    analysis().forecastEngine(second ? 1 : 0).SetStepDepth(confirmed.StepMin, confirmed.DepthMin);
  }
  endInput();
}

// A key of a weight depth field: the record is read, edited and saved in one step, and on ENTER
// the weight store recomputed, before a switch can give it the next instrument's settings; keys
// of a field opened on an instrument no longer active change nothing, and ENTER only ends the
// edit.
template <class Edit, class Recompute>
void Client::keyWeightField(bool enter, Edit&& edit, Recompute&& recompute) {
  const auto switching = hub().LockSwitch();
  const bool same = prefs->EditAndSave([&](passet::Record& r) {
    if (!r.Stock.Equal(input.stock)) return false;
    edit(r);
    return true;
  });
  if (!enter) return;
  if (same) recompute();
  endInput();
}

void Client::keyDma(const std::string& key) {
  const bool second = input.inputObjectID == kDma2Depth;
  const bool enter = key == "ENTER";
  int64_t minutes = 0;
  keyWeightField(
      enter,
      [&](passet::Record& r) {
        passet::DmaPref& d = second ? r.WPref.Dma2 : r.WPref.Dma1;
        d.DepthStr = proccessKeyTime(key, d.DepthStr);
        if (!enter) return;
        minutes = FieldMinutes(d.DepthStr);
        d.DepthMin = minutes;
        d.DepthStr = ext::FormatFromMinutes(minutes);
      },
      // Recomputed whether the average is shown or not.
      [&] { analysis().weightStore().RecalcDma(second ? 1 : 0, minutes); });
}

void Client::keyAbsorb(const std::string& key) {
  const bool enter = key == "ENTER";
  double amount = 0;
  keyWeightField(
      enter,
      [&](passet::Record& r) {
        passet::AbsorbPref& a = r.WPref.Absorb;
        a.DepthStr = proccessKeyAmount(key, a.DepthStr);
        if (!enter) return;
        amount = FieldAmount(a.DepthStr);
        a.Depth = amount;
        a.DepthStr = ext::FormatFromNumber(amount);
      },
      [&] { analysis().weightStore().RecalcAbsorb(amount); });
}

void Client::endInput() {
  input.inputObjectMode = false;
  input.inputObjectID.clear();
  input.stock = {};
}

}  // namespace client
