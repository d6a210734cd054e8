// The menu's "RULER" and "LINES" columns (delete buttons for the active instrument's rulers and
// lines) and the "HELP" block of keys below the columns.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "client/app/view.h"
#include "client/terminal/command_parse.h"
#include "client/terminal/command_table.h"
#include "client/terminal/layers.h"
#include "client/terminal/menu.h"
#include "modules/ext/ext.h"

namespace client::menu {

namespace {

const Colors kDelete{col::White, col::MutedRed};

// Identifiers are unsigned 32-bit in a command: an id outside that range gets a button that
// deletes nothing rather than a wrapped number naming another entry.
std::string DeleteID(const char* prefix, int64_t id) {
  if (id < 0 || id > int64_t{UINT32_MAX}) return "|0";
  return PID(prefix, static_cast<uint32_t>(id));
}

// A column of one button per entry under its title, 8 W wide: the rows that fit above bottom
// (at least one), from rows.first.
template <class Button>
MenuRows RowColumn(std::span<const ToolEntry> entries, const MenuRows& rows, double bottom,
                   const Units& u, app::View& v, Columns& cols, const char* title, Button button) {
  if (entries.empty()) return {};
  const double width = 8 * u.W;
  const double x = cols.Add(width);
  SectionTitle(v, u, x, width, title, false);
  // Row k (from 1) stands at k S and is H high.
  const double room = std::floor((bottom - u.H) / u.S);
  const size_t fit = room >= 1 ? static_cast<size_t>(std::min(room, 1e9)) : 1;
  const size_t shown = std::min(fit, entries.size());
  const size_t first = std::min(rows.first, entries.size() - shown);
  for (size_t i = 0; i < shown; ++i) {
    const double y = static_cast<double>(i + 1) * u.S;
    button(entries[first + i], x, y, x + width, y + u.H);
  }
  return {first, x, x + width, shown, entries.size()};
}

}  // namespace

MenuToolRows ToolColumns(std::span<const ToolEntry> rulers, std::span<const ToolEntry> lines,
                         const MenuToolRows& rows, double bottom, const Units& u, app::View& v,
                         Columns& cols) {
  MenuToolRows out;
  out.rulers = RowColumn(rulers, rows.rulers, bottom, u, v, cols, "RULER",
                         [&](const ToolEntry& r, double x1, double y1, double x2, double y2) {
                           const std::string n = ext::IntToString(r.id);
                           if (r.isAuto) {
                             // Automatic rulers follow the chart; they are switched off in
                             // "MODES", not deleted.
                             BoxButton(v, x1, y1, x2, y2, ext::AppendSpaceTo("Auto R" + n, 8),
                                       {col::White, col::PanelLight}, "|0");
                           } else {
                             BoxButton(v, x1, y1, x2, y2, ext::AppendSpaceTo("Del R" + n, 8),
                                       kDelete, DeleteID("PRuler", r.id));
                           }
                         });
  out.lines = RowColumn(lines, rows.lines, bottom, u, v, cols, "LINES",
                        [&](const ToolEntry& l, double x1, double y1, double x2, double y2) {
                          BoxButton(v, x1, y1, x2, y2,
                                    ext::AppendSpaceTo("Del L" + ext::IntToString(l.id), 8),
                                    kDelete, DeleteID("PLine", l.id));
                        });
  return out;
}

size_t WheelRows(const MenuRows& rows, double wheel) {
  const size_t last = rows.total > rows.shown ? rows.total - rows.shown : 0;
  const size_t first = std::min(rows.first, last);
  if (!std::isfinite(wheel) || wheel == 0) return first;
  const double step = std::max(1.0, std::round(std::abs(wheel) * 3));
  const size_t n = static_cast<size_t>(std::min(step, static_cast<double>(last)));
  if (wheel > 0) return first > n ? first - n : 0;
  return std::min(first + n, last);
}

double HelpTop(const Units& u, double assetsBottom) {
  const double below = 15 * u.S;
  return below > assetsBottom ? below + u.E : assetsBottom;
}

void HelpBlock(const Units& u, app::View& v, double top, int64_t expireTS) {
  const double x1 = u.G;
  const double x2 = u.G + 33 * u.W;
  std::vector<std::string> help;
  for (const CommandRow& c : CommandTable()) {
    if (c.help != nullptr) help.emplace_back(c.help);
  }
  // The status bar leaves the expiry out where its row does not fit; the help block shows it
  // whatever the window's width.
  if (expireTS != 0) {
    help.push_back(" Access until: " +
                   ext::TimestampToStringWithFormat(expireTS, "15:04 02/Jan/06"));
  }
  col::Color bg = col::Background;
  bg.A = 0xB0;
  for (size_t r = 0; r <= help.size(); ++r) {
    const double y = top + static_cast<double>(r) * u.H;
    v.AddRect(layer::kMenu, x1, y, x2, y + u.H, bg);
    if (r == 0) {
      v.AddText(layer::kMenu, x1, y, "HELP", kFontSize, col::PanelLight, true, x2, y + u.H,
                algn::AllignCenter, algn::AllignBottom);
    } else {
      v.AddText(layer::kMenu, x1, y, help[r - 1], kFontSize, col::LightGray, true, x2, y + u.H,
                algn::AllignLeft, algn::AllignBottom);
    }
  }
}

}  // namespace client::menu
