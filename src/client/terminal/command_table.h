#pragma once
// The command table: every command the user gives by key, by a menu button or by a status-bar
// toggle is one row here, with its keys, its menu and status texts, how it reads whether it is
// on and what it runs. The hot keys, the numbered commands, the "MODES" column, the indicator
// toggles, the help block and the status bar are read from it.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/passet/passet.h"
#include "client/pglobal/pglobal.h"
#include "client/terminal/client_state.h"
#include "client/terminal/commands.h"

namespace client {

class Client;

// What the switches read, copied once for one pass (or one check).
struct Switches {
  pglobal::TF tf;
  pglobal::Mode mode;
  ChartTools tools;
  Indicators indicators;
  passet::ForecastPref forecast[2];
  bool zoneOn = false;
  passet::Prediction prediction;
  passet::ImpulsePref impulse;  // the defaults while never stored
  passet::WeightPref weight;
  market::Stock stock;  // whose preferences the instrument's part is
};
// The instrument's part under one lock, so a tuning storing its result meanwhile is seen
// whole or not at all; without an instrument's preferences that part stays at its defaults.
Switches SwitchesOf(const pglobal::PGlobal& p, const passet::PAsset* pa, const ChartTools& tools,
                    const Indicators& indicators);

// A key press as a row sees it: the upper-cased key name and the cursor in the units of the
// view under it. A click runs a row with an empty press.
struct Press {
  std::string key;
  base::Point at;
};

// Key names compare in upper case, so "w" and "W" are the same key.
std::string UpperKey(std::string_view key);

// Where a row's keys act: over the chart, price, date and status views, or over every view.
enum class KeyScope { Chart, Everywhere };

// The menu column a row is a toggle of.
enum class MenuColumn { None, Modes, Indicators };

struct CommandRow {
  // The number of "Mode|<number>"; none for what only a key does.
  std::optional<Command> command = std::nullopt;
  // Key names as the window reports them, upper case; "CTRL_" means the Ctrl key held.
  std::vector<std::string> keys = {};
  KeyScope scope = KeyScope::Chart;
  // Whether the auto-repeats of a held key run it again; the drawing tools act on the press.
  bool repeats = true;
  // The menu's text for it: a toggle of `column`, or a button inside an indicator's group.
  const char* menu = nullptr;
  MenuColumn column = MenuColumn::None;
  // The status bar's toggle text; statusText, when set, writes it from the switches instead.
  const char* status = nullptr;
  std::string (*statusText)(const Switches&) = nullptr;
  // On or off, for the toggle and the button colours; null for a row that is no switch.
  bool (*on)(const Switches&) = nullptr;
  // The help block's line for it.
  const char* help = nullptr;
  // What it does, in a few words, for the key reference.
  const char* about = "";
  void (*run)(Client&, const Press&) = nullptr;
};

// Every row: the numbered commands by number, then what only keys do.
std::span<const CommandRow> CommandTable();
// The row of a numbered command; null for a number without one.
const CommandRow* CommandRowOf(uint32_t number);
const CommandRow& CommandRowOf(Command c);
// The row that key (upper case) runs over a view of that scope; null for none.
const CommandRow* KeyRow(std::string_view key, bool chartSide);

// The time frames offered in the menu; a digit key selects those that name one.
struct TimeframeChoice {
  uint32_t minutes;
  const char* text;  // the menu's text without the key
  char key;          // the digit that selects it, ' ' for none
};
std::span<const TimeframeChoice> TimeframeChoices();
// The menu's text: the name, "|" and the digit key.
std::string TimeframeMenuText(const TimeframeChoice& t);
// What a time-frame key gives on a wide window, for the notes under the key reference.
std::string TimeframeKeysNote();

// A mouse action: the gesture, where, and what it does.
struct MouseAction {
  const char* gesture;
  const char* where;
  const char* about;
};
std::span<const MouseAction> MouseActions();

}  // namespace client
