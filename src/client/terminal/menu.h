#pragma once
// The menu view's frame, shared by every section: units, the button kinds and section titles.
// Coordinates are the view's pixels, y downward; every object lies at the menu's depth.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "client/pglobal/pglobal.h"
#include "client/terminal/client_state.h"
#include "client/terminal/command_table.h"
#include "client/terminal/draw_pass.h"
#include "core/market/asset_list.h"
#include "core/market/stock.h"
#include "modules/ui/col/col.h"

namespace app {
class View;
}  // namespace app

namespace client::menu {

// Units of one pass, from the view's display factor D.
struct Units {
  double D = 1;
  double W = 10.5;  // character width; column and button widths are multiples of it
  double H = 18;    // row height
  double S = 19;    // row step: one row and a free D
  double G = 8;     // column gap and left margin
  double E = 10;    // group gap
};
Units UnitsFor(double dpx);

inline constexpr double kFontSize = 18;
inline constexpr double kSubHeadingFontSize = 10;

struct Colors {
  col::Color text;
  col::Color bg;
};

// A toggle over a given box: white on the accent colour when on, on the mid panel colour when
// off.
void SetMainButton(app::View& v, bool on, double x1, double y1, double x2, double y2,
                   const std::string& text, const std::string& id);

// A button n characters wide at its top-left corner. Selected, a non-empty selText and selId
// replace the text and the identifier, and the selected colours apply.
void SetButton(app::View& v, bool selected, double x, double y, const std::string& text,
               const std::string& selText, int n, const std::string& id, Colors plain, Colors sel,
               const std::string& selId = "");

// A button over a given box; its text is drawn as it is.
void BoxButton(app::View& v, double x1, double y1, double x2, double y2, const std::string& text,
               Colors c, const std::string& id);

// A value cell: a box button that runs no command, accent on the dark panel colour.
void ValueCell(app::View& v, double x1, double y1, double x2, double y2, const std::string& text);

// A section title over a column from the top of the view; "ASSETS" is left-aligned, every other
// title centred.
void SectionTitle(app::View& v, const Units& u, double x, double width, const std::string& title,
                  bool alignLeft);

// A sub-heading of the instrument section at top y: small light text over a 10 W box.
void SubHeading(app::View& v, const Units& u, double y, const std::string& text);

// The column chain: the first column at G, every next one G right of the previous one's right
// edge. Columns beyond the view's right edge are left to the view's clipping.
class Columns {
 public:
  explicit Columns(const Units& u) : gap_(u.G), next_(u.G) {}
  // Left edge of the next column, width wide.
  double Add(double width) {
    const double x = next_;
    next_ = x + width + gap_;
    return x;
  }

 private:
  double gap_;
  double next_;
};

// What the instrument section reads in one pass: the hub's list (a snapshot held for the pass),
// the list filter and the statistics settings.
struct AssetsInput {
  std::span<const market::AssetList> list;
  market::Stock filter;
  pglobal::Stat stat;
};

// The instrument section: exchange, type and quote columns and the base columns. Returns the
// assets bottom, the lowest y its exchange and base rows reach plus a group gap (0 when none).
double AssetsSection(const AssetsInput& in, const Units& u, app::View& v, Columns& cols);

// "TIMEFRAME": the fourteen time frames, the one equal to timeframe (ms) selected.
void TimeframeColumn(int64_t timeframe, const Units& u, app::View& v, double x);

// "MODES": the command table's toggles of that column, then the cluster bands while the
// ruler clusters are on.
void ModesColumn(const Switches& in, const Units& u, app::View& v, double x);

// A ruler or line of the active instrument as its delete button needs it.
struct ToolEntry {
  int64_t id = 0;
  bool isAuto = false;
};
// "RULER" and "LINES", each only when its list is not empty: the rows that fit above bottom,
// from the column's first row in `rows` (taken back so that the last rows fill the column).
// Returns what each column showed.
MenuToolRows ToolColumns(std::span<const ToolEntry> rulers, std::span<const ToolEntry> lines,
                         const MenuToolRows& rows, double bottom, const Units& u, app::View& v,
                         Columns& cols);
// The first row of a column after the wheel turned by `wheel` (positive: up, towards the first
// rows): three rows a notch, at least one, within the rows that do not fit.
size_t WheelRows(const MenuRows& rows, double wheel);

// Top of the "HELP" block: below the time frames, or below the instrument rows when they reach
// further down.
double HelpTop(const Units& u, double assetsBottom);
// The key hints, and the access expiry once a reply has told it (`expireTS` not 0).
void HelpBlock(const Units& u, app::View& v, double top, int64_t expireTS);

// The indicator column, 16 W wide from x (menu_indicators.cpp).
void IndicatorColumn(const FrameInput& in, const Units& u, app::View& v, double x);

}  // namespace client::menu
