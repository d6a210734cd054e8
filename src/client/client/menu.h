#pragma once
// The menu view's frame, shared by every section: units, the button kinds and section titles.
// Coordinates are the view's pixels, y downward; every object lies at the menu's depth.
#include <string>

#include "client/client/client_draw.h"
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

// The indicator column, 16 W wide from x (menu_indicators.cpp).
void IndicatorColumn(const FrameInput& in, const Units& u, app::View& v, double x);

}  // namespace client::menu
