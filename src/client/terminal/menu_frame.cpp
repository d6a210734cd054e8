// Units, button kinds and section titles of the menu view.
#include <utility>

#include "client/app/view.h"
#include "client/terminal/layers.h"
#include "client/terminal/menu.h"
#include "modules/ui/algn/algn.h"

namespace client::menu {

// Every unit scales with the factor, and a factor that is not positive (or NaN) counts as 1. A
// factor of 2 gives W 21, H 36, S 38, G 16 and E 20.
Units UnitsFor(double dpx) {
  const double d = dpx > 0 ? dpx : 1;
  return Units{d, 10.5 * d, 18 * d, 19 * d, 8 * d, 10 * d};
}

// Text is left and bottom aligned at the menu font size; only the background follows on.
void SetMainButton(app::View& v, bool on, double x1, double y1, double x2, double y2,
                   const std::string& text, const std::string& id) {
  v.AddButton(layer::kMenu, x1, y1, x2, y2, text, kFontSize, col::White, algn::AllignLeft,
              algn::AllignBottom, on ? col::Accent : col::PanelMid, id);
}

// Selection always switches to the sel colours, but an empty selText or selId keeps the plain text
// or id. The width comes from n characters rather than a box.
void SetButton(app::View& v, bool selected, double x, double y, const std::string& text,
               const std::string& selText, int n, const std::string& id, Colors plain, Colors sel,
               const std::string& selId) {
  std::string t = text;
  std::string i = id;
  Colors c = plain;
  if (selected) {
    if (!selText.empty()) t = selText;
    if (!selId.empty()) i = selId;
    c = sel;
  }
  v.AddButtonLen(layer::kMenu, x, y, t, n, kFontSize, c.text, c.bg, algn::AllignLeft,
                 algn::AllignBottom, std::move(i));
}

void BoxButton(app::View& v, double x1, double y1, double x2, double y2, const std::string& text,
               Colors c, const std::string& id) {
  v.AddButton(layer::kMenu, x1, y1, x2, y2, text, kFontSize, c.text, algn::AllignLeft,
              algn::AllignBottom, c.bg, id);
}

void ValueCell(app::View& v, double x1, double y1, double x2, double y2, const std::string& text) {
  // Every value cell carries this same fixed identifier.
  BoxButton(v, x1, y1, x2, y2, text, {col::Accent, col::PanelDark}, "|0");
}

void SectionTitle(app::View& v, const Units& u, double x, double width, const std::string& title,
                  bool alignLeft) {
  // The title row spans y 0 to H, with its background added before the text.
  v.AddRect(layer::kMenu, x, 0, x + width, u.H, col::Background);
  v.AddText(layer::kMenu, x, 0, title, kFontSize, col::Accent, true, x + width, u.H,
            alignLeft ? algn::AllignLeft : algn::AllignCenter, algn::AllignBottom);
}

void SubHeading(app::View& v, const Units& u, double y, const std::string& text) {
  // Always at the left margin G and 10 W wide, matching the exchange column's box, whatever y is.
  const double x2 = u.G + 10 * u.W;
  v.AddRect(layer::kMenu, u.G, y, x2, y + u.H, col::Background);
  v.AddText(layer::kMenu, u.G, y, text, kSubHeadingFontSize, col::PanelLight, true, x2, y + u.H,
            algn::AllignLeft, algn::AllignBottom);
}

}  // namespace client::menu
