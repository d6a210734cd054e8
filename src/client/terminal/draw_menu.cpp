// The menu pass: units of the pass, then the columns left to right on one chain (instrument
// section, time frames, modes, indicators, rulers, lines) and the help block below them.
#include <memory>
#include <span>
#include <vector>

#include "client/app/view.h"
#include "client/app/window.h"
#include "client/passet/passet.h"
#include "client/pglobal/pglobal.h"
#include "client/terminal/draw_overlays.h"
#include "client/terminal/menu.h"

namespace client {

namespace {

// Only the ids and kinds: a ruler's cluster is not copied for its delete button.
template <class Entry>
std::vector<menu::ToolEntry> ToolEntries(const std::vector<Entry>& list) {
  std::vector<menu::ToolEntry> out;
  out.reserve(list.size());
  for (const Entry& e : list) {
    if constexpr (requires { e.IsAuto; }) {
      out.push_back({e.ID, e.IsAuto});
    } else {
      out.push_back({e.ID, false});
    }
  }
  return out;
}

}  // namespace

MenuToolRows DrawMenu(const FrameInput& in, const MainViews& views) {
  if (!views.menu || in.p == nullptr) return in.menuRows;
  app::View& v = *views.menu;
  const menu::Units u = menu::UnitsFor(views.window ? views.window->Dpx : v.dpx());
  const pglobal::PGlobal& p = *in.p;

  // The hub worker replaces the list whole; this pass keeps its own reference to one version.
  const MarketList list = in.stocks;
  menu::AssetsInput assets;
  if (list) assets.list = *list;
  assets.filter = p.Filter();
  assets.stat = p.GetStat();

  menu::Columns cols(u);
  const double assetsBottom = menu::AssetsSection(assets, u, v, cols);
  menu::TimeframeColumn(p.Timeframe(), u, v, cols.Add(10 * u.W));
  menu::ModesColumn(SwitchesOf(p, in.pa, in.tools, in.indicators), u, v, cols.Add(16 * u.W));
  menu::IndicatorColumn(in, u, v, cols.Add(16 * u.W));

  std::vector<menu::ToolEntry> rulers, lines;
  if (in.pa != nullptr) {
    in.pa->View([&](const passet::Record& r) {
      rulers = ToolEntries(r.RulersDraw);
      lines = ToolEntries(r.LinesDraw);
    });
  }
  const MenuToolRows shown = menu::ToolColumns(rulers, lines, in.menuRows, v.bottom(), u, v, cols);
  menu::HelpBlock(u, v, menu::HelpTop(u, assetsBottom), in.status.ExpireTS);
  return shown;
}

}  // namespace client
