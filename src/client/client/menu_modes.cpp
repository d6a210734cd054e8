// The menu's "TIMEFRAME" and "MODES" columns. Each text names, after "|", the key that does the
// same ("^" for Ctrl held).
#include <string>

#include "client/app/view.h"
#include "client/client/command_parse.h"
#include "client/client/commands.h"
#include "client/client/menu.h"
#include "modules/ext/ext.h"

namespace client::menu {

namespace {

struct Timeframe {
  uint32_t minutes;
  const char* text;
};
constexpr Timeframe kTimeframes[] = {
    {1, " 1 min  |1"},     {5, " 5 min  | "},     {10, "10 min  |2"},  {15, "15 min  |3"},
    {30, "30 min  | "},    {60, " 1 hour |4"},    {120, " 2 hour | "}, {240, " 4 hour |5"},
    {360, " 6 hour |6"},   {480, " 8 hour | "},   {720, "12 hour |7"}, {1440, " 1 day  |8"},
    {10080, " 1 week |9"}, {40320, " 4 week |0"},
};

struct Toggle {
  const char* text;
  Command command;
};
constexpr Toggle kToggles[] = {
    {"AutoTime     |T ", Command::TimeAuto},
    {"AutoPrice    |A ", Command::PriceAuto},
    {"CrossHair    |H ", Command::Crosshair},
    {"SmartMode    |S ", Command::SmartCandles},
    {"QuoteMode    |Q ", Command::Quote},
    {"VolumeFilter |V ", Command::VolumeFilter},
    {"Ray LineMode |^D", Command::RayLine},
    {"RulerAuto    |^R", Command::RulerChartAuto},
    {"RulerCluster |^E", Command::RulerClusterMode},
};

bool IsOn(const ModesInput& in, Command c) {
  switch (c) {
    case Command::TimeAuto:
      return in.timeAuto;
    case Command::PriceAuto:
      return in.priceAuto;
    case Command::Crosshair:
      return in.mode.CrossHair;
    case Command::SmartCandles:
      return in.mode.SmartCandle;
    case Command::Quote:
      return in.mode.Quote;
    case Command::VolumeFilter:
      return in.mode.VolumeFilter;
    case Command::RayLine:
      return in.mode.RayLine;
    case Command::RulerChartAuto:
      return in.tools.rullerChartAuto;
    case Command::RulerClusterMode:
      return in.tools.rulerClusterMode;
    default:
      return false;
  }
}

}  // namespace

void TimeframeColumn(int64_t timeframe, const Units& u, app::View& v, double x) {
  SectionTitle(v, u, x, 10 * u.W, "TIMEFRAME", false);
  double y = u.S;
  for (const Timeframe& t : kTimeframes) {
    SetButton(v, timeframe == int64_t{t.minutes} * ext::kMinuteMs, x, y, t.text, "", 10,
              PID("Timeframe", t.minutes), {col::White, col::PanelMid}, {col::White, col::Accent});
    y += u.S;
  }
}

void ModesColumn(const ModesInput& in, const Units& u, app::View& v, double x) {
  const double x2 = x + 16 * u.W;
  SectionTitle(v, u, x, 16 * u.W, "MODES", false);
  double y = u.S;
  for (const Toggle& t : kToggles) {
    SetMainButton(v, IsOn(in, t.command), x, y, x2, y + u.H, t.text, CommandID(t.command));
    y += u.S;
  }
  if (!in.tools.rulerClusterMode) return;
  const double zones = in.tools.clusterZones;
  const std::string text =
      zones == 0 ? "Zone:Fibo" : "Zone: " + ext::IntToString(ext::ToInt64(zones));
  ValueCell(v, x, y, x + 10 * u.W, y + u.H, ext::AppendSpaceTo(text, 10));
  BoxButton(v, x + 10 * u.W, y, x + 13 * u.W, y + u.H, " - ", {col::White, col::MutedRed},
            CommandID(Command::ClusterZonesDown));
  BoxButton(v, x + 13 * u.W, y, x2, y + u.H, " + ", {col::White, col::MutedGreen},
            CommandID(Command::ClusterZonesUp));
}

}  // namespace client::menu
