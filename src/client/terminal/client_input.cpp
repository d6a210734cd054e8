// The menu's numeric fields: a click starts editing one, keys edit the text being typed, "ENTER"
// or a further field click confirms it, bounds the value, stores and saves it for the instrument
// and hands it to its engine; Esc, Tab, closing the menu, hiding the field's row or switching the
// instrument end it with the value it had.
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
constexpr const char* kForecastStep2 = "FORECAST_STEP2";
constexpr const char* kForecastDepth2 = "FORECAST_DEPTH2";
constexpr const char* kDma2Depth = "DMA2_DEPTH";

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
  // Typed beside the record, which keeps the value until a confirmation: nothing is written
  // before one, and ending the edit otherwise leaves the value as it was.
  input.text.clear();
  input.stock = prefs->GetStock();
}

void Client::buttonKeyEvent(const app::WindowEvent& ev) {
  app::CheckMainThread("Client::buttonKeyEvent");
  const std::string key = UpperKey(ev.Key);
  if (key == "ESC" || key == "TAB") {
    // Never text: the edit ends with the value the field had, and the key closes the menu.
    endInput();
    KeyDown(ev);
    return;
  }
  const InputField* field = InputFieldOf(input.inputObjectID);
  if (field == nullptr) {
    // A field the menu does not have has nothing to type into.
    endInput();
    return;
  }
  input.text = TypeKey(*field, key, input.text);
  if (key != "ENTER") return;
  switch (field->indicator) {
    case Command::Dma1:
    case Command::Dma2:
      return confirmDma();
    case Command::Absorb:
      return confirmAbsorb();
    default:
      return confirmForecast();
  }
}

// An edit lasts while its row is in sight: the menu open on the instrument the field was opened
// on, with the field's indicator on.
void Client::endHiddenInput() {
  if (!input.inputObjectMode) return;
  const InputField* field = InputFieldOf(input.inputObjectID);
  const Switches s = SwitchesOf(*p, prefs, tools, indicators);
  if (field != nullptr && s.mode.Menu && s.stock.Equal(input.stock) &&
      CommandRowOf(field->indicator).on(s)) {
    return;
  }
  endInput();
}

void Client::confirmForecast() {
  const std::string& id = input.inputObjectID;
  const bool second = id == kForecastStep2 || id == kForecastDepth2;
  const bool step = id == kForecastStep || id == kForecastStep2;
  passet::ForecastPref confirmed;
  confirmField(
      [&](passet::Record& r) {
        passet::ForecastPref& f = second ? r.Forecast2 : r.Forecast;
        int64_t minutes = FieldMinutes(input.text);
        if (step) {
          minutes = BoundForecastStep(minutes);
          if (f.DepthMin > minutes) {
            f.DepthMin = minutes;
            f.DepthStr = ext::FormatFromMinutes(minutes);
          }
          f.StepMin = minutes;
          f.StepStr = ext::FormatFromMinutes(minutes);
        } else {
          minutes = BoundForecastDepth(minutes, f.StepMin);
          f.DepthMin = minutes;
          f.DepthStr = ext::FormatFromMinutes(minutes);
        }
        confirmed = f;
      },
      [&] {
        analysis()
            .forecastEngine(second ? 1 : 0)
            .SetStepDepth(confirmed.StepMin, confirmed.DepthMin);
      });
}

// A confirmed field: the switch lock, then the edit and save of the record of the instrument the
// field was opened on (nothing when another one is active now), then the engine's recompute for
// it, before a switch can give the engines the next instrument's settings. An empty text keeps
// the value the field had.
template <class Edit, class Recompute>
void Client::confirmField(Edit&& edit, Recompute&& recompute) {
  if (!input.text.empty()) {
    const auto switching = hub().LockSwitch();
    const bool same = prefs->EditAndSave([&](passet::Record& r) {
      if (!r.Stock.Equal(input.stock)) return false;
      edit(r);
      return true;
    });
    if (same) recompute();
  }
  endInput();
}

void Client::confirmDma() {
  const bool second = input.inputObjectID == kDma2Depth;
  const int64_t minutes = FieldMinutes(input.text);
  confirmField(
      [&](passet::Record& r) {
        passet::DmaPref& d = second ? r.WPref.Dma2 : r.WPref.Dma1;
        d.DepthMin = minutes;
        d.DepthStr = ext::FormatFromMinutes(minutes);
      },
      // Recomputed whether the average is shown or not.
      [&] { analysis().weightStore().RecalcDma(second ? 1 : 0, minutes); });
}

void Client::confirmAbsorb() {
  const double amount = FieldAmount(input.text);
  confirmField(
      [&](passet::Record& r) {
        r.WPref.Absorb.Depth = amount;
        r.WPref.Absorb.DepthStr = ext::FormatFromNumber(amount);
      },
      [&] { analysis().weightStore().RecalcAbsorb(amount); });
}

void Client::endInput() {
  input.inputObjectMode = false;
  input.inputObjectID.clear();
  input.text.clear();
  input.stock = {};
}

}  // namespace client
