// The menu's "RULER" and "LINES" columns (delete buttons for the active instrument's rulers and
// lines) and the "HELP" block of keys below the columns.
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

}  // namespace

void ToolColumns(std::span<const ToolEntry> rulers, std::span<const ToolEntry> lines,
                 const Units& u, app::View& v, Columns& cols) {
  const double width = 8 * u.W;
  if (!rulers.empty()) {
    const double x = cols.Add(width);
    SectionTitle(v, u, x, width, "RULER", false);
    double y = u.S;
    for (const ToolEntry& r : rulers) {
      const std::string n = ext::IntToString(r.id);
      if (r.isAuto) {
        // Automatic rulers follow the chart; they are switched off in "MODES", not deleted.
        BoxButton(v, x, y, x + width, y + u.H, ext::AppendSpaceTo("Auto R" + n, 8),
                  {col::White, col::PanelLight}, "|0");
      } else {
        BoxButton(v, x, y, x + width, y + u.H, ext::AppendSpaceTo("Del R" + n, 8), kDelete,
                  DeleteID("PRuler", r.id));
      }
      y += u.S;
    }
  }
  if (!lines.empty()) {
    const double x = cols.Add(width);
    SectionTitle(v, u, x, width, "LINES", false);
    double y = u.S;
    for (const ToolEntry& l : lines) {
      BoxButton(v, x, y, x + width, y + u.H,
                ext::AppendSpaceTo("Del L" + ext::IntToString(l.id), 8), kDelete,
                DeleteID("PLine", l.id));
      y += u.S;
    }
  }
}

double HelpTop(const Units& u, double assetsBottom) {
  const double below = 15 * u.S;
  return below > assetsBottom ? below + u.E : assetsBottom;
}

void HelpBlock(const Units& u, app::View& v, double top) {
  const double x1 = u.G;
  const double x2 = u.G + 33 * u.W;
  std::vector<const char*> help;
  for (const CommandRow& c : CommandTable()) {
    if (c.help != nullptr) help.push_back(c.help);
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
