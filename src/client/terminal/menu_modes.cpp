// The menu's "TIMEFRAME" and "MODES" columns. Each text names, after "|", the key that does the
// same ("^" for Ctrl held).
#include <string>

#include "client/app/view.h"
#include "client/terminal/command_parse.h"
#include "client/terminal/command_table.h"
#include "client/terminal/menu.h"
#include "modules/ext/ext.h"

namespace client::menu {

void TimeframeColumn(int64_t timeframe, const Units& u, app::View& v, double x) {
  SectionTitle(v, u, x, 10 * u.W, "TIMEFRAME", false);
  double y = u.S;
  for (const TimeframeChoice& t : TimeframeChoices()) {
    // A button is on when its minutes, widened to int64_t before scaling to milliseconds, equal
    // timeframe.
    SetButton(v, timeframe == int64_t{t.minutes} * ext::kMinuteMs, x, y, TimeframeMenuText(t), "",
              10, PID("Timeframe", t.minutes), {col::White, col::PanelMid},
              {col::White, col::Accent});
    y += u.S;
  }
}

void ModesColumn(const Switches& in, const Units& u, app::View& v, double x) {
  const double x2 = x + 16 * u.W;
  SectionTitle(v, u, x, 16 * u.W, "MODES", false);
  double y = u.S;
  for (const CommandRow& r : CommandTable()) {
    // Only the command table's Modes rows appear, in table order, one S apart, each on as its own
    // on() says for the switches.
    if (r.column != MenuColumn::Modes) continue;
    SetMainButton(v, r.on(in), x, y, x2, y + u.H, r.menu, CommandID(*r.command));
    y += u.S;
  }
  // The zone controls follow the last mode row only in ruler cluster mode.
  if (!in.tools.rulerClusterMode) return;
  const double zones = in.tools.clusterZones;
  const std::string text =
      zones == 0 ? "Zone:Fibo" : "Zone: " + ext::IntToString(ext::ToInt64(zones));
  ValueCell(v, x, y, x + 10 * u.W, y + u.H, ext::AppendSpaceTo(text, 10));
  // The value cell takes 10 W and each button takes 3 W, so the row spans the column's 16 W ending
  // at x2.
  BoxButton(v, x + 10 * u.W, y, x + 13 * u.W, y + u.H, " - ", {col::White, col::MutedRed},
            CommandID(Command::ClusterZonesDown));
  BoxButton(v, x + 13 * u.W, y, x2, y + u.H, " + ", {col::White, col::MutedGreen},
            CommandID(Command::ClusterZonesUp));
}

}  // namespace client::menu
